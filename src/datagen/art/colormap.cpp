/*
 * Fills the 64 KiB colour map by averaging every pair of palette colours and matching each average
 * to its nearest palette index.
 */
#include "datagen/art/colormap.h"

#include "datagen/art/nearest.h"

namespace art {

std::vector<uint8_t> make_colormap() {
  const Palette &palette = show_palette();
  std::vector<uint8_t> map(kColormapBytes);
  for (int a = 0; a < 256; ++a) {
    // b starts at a because the map is symmetric: each pair is matched once and stored at both
    // offsets.
    for (int b = a; b < 256; ++b) {
      const Rgb16 ca = widen16(palette[a]), cb = widen16(palette[b]);
      // Sixteenths keep half-steps: red 5 and 6 widen to 80 and 96, averaging to 88.
      const Rgb16 mid{(ca.r + cb.r) / 2, (ca.g + cb.g) / 2, (ca.b + cb.b) / 2};
      const auto index = static_cast<uint8_t>(nearest_index(mid));
      map[a * 256 + b] = index;
      map[b * 256 + a] = index;
    }
  }
  return map;
}

} // namespace art
