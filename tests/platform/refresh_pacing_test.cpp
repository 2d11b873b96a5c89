// The show's 70 Hz slots against displays of other refresh rates. Each case
// simulates one second of a display: refresh j comes at j / rate seconds, when
// floor(j x 70 / rate) ticks have passed, and runs what frames_for_refresh asks.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "platform/refresh_pacing.h"

namespace {

constexpr int kMaxFrames = 8;

// The slot each refresh shows, running the frames each asks for in order;
// fails the test when a refresh shows a frame that has not run or runs a
// frame twice.
std::vector<int64_t> shown_slots(const std::vector<int64_t> &ticks_at_refreshes) {
  std::vector<int64_t> shown;
  int64_t next_slot = 0;
  int64_t on_screen = -1;
  for (const int64_t ticks : ticks_at_refreshes) {
    const RefreshFrames frames = frames_for_refresh(ticks, next_slot, kMaxFrames);
    EXPECT_GE(frames.first, next_slot) << "a frame would run twice";
    EXPECT_LE(frames.count(), kMaxFrames);
    if (frames.count() > 0) {
      next_slot = frames.shown + 1;
      on_screen = frames.shown;
    }
    EXPECT_EQ(frames.shown, on_screen) << "the refresh shows a frame that has not run";
    shown.push_back(frames.shown);
  }
  return shown;
}

std::vector<int64_t> one_second_at(int64_t rate) {
  std::vector<int64_t> ticks;
  for (int64_t j = 0; j < rate; ++j)
    ticks.push_back(j * 70 / rate);
  return ticks;
}

TEST(RefreshPacing, EachRateShowsItsShareOfTheSeventyFramesEvenly) {
  struct Case {
    int64_t rate;
    int distinct;           // show frames seen in one second
    int min_run, max_run;   // refreshes that show one frame
    int min_step, max_step; // slots from one shown frame to the next
  };
  const Case cases[] = {
      {60, 60, 1, 1, 1, 2},  // drops 10 of 70, one in every 7
      {70, 70, 1, 1, 1, 1},  // every frame once
      {75, 70, 1, 2, 0, 1},  // 5 frames twice
      {120, 70, 1, 2, 0, 1}, // frames alternate one and two refreshes
      {144, 70, 2, 3, 0, 1}, // every frame two or three times
      {50, 50, 1, 1, 1, 2},
  };
  for (const Case &c : cases) {
    const std::vector<int64_t> shown = shown_slots(one_second_at(c.rate));
    std::map<int64_t, int> runs;
    for (size_t j = 0; j < shown.size(); ++j) {
      ++runs[shown[j]];
      if (j == 0) continue;
      const int64_t step = shown[j] - shown[j - 1];
      EXPECT_GE(step, c.min_step) << c.rate << " Hz at refresh " << j;
      EXPECT_LE(step, c.max_step) << c.rate << " Hz at refresh " << j;
    }
    EXPECT_EQ(static_cast<int>(runs.size()), c.distinct) << c.rate << " Hz";
    for (const auto &[slot, run] : runs) {
      EXPECT_GE(run, c.min_run) << c.rate << " Hz, slot " << slot;
      EXPECT_LE(run, c.max_run) << c.rate << " Hz, slot " << slot;
    }
    EXPECT_EQ(shown.front(), 0);
    EXPECT_GE(shown.back(), 68) << c.rate << " Hz keeps the 70 Hz clock";
  }
}

// 60 Hz spreads its 10 dropped frames one to every 7 slots.
TEST(RefreshPacing, SixtyHertzDropsOneFrameInEverySeven) {
  const std::vector<int64_t> shown = shown_slots(one_second_at(60));
  std::vector<bool> seen(70, false);
  for (const int64_t slot : shown)
    seen[static_cast<size_t>(slot)] = true;
  for (int block = 0; block < 10; ++block) {
    int dropped = 0;
    for (int s = block * 7; s < block * 7 + 7; ++s)
      dropped += seen[static_cast<size_t>(s)] ? 0 : 1;
    EXPECT_EQ(dropped, 1) << "slots " << block * 7 << " to " << block * 7 + 6;
  }
}

// Late, early and stalled refreshes: the picture never goes back, and a
// display that fell far behind runs only the newest frames it missed.
TEST(RefreshPacing, LateRefreshesNeverTakeTheShowBack) {
  struct Case {
    std::vector<int64_t> ticks;
    std::vector<int64_t> shown;
  };
  const Case cases[] = {
      {{0, 1, 3, 2, 4}, {0, 1, 3, 3, 4}}, // a clock that reports less than before
      {{0, 0, 0, 1}, {0, 0, 0, 1}},       // no slot begun: the picture repeats
      {{0, 1, 40, 41}, {0, 1, 40, 41}},   // a hidden page: 8 frames, the older dropped
      {{5, 6}, {5, 6}},                   // started late
      {{2, 2, 9, 10, 10, 11}, {2, 2, 9, 10, 10, 11}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(shown_slots(c.ticks), c.shown);
}

TEST(RefreshPacing, FramesRunAfterAStallAreTheNewestOnes) {
  struct Case {
    int64_t ticks, next_slot, max_frames, first, shown;
  };
  const Case cases[] = {
      {40, 2, 8, 33, 40}, {40, 38, 8, 38, 40}, {40, 41, 8, 41, 40},
      {40, 2, 1, 40, 40}, {40, 2, 0, 40, 40},  {0, 0, 8, 0, 0},
  };
  for (const Case &c : cases) {
    const RefreshFrames f = frames_for_refresh(c.ticks, c.next_slot, c.max_frames);
    EXPECT_EQ(f.first, c.first) << c.ticks << " " << c.next_slot << " " << c.max_frames;
    EXPECT_EQ(f.shown, c.shown) << c.ticks << " " << c.next_slot << " " << c.max_frames;
  }
}

// The window's loop with vsync: each show frame takes `frame_us` to make, is
// presented at the first slot start after that, and is drawn (a draw waits
// for the display's next refresh) or left for the next. Every frame left
// undrawn must be replaced by a newer one before the refresh that would have
// shown it; returns how many frames were drawn out of `frames`.
int drawn_with_vsync(int64_t refresh_hz, int64_t frame_us, int frames) {
  constexpr int64_t kSlot = 1'000'000 / 70; // microseconds, as near as matters here
  const int64_t refresh = 1'000'000 / refresh_hz;
  int64_t ready = 0; // when the show is done with the previous present
  int64_t waiting_refresh = -1;
  int drawn = 0;
  for (int i = 0; i < frames; ++i) {
    const int64_t made = ready + frame_us;
    const int64_t now = i == 0 ? 0 : (made / kSlot + 1) * kSlot;
    if (waiting_refresh >= 0) {
      EXPECT_LT(now, waiting_refresh) << "frame " << i - 1 << " was never shown, and frame " << i
                                      << " came after the refresh that would have shown it";
    }
    const int64_t next_refresh = (now / refresh + 1) * refresh;
    waiting_refresh = -1;
    // The first frame is drawn: no refresh has been seen yet.
    if (i == 0 || vsync_draws(now, next_refresh, made - ready, kSlot)) {
      ++drawn;
      ready = next_refresh;
    } else {
      waiting_refresh = next_refresh;
      ready = now;
    }
  }
  return drawn;
}

// A frame is left undrawn only when the next one is presented before the
// display's next refresh; one presented at that very refresh comes too late
// for it, so the refresh shows this one.
TEST(RefreshPacing, WithVsyncAFrameIsUndrawnOnlyWhenTheNextComesBeforeTheRefresh) {
  constexpr int64_t kPeriod = 1000; // the show's slots, 0, 1000, 2000 ...
  const struct {
    int64_t now, next_refresh, frame_time;
    bool drawn;
  } cases[] = {
      {0, 999, 0, true},       // the refresh comes before the next slot
      {0, 1000, 0, true},      // the next frame comes with the refresh: too late for it
      {0, 1001, 0, false},     // the next frame comes first and is shown instead
      {0, 1500, 999, false},   // made within the slot: presented at 1000
      {0, 1500, 1000, true},   // made in a whole slot: presented at 2000
      {0, 2000, 1000, true},   // presented at 2000 with the refresh
      {2000, 3600, -5, false}, // no time taken, however the clock read
  };
  for (const auto &c : cases)
    EXPECT_EQ(vsync_draws(c.now, c.next_refresh, c.frame_time, kPeriod), c.drawn)
        << "now " << c.now << ", refresh at " << c.next_refresh << ", made in " << c.frame_time;
}

// Frames that take longer than a slot to make come later than the next slot:
// each is drawn, on any display. Frames in time on a display slower than 70 Hz
// leave as many undrawn as the display cannot show.
TEST(RefreshPacing, WithVsyncAFrameIsSkippedOnlyForANewerOneInTime) {
  struct Case {
    int64_t refresh_hz, frame_us;
    int frames, drawn_at_least, drawn_at_most;
  };
  const Case cases[] = {
      {60, 20'000, 120, 120, 120},                              // slow frames on a 60 Hz display
      {60, 40'000, 120, 120, 120}, {30, 45'000, 120, 120, 120}, // and on 30 Hz and 24 Hz ones
      {24, 50'000, 120, 120, 120}, {60, 1'000, 700, 590, 610},  // in time: 60 of every 70
      {144, 1'000, 700, 700, 700},
  };
  for (const Case &c : cases) {
    const int drawn = drawn_with_vsync(c.refresh_hz, c.frame_us, c.frames);
    EXPECT_GE(drawn, c.drawn_at_least) << c.refresh_hz << " Hz, " << c.frame_us << " us a frame";
    EXPECT_LE(drawn, c.drawn_at_most) << c.refresh_hz << " Hz, " << c.frame_us << " us a frame";
  }
}

} // namespace
