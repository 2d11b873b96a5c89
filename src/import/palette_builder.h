// A palette for anyone's textures, laid out for the smoothing pass, which
// averages palette indices: the average of two entries of one ramp is a
// colour between them only while both lie in that ramp. The show's own warm
// ramp (its lights and the credit pictures' lamps) opens the palette and the
// show's cold ramp (the haze, the sky and the snow's white) closes it at 254;
// between them sit the model's ramps. Each texture is drawn in one ramp of
// its own (textures of like colours share one when there are more textures
// than ramps), so neighbouring texels never average across ramps; the
// colour-only faces share ramps by hue. A ramp follows its colours from dark
// to light with each component never falling, its entries spaced evenly in
// colour, so that index distance follows colour distance. Every model ramp
// runs light to dark toward the cold ramp's night blue, the most-used
// nearest it: a snow dot (255) averaged into a pixel moves its index up, and
// there the colour darkens as the dot's black does. Entry 255 stays black.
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

// How far a ramp reaches past its colours, as a share of the way: from its
// darkest colour toward black, from its brightest toward white. A texture's
// ramp is its colours from 2 % to 98 % of their weight in order of
// brightness, so reached on.
struct RampReach {
  double dark, bright;
};
inline constexpr RampReach kTextureReach{0.35, 0.15};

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
  std::vector<art::Ramp> texture_ramps; // the ramp of each texture of the sources
  std::vector<art::Ramp> colour_ramps;  // the ramps of the colour-only faces
};

// What the palette is built from: each texture's colours on their own and
// the colour-only faces' colours together, each weighted by scene area.
struct PaletteSources {
  std::vector<ColourHistogram> textures;
  ColourHistogram colours;
};

PaletteLayout build_palette(const PaletteSources &sources);
// A palette for colour-only faces alone.
PaletteLayout build_palette(const ColourHistogram &colours);

// Palette entries for colours: colour-only faces take the nearest entry of
// the colour ramps; a texture keeps to its own ramp, each texel taking the
// entry that keeps its index averages with its neighbours near their colours.
class PaletteMapper {
public:
  explicit PaletteMapper(const PaletteLayout &layout);
  uint8_t nearest(Rgb8 colour);
  std::vector<uint8_t> map(const RgbImage &picture); // one entry per pixel, by `nearest`
  // Texture `texture` of the sources, resampled: one entry per texel.
  std::vector<uint8_t> map_texture(size_t texture, const RgbImage &picture) const;

private:
  const PaletteLayout &layout_;
  std::vector<int16_t> cache_ = std::vector<int16_t>(64 * 64 * 64, -1);
};

// The ramps walked by brightness: a colour's entry and a brightness give the
// entry of the same ramp nearest that brightness, whichever way the ramp
// runs in the palette.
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
