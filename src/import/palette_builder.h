// A palette for anyone's textures, laid out as the show's palette is: ordered
// ramps, each from dark to light with neighbouring entries close in colour,
// because the smoothing pass averages palette indices. The show's own warm
// ramp (its lights and the credit pictures' lamps) opens the palette and the
// show's cold ramp (the haze, the sky and the snow's white) closes it at 254;
// between them sit the model's ramps, their hues and lengths chosen from the
// colours of all textures together, weighted by how much of the scene each
// covers. Entry 255 stays black.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "datagen/art/palette.h"
#include "import/model.h"

namespace import {

inline constexpr int kWarmEntries = 12;
inline constexpr int kColdEntries = 64;
inline constexpr int kMaxModelRamps = 8;
inline constexpr int kMinRampEntries = 12;

// Colours weighted by how much of the scene they cover.
class ColourHistogram {
public:
  void add(Rgb8 colour, double weight);
  void add_picture(const RgbImage &picture, double weight); // weight shared by its pixels
  struct Bin {
    double weight = 0;
    double r = 0, g = 0, b = 0; // weighted mean colour, 8-bit scale
  };
  // The bins that hold any weight.
  std::vector<Bin> bins() const;

private:
  std::vector<Bin> bins_ = std::vector<Bin>(32 * 32 * 32);
};

struct PaletteLayout {
  art::Palette palette{};
  std::vector<art::Ramp> ramps; // every ramp, warm first and cold last; together 0..254
  art::Ramp warm{}, cold{};
  int fog = 0; // the haze and sky colour, an entry of the cold ramp
  int model_ramps = 0;
};

PaletteLayout build_palette(const ColourHistogram &colours);

// Nearest entry (0..254) to an 8-bit colour, among every ramp.
class PaletteMapper {
public:
  explicit PaletteMapper(const PaletteLayout &layout);
  uint8_t nearest(Rgb8 colour);
  // Nearest entry among the model's own ramps only (every ramp when it has
  // none): a colour-only face keeps clear of the snow's and the lights' ramps.
  uint8_t nearest_in_model_ramps(Rgb8 colour);
  std::vector<uint8_t> map(const RgbImage &picture); // one entry per pixel

private:
  const PaletteLayout &layout_;
  std::vector<int16_t> cache_ = std::vector<int16_t>(64 * 64 * 64, -1);
  std::vector<int16_t> model_cache_ = std::vector<int16_t>(64 * 64 * 64, -1);
};

// The ramps walked by brightness: a colour's entry and a brightness give the
// entry of the same ramp nearest that brightness. Ramps alternate direction
// in the palette, so index order is not brightness order.
class RampWalk {
public:
  explicit RampWalk(const PaletteLayout &layout);
  // `brightness` is luma on the 8-bit scale; the answer lies in `entry`'s ramp.
  uint8_t shade(uint8_t entry, double brightness) const;
  // Luma of an entry on the 8-bit scale.
  double brightness(int entry) const { return luma_[entry]; }

private:
  std::array<double, 256> luma_{};
  std::array<int, 256> ramp_of_{};      // index into ramps_, or -1
  std::vector<std::vector<int>> ramps_; // each darkest first
};

// Every entry of the show's own palette (0..255) as the nearest entry of
// `layout`, 255 kept as 255: for the credit pictures and built-in textures.
std::vector<uint8_t> show_to_layout(const PaletteLayout &layout);

// The 512 x 512 depth-shading table for `layout`, by the rule the show's own
// table follows: each column fades toward the haze with depth, matched in its
// own ramp or the cold ramp, never stepping back; what gives light (the warm
// ramp and the snow, column 255) fades more slowly; the empty pixel's rows are
// the sky.
std::vector<uint8_t> make_shading_table_for(const PaletteLayout &layout);

// "colormap.dat" for `layout`: the nearest entry to the average of each pair.
std::vector<uint8_t> make_colormap_for(const PaletteLayout &layout);

// The palette as a GIF colour table: 768 bytes of 8-bit red, green, blue.
std::vector<uint8_t> palette_rgb(const PaletteLayout &layout);

} // namespace import
