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
