// Material slots and swatches. The loader has 29 material slots: three for
// the built-in materials, one for our snow ground; each textured material
// that fits keeps a slot of its own, the most-used first, and every other
// material becomes a swatch, one cell of one shared swatch texture.
#pragma once

#include <span>
#include <vector>

#include "import/model.h"

namespace import {

inline constexpr int kMaterialSlots = 29;
inline constexpr int kSlotsTaken = 4; // DEFAULT, FLARE, REFLECTION, the snow
inline constexpr int kTextureSize = 256;

struct SlotPlan {
  std::vector<int> own;      // materials with a texture slot of their own, most-used first
  std::vector<int> swatched; // materials drawn as swatches, in cell order
  std::vector<int> unused;   // materials no face uses
  // For every material: its place in `own` (>= 0), or -1 - its swatch cell,
  // or kUnused.
  std::vector<int> place;
  static constexpr int kUnused = INT32_MIN;
};

// `area[m]` is the scene area material m covers.
SlotPlan plan_slots(std::span<const Material> materials, std::span<const double> area);

// The swatch grid for `count` swatches: cells per row (and rows).
int swatch_columns(int count);
// The texel at the middle of swatch `cell`: x and y in 0..255.
std::array<int, 2> swatch_texel(int cell, int count);
// The swatch texture: each cell filled with its entry.
std::vector<uint8_t> swatch_pixels(std::span<const uint8_t> entries);

// `picture` resampled to 256 x 256 with a filter that wraps at the edges
// (textures repeat).
RgbImage resample_texture(const RgbImage &picture);
// The fixed light baked into colour-only faces, which the engine draws unlit:
// light from above and to one side, plus ambient. A face's colour is scaled
// by light_factor of its normal (any length), from kAmbientLight facing away
// to kAmbientLight + kDirectLight facing the light. The light wraps a little
// past the side at right angles to it, so that the side away from the light
// keeps some of its form instead of one flat shade.
inline constexpr Vec3 kLightFrom{-0.45f, -0.3f, 0.84f}; // toward the light, about unit length
inline constexpr float kAmbientLight = 0.45f;
inline constexpr float kDirectLight = 0.8f;
inline constexpr float kLightWrap = 0.5f;
float light_factor(Vec3 normal);

// The average colour of a picture.
Rgb8 mean_colour(const RgbImage &picture);

} // namespace import
