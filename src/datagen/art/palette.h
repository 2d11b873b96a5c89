// The show's palette. The smoothing pass averages palette indices, so the
// palette is laid out as a few long, smooth ramps: the average of two indices
// that meet on screen is a colour between them as long as both lie in one
// ramp, and neighbouring ramps meet at similar colours. Four short ramps for
// the village's materials sit below one long cold ramp (night blue to snow
// white) that ends at 254, right under 255, the index of snow and empty sky.
//
//   0..23    warm      ember up to warm white: lit windows, lamps (ascending)
//   24..39   wood      tan down to dark brown            (descending)
//   40..55   brick     dark red up to light brick        (ascending)
//   56..71   pine      frosted green down to dark green  (descending)
//   72..254  cold      near-black navy, night blue, blue-grey, white (ascending)
//   255      snow and empty sky; black on screen, never an output of the
//            shading table
//
// Each short ramp's direction makes it meet its neighbours at a similar
// brightness: warm white next to tan, dark brown next to dark red, light brick
// next to frosted green, dark green next to the cold ramp's navy.
//
// A lone snow dot or an outline against the sky averages a material's index k
// with 255 to about (3k + 255) / 4. For every short ramp that lands in the
// lower cold ramp, which therefore climbs quickly from navy to a medium
// blue-grey: distant snow and moonlit outlines read as blue-grey, not black.
// The pines, most often seen against sky and snow, sit nearest the cold ramp.
#pragma once

#include <array>
#include <cstdint>

namespace art {

struct Rgb6 {
  uint8_t r, g, b; // 0..63, as the VGA DAC takes them
  friend bool operator==(Rgb6, Rgb6) = default;
};

using Palette = std::array<Rgb6, 256>;

struct Ramp {
  int first;      // lowest index
  int count;      // entries
  bool ascending; // true when the colour brightens as the index grows

  bool contains(int index) const { return index >= first && index < first + count; }
  // The index at brightness `level` (0 = the ramp's dark end, 255 = its bright end).
  int at(int level) const;
};

inline constexpr Ramp kWarm{0, 24, true};
inline constexpr Ramp kWood{24, 16, false};
inline constexpr Ramp kBrick{40, 16, true};
inline constexpr Ramp kPine{56, 16, false};
inline constexpr Ramp kCold{72, 183, true};
inline constexpr std::array<Ramp, 5> kRamps = {kWarm, kWood, kBrick, kPine, kCold};

// Snow dots and empty pixels: the column of the shading table that holds white.
inline constexpr int kSnowIndex = 255;

// The ramp that holds `index` (0..254).
const Ramp &ramp_of(int index);

// Palette entries 0..254 as above; entry 255 is black, as it stays on screen.
const Palette &show_palette();

// The colour that distance fades into: the night haze, which is also the
// empty sky. It is one of the cold ramp's entries.
int fog_index();

} // namespace art
