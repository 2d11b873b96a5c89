// Fuzz target for the 3DS scene loader: file bytes in. Each input is loaded
// from memory with textures that cannot be found (blank bitmaps), then the
// loaded scene is played at a few keyframe times. Refusals and the engine's
// fatal exits are expected outcomes; crashes, hangs, sanitizer reports and
// leaks are findings.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/fatal.h"
#include "engine/anim/anim.h"
#include "engine/loader/loader.h"
#include "engine/reset.h"

namespace {

void play(SceneNode *head) {
  start_anim(head);
  const float last = static_cast<float>(Lastframe);
  for (float t : {0.0f, 0.25f, last * 0.5f, last, last + 1.0f}) {
    fr = t;
    next_frame(head);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool installed = [] {
    set_fatal_handler(throwing_fatal_handler);
    return true;
  }();
  (void)installed;

  engine_reset();
  maxx = 319;
  maxy = 199;
  SceneLoadOptions options;
  options.data_dir = "/nonexistent-snowfall-fuzz-data";
  options.texture_failure = TextureFailure::blank;
  options.warn = nullptr;
  std::string reason;
  try {
    SceneNode *head = load_3ds_scene_bytes(std::span(data, size), "fuzz.3ds", options, &reason);
    if (head) play(head);
  } catch (const FatalError &) {
    // error(3, ...) for a singular local system, for example.
  }
  engine_reset();
  return 0;
}
