// Fuzz target for the 3DS scene loader: file bytes in. Each input is loaded
// from memory with textures that cannot be found (blank bitmaps), then the
// loaded scene is played at a few keyframe times. Refusals and the engine's
// fatal exits are expected outcomes; crashes, hangs, sanitizer reports and
// leaks are findings.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "engine/anim/anim.h"
#include "support/fuzz_scene.h"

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
  return fuzz_scene_input(data, size, play);
}
