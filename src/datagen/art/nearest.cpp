/*
 * Finds the palette entry closest to a colour by scanning one contiguous index range with
 * colour_distance.
 */
#include "datagen/art/nearest.h"

#include <climits>

namespace art {
namespace {

Match nearest_in(Rgb16 target, int first, int count) {
  const Palette &palette = show_palette();
  // The strict comparison below keeps the earliest of equal distances; with count 0 the result
  // would be `first` at distance INT_MAX.
  Match best{first, INT_MAX};
  for (int i = first; i < first + count; ++i) {
    const int d = colour_distance(target, widen16(palette[i]));
    if (d < best.distance) best = {i, d};
  }
  return best;
}

} // namespace

// 255 entries cover indices 0..254, so 255, the black snow index, is never chosen.
int nearest_index(Rgb16 target) { return nearest_in(target, 0, 255).index; }

Match nearest_in_ramp(Rgb16 target, const Ramp &ramp) {
  return nearest_in(target, ramp.first, ramp.count);
}

} // namespace art
