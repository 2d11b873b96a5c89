// Fuzz target for the whole road from scene bytes to pixels: each input is
// loaded as a 3DS file (textures missing, so blank bitmaps) and every camera
// it fills draws a few frames through the show's window into a frame and a
// depth buffer with guard bands. Refusals and the engine's fatal exits are
// expected; crashes, hangs, sanitizer reports and writes into the guard bands
// are findings.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "engine/anim/anim.h"
#include "engine/camera/camera.h"
#include "engine/draw/draw.h"
#include "engine/draw/scene_frame.h"
#include "raster/raster.h"
#include "support/fuzz_scene.h"

namespace {

constexpr int kGuard = 4096; // entries before and after each buffer
constexpr uint8_t kGuardByte = 0xA5;
constexpr uint16_t kGuardDepth = 0xA5A5;

void draw_frames(SceneNode *head) {
  std::vector<uint8_t> frame(kFramePixels + 2 * kGuard, kGuardByte);
  std::vector<uint16_t> depth(kFramePixels + 2 * kGuard, kGuardDepth);
  dblbuf = frame.data() + kGuard;
  Izbuf = depth.data() + kGuard;
  Object *chain = link_draw_chain(head);
  activate_all(head);
  start_anim(head);
  const float last = static_cast<float>(Lastframe);
  for (int slot = 0; slot < std::min(camcnt, kMaxCameras); ++slot) {
    set_scene_view(slot);
    for (float t : {0.0f, last * 0.5f + 0.25f})
      draw_scene_frame(head, chain, slot, t);
  }
  dblbuf = nullptr;
  Izbuf = nullptr;
  const auto untouched_bytes = [&](size_t from, size_t to) {
    return std::all_of(frame.begin() + from, frame.begin() + to,
                       [](uint8_t b) { return b == kGuardByte; });
  };
  const auto untouched_depths = [&](size_t from, size_t to) {
    return std::all_of(depth.begin() + from, depth.begin() + to,
                       [](uint16_t d) { return d == kGuardDepth; });
  };
  const size_t end = kGuard + kFramePixels;
  if (!untouched_bytes(0, kGuard) || !untouched_bytes(end, frame.size()) ||
      !untouched_depths(0, kGuard) || !untouched_depths(end, depth.size()))
    std::abort(); // the rasterizer wrote outside its buffers
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return fuzz_scene_input(data, size, draw_frames);
}
