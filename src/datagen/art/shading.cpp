#include "datagen/art/shading.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>

#include "datagen/art/nearest.h"
#include "datagen/art/palette.h"

namespace art {
namespace {

// Lit windows and lamps give light of their own, and the falling snow is lit
// right in front of the eye: their haze weight grows with its square, so they
// still shine through a haze that dims the houses around them, and vanish only
// where everything does.
int lit_weight(int weight) { return weight * weight / 256; }

bool gives_light(int v) { return v == kSnowIndex || kWarm.contains(v); }

// Colours in sixteenths of a DAC step, so that mixes keep their fractions.
Rgb16 colour_of_column(int v) {
  if (v == kSnowIndex) return widen16(Rgb6{63, 63, 63});
  return widen16(show_palette()[v]);
}

Rgb16 mix(Rgb16 colour, Rgb16 haze, int weight) {
  auto m = [weight](int a, int b) { return (a * (256 - weight) + b * weight + 128) / 256; };
  return {m(colour.r, haze.r), m(colour.g, haze.g), m(colour.b, haze.b)};
}

// A faded colour is matched in its own ramp or in the cold ramp, which holds
// the haze and every mix of haze and snow; never in another material's ramp,
// whose hue has nothing to do with it. The own ramp wins unless the cold ramp
// is clearly nearer: by a factor of 1.5, or of 4 for the warm ramp, whose
// lights should dim along their own hue before they turn to haze.
int nearest_shade(Rgb16 target, int v) {
  const Match haze = nearest_in_ramp(target, kCold);
  if (v == kSnowIndex || kCold.contains(v)) return haze.index;
  const Ramp &home = ramp_of(v);
  const Match own = nearest_in_ramp(target, home);
  const int64_t factor_eighths = home.first == kWarm.first ? 32 : 12;
  const int64_t slack = 9 * 16 * 16; // about one DAC step
  if (int64_t{own.distance} * 8 <= haze.distance * factor_eighths + slack * 8) return own.index;
  return haze.index;
}

// shade() by haze weight, filled on demand: the table has many rows but only
// 257 distinct weights.
struct ShadeCache {
  std::array<std::array<int16_t, 256>, 257> entries;
  ShadeCache() {
    for (auto &row : entries)
      row.fill(-1);
  }
};

int shade_at_weight(int v, int weight) {
  static ShadeCache cache;
  int16_t &slot = cache.entries[weight][v];
  if (slot < 0) {
    const Rgb16 target = mix(colour_of_column(v), widen16(show_palette()[fog_index()]), weight);
    slot = static_cast<int16_t>(nearest_shade(target, v));
  }
  return slot;
}

} // namespace

int fog_weight(int half_depth) {
  const int start = 2 * kFogStartDepth;
  const int full = 2 * kFogFullDepth;
  if (half_depth <= start) return 0;
  if (half_depth >= full) return 256;
  return (half_depth - start) * 256 / (full - start);
}

namespace {

// The colour index, never 255, that column v shows at `half_depth`.
int shade(int v, int half_depth) {
  int weight = fog_weight(half_depth);
  if (gives_light(v)) weight = lit_weight(weight);
  return shade_at_weight(v, weight);
}

} // namespace

int sky_index() { return fog_index(); }

std::vector<uint8_t> make_shading_table() {
  const Rgb16 haze = widen16(show_palette()[fog_index()]);
  auto haze_distance = [&](int index) {
    return colour_distance(widen16(show_palette()[index]), haze);
  };
  std::vector<uint8_t> table(kShadingSize * kShadingSize);
  for (int v = 0; v < 256; ++v) {
    // Half depths in order: 0, 0.5, 1, ... Both stages read them in this order
    // as their depth grows (the scene stage every other one).
    int held = -1;
    for (int half_depth = 0; half_depth < 2 * kShadingSize; ++half_depth) {
      int index = shade(v, half_depth);
      // A fade never steps back away from the haze, even where the nearest
      // colour switches from the column's own ramp to the cold one.
      if (held >= 0 && haze_distance(index) > haze_distance(held)) index = held;
      held = index;
      const int row = half_depth / 2, column = (half_depth % 2) * 256 + v;
      table[row * kShadingSize + column] = static_cast<uint8_t>(index);
    }
  }
  // Empty pixels: depth 511 in the scene stage, in the picture stage too.
  std::fill_n(table.begin() + 511 * kShadingSize, 256, static_cast<uint8_t>(sky_index()));
  std::fill_n(table.begin() + 255 * kShadingSize + 256, 256, static_cast<uint8_t>(sky_index()));
  return table;
}

} // namespace art
