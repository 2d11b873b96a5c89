// The timedemo's measure: frames and seconds spent in each stage of the show,
// and the line that reports a stage on the console, native and in the
// browser alike.
#pragma once

#include <string>

struct StageTime {
  int frames = 0;
  double seconds = 0;
};

// "<stage> stage: N frames, S s, F fps" and a newline.
std::string stage_time_line(const char *stage, const StageTime &t);
