/*
 * Formats one stage's frames, seconds and rate into a console line, with a fixed zero line when no
 * frame was counted.
 */
#include "show/stage_time.h"

#include <cstdio>

std::string stage_time_line(const char *stage, const StageTime &t) {
  char line[160];
  if (t.frames == 0)
    std::snprintf(line, sizeof line, "%s stage: 0 frames, 0 s, 0 fps\n", stage);
  else
    std::snprintf(line, sizeof line, "%s stage: %d frames, %.3f s, %.1f fps\n", stage, t.frames,
                  t.seconds, t.seconds > 0 ? t.frames / t.seconds : 0.0);
  return line;
}
