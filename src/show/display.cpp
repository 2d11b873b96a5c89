#include "show/display.h"

#include "engine/draw/scene_frame.h"
#include "platform/platform.h"
#include "show/driver.h"

int32_t bytesperline;

void initialize(int width, int height, int bits) {
  if (my_init_mode(width, height, bits) == 1)
    show_fail(ConsoleStream::out, "The needed mode was not supported..\n");
}

// The platform's screen is the standard 320 x 200 mode with a linear frame,
// so there is no list of other modes to search.
int my_init_mode(int width, int height, int bits) {
  if (width != kScreenWidth || height != kScreenHeight || bits != 8) return 1;
  if (!platform_open_display()) return 1;
  set_display_geometry();
  bytesperline = kScreenWidth;
  return 0;
}

void de_initialize() { platform_close_display(); }
