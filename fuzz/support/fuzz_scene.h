// What the scene fuzz targets share: each input is loaded from memory as a
// 3DS file with textures that cannot be found (blank bitmaps), and `use` runs
// on the loaded scene. Refusals and the engine's fatal exits are expected
// outcomes, so they return to the target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/fatal.h"
#include "engine/draw/draw.h"
#include "engine/draw/scene_frame.h"
#include "engine/loader/loader.h"
#include "engine/reset.h"

template <typename Use> int fuzz_scene_input(const uint8_t *data, size_t size, Use &&use) {
  static const bool installed = [] {
    set_fatal_handler(throwing_fatal_handler);
    return true;
  }();
  (void)installed;

  engine_reset();
  init_3d(); // as the show does before it loads its scene
  set_display_geometry();
  SceneLoadOptions options;
  options.data_dir = "/nonexistent-snowfall-fuzz-data";
  options.texture_failure = TextureFailure::blank;
  options.warn = nullptr;
  std::string reason;
  try {
    SceneNode *head = load_3ds_scene_bytes(std::span(data, size), "fuzz.3ds", options, &reason);
    if (head) use(head);
  } catch (const FatalError &) {
    // error(3, ...) for a singular local system, error(4, ...) for a camera
    // looking at its own position, for example.
  }
  engine_reset();
  return 0;
}
