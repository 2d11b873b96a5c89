// The window backend: the show as a person watches it. An SDL2 window shows
// the 320 x 200 frame at 4:3, scaled on the GPU through SDL2's renderer (sharp
// by default: nearest neighbour by whole factors, then linear filtering into
// the 4:3 rectangle). Where the display names its refresh rate, frames are
// presented with vsync and each refresh shows the newest show frame; the
// show keeps its own 70 Hz clock either way. SDL2's audio device plays
// the module as libxmp renders it, and the 70 Hz tick is counted from the
// samples the device has played, so pictures and music share one clock.
// Without a sound device (or with `nosound`) a 70 Hz timer thread gives the
// ticks instead, and it takes over from the tick reached when the device is
// removed or stops taking samples (one line on stderr says so).
//
// Keys: Esc leaves (the close button too), Alt+Enter toggles full screen, F12
// saves the frame on screen as snowfall-NNNN.png in the current folder. The
// study keys (by scancode) go to next_port_key.
#pragma once

#include <string>

#include "platform/platform.h"
#include "platform/scale.h"

struct WindowOptions {
  int scale = 3; // the window is 320 x scale by 240 x scale pixels
  bool fullscreen = false;
  bool nosound = false; // play without a sound device
  Scaling scaling = Scaling::sharp;
};

// Whether a display can be opened, decided before the show starts: false with
// `problem` set when there is no X11 or Wayland display (or SDL cannot reach
// it). When true, the video subsystem stays up for the backend.
bool window_display_available(std::string &problem);

// The backend; one window backend exists at a time.
const PlatformBackend *window_backend(const WindowOptions &options);

// Ends SDL when the program is done with the window backend.
void window_backend_quit();
