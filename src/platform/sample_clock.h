// The show's 70 Hz clock read from an audio device: tick k ends once
// ceil(k x rate / 70) samples have been played, so N played samples make
// floor(N x 70 / rate) ticks. Played, not rendered: the count a device reports
// for what has left its output.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/platform.h"

// The ticks that `played` samples at `rate` samples per second make at the
// display's refresh (kRefreshRate, thousandths of a hertz). 0 for no samples
// or no rate.
constexpr int64_t ticks_from_played_samples(int64_t played, int64_t rate) {
  if (played <= 0 || rate <= 0) return 0;
  return played * kRefreshRate / (rate * 1000);
}

// The ticks `ms` milliseconds make at the display's refresh: the clock of a
// show without sound.
constexpr int64_t ticks_from_milliseconds(double ms) {
  if (!(ms > 0)) return 0;
  return static_cast<int64_t>(ms * kRefreshRate / 1000000.0);
}

// Played-sample counts in, ticks out: 0 until the music starts, and never
// back, whatever the device reports (a device may report a smaller count
// after a restart or a glitch).
class SampleClock {
public:
  int64_t update(int64_t played, int64_t rate) {
    ticks_ = std::max(ticks_, ticks_from_played_samples(played, rate));
    return ticks_;
  }
  int64_t ticks() const { return ticks_; }

private:
  int64_t ticks_ = 0;
};
