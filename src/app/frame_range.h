// Going to a frame: frame N is frame N of the headless run (one tick a frame,
// numbered from 0 as --frames numbers them), the only numbering that repeats.
// The show is deterministic, so reaching frame N means playing from the start
// unseen; these are the pieces the headless modes and the window share.
#pragma once

#include <climits>
#include <string>

#include "platform/platform.h"
#include "show/driver.h"

// The frames a headless run writes: from `from` to `to`, both included.
struct FrameRange {
  int from = 0;
  int to = INT_MAX;
  bool contains(int frame) const { return frame >= from && frame <= to; }
};

// The frames a whole headless run of the show in `config` presents. Starts
// the show on a headless backend of its own (replacing any headless backend
// in use) and plays its picture stage unseen: the scene stage's length is
// known from the scene. The engine is left as a fresh process has it, so the
// next start-up plays the same show. Throws ShowExit when the show cannot
// start.
int headless_show_frames(const ShowConfig &config);

// What is wrong with `range` (and a window's start frame) for a show of
// `frames` frames; empty when nothing is.
std::string frame_range_problem(const FrameRange &range, int frames, const char *from_option);

// A backend like `inner` whose console text all goes to standard error, for
// a run whose standard output carries the statistics.
const PlatformBackend *console_on_stderr(const PlatformBackend *inner);
