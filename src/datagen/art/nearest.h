// Nearest palette colour, shared by the shading table and the colour map.
#pragma once

#include "datagen/art/palette.h"

namespace art {

// A colour in sixteenths of a 6-bit DAC step (0..1008 per component).
struct Rgb16 {
  int r, g, b;
};

constexpr Rgb16 widen16(Rgb6 c) { return {c.r * 16, c.g * 16, c.b * 16}; }

// Weighted squared distance: the eye is most sensitive to green, least to blue.
constexpr int colour_distance(Rgb16 a, Rgb16 b) {
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

// The palette index (0..254) nearest `target`; among equals the lowest index.
int nearest_index(Rgb16 target);

struct Match {
  int index;    // palette index
  int distance; // colour_distance to the target
};

// The entry of `ramp` nearest `target`; among equals the lowest index.
Match nearest_in_ramp(Rgb16 target, const Ramp &ramp);

} // namespace art
