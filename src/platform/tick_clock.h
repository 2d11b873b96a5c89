// The show's 70 Hz tick, counted from a running total of something that moves
// at a known rate: samples the sound device has played, or microseconds of a
// timer. Tick k ends once ceil(k x rate / 70) units have passed, so N units
// make floor(N x 70 / rate) ticks. Pure arithmetic: no clock of its own.
#pragma once

#include <cstdint>

inline constexpr uint64_t kTicksPerSecond = 70;

// Ticks that N units at `rate` units per second make: floor(N x 70 / rate).
constexpr uint64_t ticks_for_units(uint64_t units, uint64_t rate) {
  // units * 70 overflows only after some 8,000 years of samples at 44.1 kHz.
  return rate == 0 ? 0 : units * kTicksPerSecond / rate;
}

// The first unit of tick `k`'s successor: ceil(k x rate / 70).
constexpr uint64_t units_for_ticks(uint64_t ticks, uint64_t rate) {
  return (ticks * rate + kTicksPerSecond - 1) / kTicksPerSecond;
}

// Counts the ticks a growing total of units has made. advance returns how
// many ticks ended since the last call; a total that goes back (a device
// that reports less than before) makes none, so the count never goes back.
class TickClock {
public:
  explicit TickClock(uint64_t rate) : rate_(rate) {}

  uint64_t advance(uint64_t units) {
    const uint64_t total = ticks_for_units(units, rate_);
    if (total <= ticks_) return 0;
    const uint64_t fresh = total - ticks_;
    ticks_ = total;
    return fresh;
  }

  uint64_t ticks() const { return ticks_; }
  uint64_t rate() const { return rate_; }

private:
  uint64_t rate_;
  uint64_t ticks_ = 0;
};
