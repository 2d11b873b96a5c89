/*
 * Resets the scene records, materials, random generator and draw state, then sets fr to 0.
 */
#include "engine/reset.h"

#include "core/random.h"
#include "engine/anim/anim.h"
#include "engine/draw/draw.h"
#include "engine/material/material.h"
#include "scene/scene.h"

void engine_reset() {
  reset_scene_records();
  reset_materials();
  reset_random();
  reset_draw();
  fr = 0.0f;
}
