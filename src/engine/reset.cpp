#include "engine/reset.h"

#include "core/random.h"
#include "engine/scene/scene.h"

void engine_reset() {
  reset_scene_records();
  reset_random();
}
