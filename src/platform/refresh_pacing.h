// The show's 70 Hz slots against a display that refreshes at its own rate.
// The show keeps its clock whatever the display does: slot s begins at tick s
// and the picture stage runs one show frame per slot. Each display refresh
// shows the newest show frame whose slot has begun by then, so a 60 Hz display
// shows 60 of every 70 frames and a 144 Hz one shows most frames twice. Pure
// arithmetic, shared by the window and the browser page.
#pragma once

#include <algorithm>
#include <cstdint>

// The show frames one refresh asks for: the slots from `first` to `shown`
// (both included) are to run, oldest first, and the refresh shows `shown`.
// When first > shown no slot has begun since the last refresh: nothing runs
// and the refresh shows the picture already on screen.
struct RefreshFrames {
  int64_t first;
  int64_t shown;
  constexpr int64_t count() const { return shown >= first ? shown - first + 1 : 0; }
};

// For a refresh at which `ticks` ticks have passed, with the slots before
// `next_slot` already run: every slot begun since, up to the newest (slot
// `ticks`), but at most `max_frames` of the newest; a display that fell
// further behind drops the older ones. A refresh that comes late (or a clock
// that reports less than before) never brings back an older frame.
constexpr RefreshFrames frames_for_refresh(int64_t ticks, int64_t next_slot, int64_t max_frames) {
  const int64_t first = std::max(next_slot, ticks - std::max<int64_t>(max_frames, 1) + 1);
  return {first, std::max(ticks, first - 1)};
}

// With vsync, whether a show frame presented at `now` (the start of its slot)
// is drawn, when the display's next refresh comes at `next_refresh`. Times
// are counted from the first slot's start, `slot_period` apart. A frame is
// left undrawn only when the next show frame is presented before that refresh
// (so that the refresh shows the newer one) judging by the time this frame took to
// make (`frame_time`): the next is presented at the first slot start after
// it is made. One presented at the refresh itself is too late for it, so
// this frame is drawn; late frames are all drawn.
constexpr bool vsync_draws(int64_t now, int64_t next_refresh, int64_t frame_time,
                           int64_t slot_period) {
  const int64_t next_present =
      ((now + std::max<int64_t>(frame_time, 0)) / slot_period + 1) * slot_period;
  return next_present >= next_refresh;
}
