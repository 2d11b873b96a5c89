// The show's driver: start-up, the picture stage, the scene stage and
// shut-down, run as start-up, then one call per frame, then shut-down, so that
// a loop of our own, a browser's animation callback or a test can drive it.
// Every backend call goes through the platform layer chosen beforehand.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "scene/scene.h"

// The show's ways out: start-up and the frames end the program through this
// exception (a fatal error after its message, status 255; the user leaving
// the sound set-up screen, status 0). The caller ends with `status`.
struct ShowExit {
  int status;
};

enum class ShowStage { startup, picture, scene, closed };

struct ShowConfig {
  // The folder the data files are read from; "" is the current folder.
  // Names are found exactly first, then without regard to case.
  std::string data_dir;
};

// Start-up: the sound set-up, the engine, the scene, the display, the music,
// every data file, the snow, the palette, the backdrop, the music started.
// Throws ShowExit on any failure, after its message.
void show_start(const ShowConfig &config);

// One frame of the current stage, presented; the hand-over between the stages
// happens at the end of the picture stage's last frame. False once the show
// has run its last frame (shut-down is next).
bool show_frame();

// Runs show frames until frame `frame` is the next to run (none when it is
// already). False when the show has ended.
bool show_skip_to(int frame);

// Shut-down: the music stops, the console comes back and the closing text is
// written. Returns the exit status, 0.
int show_shutdown();

// The stage the next show_frame call runs (closed once the show has ended).
ShowStage show_stage();

// Frames presented so far, from 0 across both stages.
int show_frames_presented();

// The frames the picture stage presented: known once it has ended (0 before).
int show_picture_frames();

// The frames the scene stage runs when exactly one tick passes per frame, as
// on the headless clock: the keyframes at a quarter of a keyframe a frame,
// then the closing window's steps. Known once start-up has loaded the scene.
int show_scene_frames_at_one_tick();

// The times of one frame's parts, in microseconds (0 for a part the frame's
// stage does not run).
struct ShowFrameTimes {
  int64_t geometry_us = 0; // the clears and the objects filed in the buckets
  int64_t fill_us = 0;     // the buckets handed to the rasterizer
  int64_t snow_us = 0;
  int64_t smooth_us = 0;
};

// The driver's state as code beside the show may read it (study mode), as it
// stands when a frame is presented and until the next frame starts.
struct ShowState {
  int frame = 0; // the frame's number, from 0 across both stages
  ShowStage stage = ShowStage::startup;
  float fr = 0;                       // the keyframe time its scene was drawn at (the
                                      // picture stage: the backdrop's)
  int32_t ticks = 0;                  // the ticks the frame took (the picture stage takes none)
  const uint8_t *shown = nullptr;     // the frame as presented (kScreenPixels)
  const uint8_t *raw = nullptr;       // the frame before the smoothing pass
  const uint16_t *depth = nullptr;    // the depth buffer as the smoothing pass read it
  const uint8_t *palette = nullptr;   // kPaletteBytes, 6-bit, as the show set it
  const uint8_t *intensity = nullptr; // the smoothing pass's shading table
  SceneNode *scene = nullptr;         // what the scene frames draw (through the camera
  Object *chain = nullptr;            // window as it stands): the scene, its draw chain
  int slot = 2;                       // and the camera slot
  ShowFrameTimes times;
};
const ShowState &show_state();

// The console text of the fatal paths: gives the console back, writes `text`
// to `stream` and throws ShowExit{status}.
[[noreturn]] void show_fail(ConsoleStream stream, const std::string &text, int status = 255);
