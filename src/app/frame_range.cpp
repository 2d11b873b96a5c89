/*
 * Holds the pieces that the headless modes and the window share for going to a frame: counting a
 * show's frames by playing its picture stage unseen, checking a requested range against that
 * count, and wrapping a backend so that console text goes to standard error.
 */
#include "app/frame_range.h"

#include <cstdio>

#include "engine/reset.h"
#include "platform/headless.h"

int headless_show_frames(const ShowConfig &config) {
  platform_use(headless_backend());
  show_start(config);
  while (show_stage() == ShowStage::picture)
    show_frame();
  const int picture_frames = show_frames_presented();
  const bool scene = show_stage() == ShowStage::scene;
  // Example: 500 picture frames and a scene of 1200 frames give 1700. A show that has left the
  // picture stage without reaching the scene counts only its presented frames.
  const int frames = picture_frames + (scene ? show_scene_frames_at_one_tick() : 0);
  engine_reset(); // the show that follows starts as in a fresh process
  return frames;
}

std::string frame_range_problem(const FrameRange &range, int frames, const char *from_option) {
  const int last = frames - 1;
  const auto past = [&](const char *option, int frame) {
    return std::string(option) + " " + std::to_string(frame) + " is past the show's last frame, " +
           std::to_string(last);
  };
  // from is checked first, so when both are past the end the message names from.
  if (range.from > last) return past(from_option, range.from);
  if (range.to != INT_MAX && range.to > last) return past("--to", range.to);
  return "";
}

namespace {

// One static table, so each call overwrites the previous wrapper and every returned pointer points
// at the same copy.
PlatformBackend stderr_table;

void write_to_stderr(ConsoleStream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

} // namespace

const PlatformBackend *console_on_stderr(const PlatformBackend *inner) {
  // Copies every entry of inner and replaces only the console writer.
  stderr_table = *inner;
  stderr_table.write_console = write_to_stderr;
  return &stderr_table;
}
