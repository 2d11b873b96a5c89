// The history of one pixel as text: one JSON line for `snowfall --history`,
// and the lines of study mode's overlay (at most 39 characters each).
#pragma once

#include <string>
#include <vector>

#include "study/redraw.h"

// The face that wrote the pixel last (the one the faces view shows there):
// the index of its cover in `history.covers`, -1 when no face wrote it.
int last_written_cover(const PixelHistory &history);

// The name the scene gives the object at `place` in the draw chain (the
// name of the node that holds it); "" when there is none.
std::string object_name(int32_t place);

// One line of JSON (no line end): the frame, the pixel, every face that
// covered it, then the snow, the smoothing pass and the presented colour.
std::string history_json(const PixelHistory &history, const FrameStudy &study);

// The same for the overlay: a heading, one line per face, then the snow,
// the smoothing pass and the presented colour.
std::vector<std::string> history_lines(const PixelHistory &history, const FrameStudy &study);
