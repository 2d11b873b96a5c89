// The audio clock: ticks from the samples a device has played. Tick k ends
// once ceil(k x rate / 70) samples have been played; the boundaries below are
// computed from that rule in integers, not from the clock's own formula.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/sample_clock.h"

namespace {

// The first played-sample count at which tick k has ended.
int64_t tick_end(int64_t k, int64_t rate) { return (k * rate + 69) / 70; }

TEST(SampleClock, EachTickEndsAtItsSample) {
  for (const int64_t rate : {8000, 22050, 44100, 48000, 96000}) {
    for (int64_t k = 1; k <= 5000; ++k) {
      const int64_t end = tick_end(k, rate);
      EXPECT_EQ(ticks_from_played_samples(end, rate), k) << "rate " << rate << " tick " << k;
      EXPECT_EQ(ticks_from_played_samples(end - 1, rate), k - 1)
          << "rate " << rate << " tick " << k;
    }
  }
}

TEST(SampleClock, LongShowsDoNotOverflow) {
  // A day of music at 48 kHz.
  const int64_t rate = 48000, k = 70 * 86400;
  EXPECT_EQ(ticks_from_played_samples(tick_end(k, rate), rate), k);
}

TEST(SampleClock, NothingBeforeTheMusic) {
  struct Case {
    int64_t played, rate;
  };
  for (const Case c : std::vector<Case>{{0, 44100}, {-128, 44100}, {630, 0}, {630, -1}})
    EXPECT_EQ(ticks_from_played_samples(c.played, c.rate), 0) << c.played << " at " << c.rate;
  EXPECT_EQ(SampleClock().ticks(), 0);
}

TEST(SampleClock, NeverGoesBack) {
  // Counts as a device may report them: growing, repeated, and once smaller.
  const int64_t rate = 44100;
  const std::vector<int64_t> played = {0, 128, 630, 630, 1260, 700, 1261, 44100, 128, 44101};
  const std::vector<int64_t> ticks = {0, 0, 1, 1, 2, 2, 2, 70, 70, 70};
  SampleClock clock;
  for (size_t i = 0; i < played.size(); ++i)
    EXPECT_EQ(clock.update(played[i], rate), ticks[i]) << "report " << i << ": " << played[i];
}

TEST(SampleClock, SilentClockCountsMilliseconds) {
  struct Case {
    double ms;
    int64_t ticks;
  };
  // Tick k of a 70 Hz clock ends at k / 70 s.
  for (const Case c : std::vector<Case>{
           {-5, 0}, {0, 0}, {14.28, 0}, {14.29, 1}, {1000, 70}, {999.99, 69}, {60000, 4200}})
    EXPECT_EQ(ticks_from_milliseconds(c.ms), c.ticks) << c.ms << " ms";
}

} // namespace
