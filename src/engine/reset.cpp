#include "engine/reset.h"

#include "core/random.h"
#include "engine/draw/draw.h"
#include "engine/scene/scene.h"

void engine_reset() {
  reset_scene_records();
  reset_random();
  reset_draw();
}
