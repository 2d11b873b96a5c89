// The show's 70 Hz tick, counted from a running total of something that moves
// at a known rate: samples the sound device has played, or microseconds of a
// timer. Tick k ends once ceil(k x rate / 70) units have passed, so N units
// make floor(N x 70 / rate) ticks. Pure arithmetic: no clock of its own.
#pragma once

#include <algorithm>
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

// How long the played-sample count may stand still while the music plays
// before the device counts as stalled: many times a device's buffer (512
// samples are 11.6 ms at 44.1 kHz), short enough that the show barely halts.
inline constexpr uint64_t kStallMicroseconds = 400'000;

// The window's tick: counted from the samples the sound device has played
// while it plays, then, once the device is lost (removed, or its count has
// stood still for longer than kStallMicroseconds), by a 70 Hz timer that goes
// on from the tick the show has reached: its first tick ends 1/70 s after
// the loss, no tick is handed out twice, and samples counted after the loss
// make none. Times are microseconds on any steady clock.
class DeviceTickClock {
public:
  DeviceTickClock(uint64_t rate, uint64_t now_us) : samples_(rate), progress_us_(now_us) {}

  // The device has played `samples` in all by `now_us`: the ticks that ended.
  uint64_t played(uint64_t samples, uint64_t now_us) {
    if (on_timer_) return 0;
    if (samples > samples_seen_) {
      samples_seen_ = samples;
      progress_us_ = now_us;
    }
    return samples_.advance(samples);
  }

  // Whether the count has stood still too long by `now_us` (never once the
  // timer counts, nor while the music is paused on purpose).
  bool stalled(uint64_t now_us) const {
    return !on_timer_ && !paused_ && now_us > progress_us_ + kStallMicroseconds;
  }

  // The music paused at `now_us`: a paused device is no stalled one, and the
  // timer's ticks wait. resume goes on from where the pause held, less the
  // ticks that step_timer gave meanwhile, so no tick comes twice or is lost.
  void pause(uint64_t now_us) {
    if (paused_) return;
    paused_ = true;
    if (on_timer_) held_us_ = std::max<int64_t>(0, timer_elapsed(now_us));
  }
  void resume(uint64_t now_us) {
    if (!paused_) return;
    paused_ = false;
    progress_us_ = now_us; // the stall watch starts again
    if (on_timer_) timer_origin_us_ = static_cast<int64_t>(now_us) - held_us_;
  }
  bool paused() const { return paused_; }

  // While paused on the timer: the timer's next tick, at once.
  uint64_t step_timer() {
    if (!on_timer_ || !paused_) return 0;
    held_us_ = std::max(held_us_,
                        static_cast<int64_t>(units_for_ticks(timer_.ticks() + 1, timer_.rate())));
    return timer_.advance(static_cast<uint64_t>(held_us_));
  }

  // The samples the device must have played for the next tick from samples.
  uint64_t samples_for_next_tick() const {
    return units_for_ticks(samples_.ticks() + 1, samples_.rate());
  }

  // The music goes on from tick `tick`'s first sample (a show gone to a frame):
  // the samples count from there; on the timer, the next tick ends 1/70 s
  // after the timer runs again.
  void go_to_tick(uint64_t tick, uint64_t now_us) {
    const uint64_t first = units_for_ticks(tick, samples_.rate());
    samples_ = TickClock(samples_.rate());
    samples_.advance(first);
    samples_seen_ = first;
    progress_us_ = now_us;
    if (!on_timer_) return;
    timer_ = TickClock(1'000'000);
    timer_origin_us_ = static_cast<int64_t>(now_us);
    held_us_ = 0;
  }

  // The device is lost at `now_us`: the timer counts from here on. False when
  // it already did.
  bool lose_device(uint64_t now_us) {
    if (on_timer_) return false;
    on_timer_ = true;
    timer_origin_us_ = static_cast<int64_t>(now_us);
    held_us_ = 0;
    return true;
  }

  // The timer's ticks that ended by `now_us`; none while the samples count.
  uint64_t timed(uint64_t now_us) {
    const int64_t elapsed = timer_elapsed(now_us);
    if (!on_timer_ || paused_ || elapsed < 0) return 0;
    return timer_.advance(static_cast<uint64_t>(elapsed));
  }

  // When the timer's next tick ends.
  uint64_t next_timed_tick_us() const {
    const int64_t next =
        timer_origin_us_ + static_cast<int64_t>(units_for_ticks(timer_.ticks() + 1, timer_.rate()));
    return static_cast<uint64_t>(std::max<int64_t>(0, next));
  }

  bool on_timer() const { return on_timer_; }
  uint64_t ticks() const { return samples_.ticks() + timer_.ticks(); }

private:
  TickClock samples_;
  TickClock timer_{1'000'000};
  uint64_t samples_seen_ = 0;
  uint64_t progress_us_;
  bool on_timer_ = false;
  bool paused_ = false;
  // Signed: steps taken while paused may put the timer ahead of the time
  // that has passed since the device was lost.
  int64_t timer_origin_us_ = 0;
  int64_t held_us_ = 0; // the timer's time where the pause holds it

  int64_t timer_elapsed(uint64_t now_us) const {
    return static_cast<int64_t>(now_us) - timer_origin_us_;
  }
};
