// The look: palette ramps, the shading table as both stages index it, the
// colour map, the credit pictures and their font, the textures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

#include "datagen/art/art.h"
#include "datagen/art/colormap.h"
#include "datagen/art/font.h"
#include "datagen/art/nearest.h"
#include "datagen/art/palette.h"
#include "datagen/art/shading.h"

namespace {

using art::Rgb6;

// Shorthand for the show's 256-entry palette of 6-bit colours.
const art::Palette &pal() { return art::show_palette(); }

// Squared distance between two palette colours, plain RGB.
int distance2(Rgb6 a, Rgb6 b) {
  // Unweighted, unlike art::colour_distance: (10,20,30) against (13,16,30) gives 9 + 16 + 0 = 25.
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

// The darkest channel; a minimum of 45 or more means all three channels are bright.
int min_component(Rgb6 c) { return std::min({c.r, c.g, c.b}); }

// Built once on first use and shared by every test below.
const std::vector<uint8_t> &table() {
  static const std::vector<uint8_t> t = art::make_shading_table();
  return t;
}

// The entry the smoothing pass reads: scene stage S = 512, picture stage S = 256.
int scene_lookup(int depth, int v) { return table()[depth * 512 + v]; }
// Same table read with a stride of 256, so picture depth d reads where scene depth d/2 reads for
// even d: picture depth 6, column 3 is entry 1539, the same entry as scene depth 3, column 3.
int picture_lookup(int depth, int v) { return table()[depth * 256 + v]; }

// ---- palette ----

TEST(Palette, AveragingTwoIndicesOfARampGivesAColourBetweenThem) {
  // For every pair a <= b in a ramp, the colour at the rounded-down average index must lie between
  // the two, channel by channel.
  for (const art::Ramp &ramp : art::kRamps) {
    for (int a = ramp.first; a < ramp.first + ramp.count; ++a)
      for (int b = a; b < ramp.first + ramp.count; ++b) {
        const Rgb6 ca = pal()[a], cb = pal()[b], m = pal()[(a + b) / 2];
        auto between = [](int x, int lo, int hi) {
          return x >= std::min(lo, hi) && x <= std::max(lo, hi);
        };
        EXPECT_TRUE(between(m.r, ca.r, cb.r) && between(m.g, ca.g, cb.g) &&
                    between(m.b, ca.b, cb.b))
            << a << " and " << b;
      }
  }
}

TEST(Palette, RampsCoverEveryIndexBelow255AndBrightenTowardsTheirBrightEnd) {
  // owner counts how many ramps contain each index 0..254; each must belong to exactly one, and
  // 255 belongs to none.
  std::vector<int> owner(255, 0);
  for (const art::Ramp &ramp : art::kRamps) {
    for (int i = ramp.first; i < ramp.first + ramp.count; ++i)
      ++owner[i];
    // Brightness weighted 3, 4 and 2 for r, g and b. The bright end must beat the dark end by more
    // than 60, and no level may be darker than the one below it.
    auto lum = [](Rgb6 c) { return 3 * c.r + 4 * c.g + 2 * c.b; };
    // at takes a level from 0 to 255 and returns an index inside the ramp.
    const int dark = ramp.at(0), bright = ramp.at(255);
    EXPECT_LT(lum(pal()[dark]) + 60, lum(pal()[bright])) << ramp.first;
    for (int level = 0; level < 255; ++level)
      EXPECT_LE(lum(pal()[ramp.at(level)]), lum(pal()[ramp.at(level + 1)])) << ramp.first;
  }
  for (int i = 0; i < 255; ++i)
    EXPECT_EQ(owner[i], 1) << i;
  // The cold ramp tops out at index 254, pure white, just below the reserved 255.
  EXPECT_EQ(pal()[art::kCold.at(255)], (Rgb6{63, 63, 63})) << "the cold ramp ends in white";
  EXPECT_EQ(art::kCold.at(255), 254);
}

// ---- shading table ----

TEST(ShadingTable, IsFullSizeAndNeverYields255) {
  ASSERT_EQ(table().size(), 512u * 512u);
  // Entries are palette indices from 0 to 254.
  EXPECT_EQ(std::count(table().begin(), table().end(), 255), 0);
}

TEST(ShadingTable, DepthZeroShowsEveryColourAsItIs) {
  for (int v = 0; v < 255; ++v) {
    EXPECT_EQ(pal()[scene_lookup(0, v)], pal()[v]) << v;
    EXPECT_EQ(pal()[picture_lookup(0, v)], pal()[v]) << v;
    // Picture depth 1 reads entries 256+v, the upper half of the scene's depth-0 row, so those
    // columns must show the colours unchanged too.
    EXPECT_EQ(pal()[picture_lookup(1, v)], pal()[v]) << v << " at the picture stage's depth 1";
  }
}

TEST(ShadingTable, EmptyPixelsShowTheSkyInBothStages) {
  const int sky = art::sky_index();
  // Column 255 is the empty pixel; at depth 511 both stages must give the sky.
  EXPECT_EQ(scene_lookup(511, 255), sky);
  EXPECT_EQ(picture_lookup(511, 255), sky);
  // These raw offsets repeat the two lookups above: 255*512 + 511 = 131071 = 511*256 + 255, the
  // picture stage's depth 511, column 255.
  EXPECT_EQ(table()[511 * 512 + 255], sky);
  EXPECT_EQ(table()[255 * 512 + 511], sky);
  // Outlines against the sky: the sky's side of the edge stays sky.
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(scene_lookup(511, v), sky) << v;
    EXPECT_EQ(picture_lookup(511, v), sky) << v;
  }
  // A night sky: dark, blue, not black.
  const Rgb6 c = pal()[sky];
  EXPECT_GT(c.b, c.r);
  EXPECT_GT(c.b, c.g);
  EXPECT_LT(c.b, 24);
  EXPECT_GT(c.r + c.g + c.b, 6);
}

TEST(ShadingTable, SnowIsBrightWhiteNearTheEyeInBothStages) {
  const Rgb6 white{63, 63, 63};
  for (int depth = 0; depth <= 128; ++depth) {
    // Column 255 is snow: up to depth 128 its darkest channel stays at 45 or above in both stages,
    // and up to kFogStartDepth the scene stage shows it pure white.
    EXPECT_GE(min_component(pal()[scene_lookup(depth, 255)]), 45) << depth;
    EXPECT_GE(min_component(pal()[picture_lookup(depth, 255)]), 45) << depth;
  }
  for (int depth = 0; depth <= art::kFogStartDepth; ++depth)
    EXPECT_EQ(pal()[scene_lookup(depth, 255)], white) << depth;
  // Snow's neighbours average towards 255: they brighten too.
  EXPECT_GE(min_component(pal()[scene_lookup(8, 250)]), 55);
}

TEST(ShadingTable, ColoursFadeSteadilyIntoTheHazeWithDepth) {
  // Distance as the eye weighs it: green most, blue least.
  const art::Rgb16 haze = art::widen16(pal()[art::sky_index()]);
  auto from_haze = [&](int index) {
    return art::colour_distance(art::widen16(pal()[index]), haze);
  };
  for (int v = 0; v < 256; ++v) {
    int scene_before = from_haze(scene_lookup(0, v));
    int picture_before = from_haze(picture_lookup(0, v));
    for (int depth = 1; depth < 511; ++depth) {
      const int scene = from_haze(scene_lookup(depth, v));
      const int picture = from_haze(picture_lookup(depth, v));
      // Distance from the haze may never grow from one depth to the next, at depths 0 to 510;
      // ASSERT ends the whole test at the first rise.
      ASSERT_LE(scene, scene_before) << "column " << v << " scene depth " << depth;
      ASSERT_LE(picture, picture_before) << "column " << v << " picture depth " << depth;
      scene_before = scene;
      picture_before = picture;
    }
  }
  // And they do fade: deep in the haze, nothing keeps its full colour.
  for (int v = 0; v < 255; ++v)
    if (from_haze(v) > 0) {
      // Colours not already equal to the haze must be strictly closer to it at scene depth 400.
      EXPECT_LT(from_haze(scene_lookup(400, v)), from_haze(v)) << v;
    }
}

TEST(ShadingTable, FlightFogHidesEverythingFromItsFullDepthOnAndBackdropIsClearer) {
  // From kFogFullDepth to 511, every column of the scene stage gives the sky index.
  for (int depth = art::kFogFullDepth; depth < 512; ++depth)
    for (int v = 0; v < 256; ++v)
      ASSERT_EQ(scene_lookup(depth, v), art::sky_index()) << depth;
  // The picture stage reads depth d at the flight's d / 2: the farthest
  // backdrop (depth 510) is only about half hazed, and keeps its hue.
  const int brick = art::kBrick.at(200);
  // Picture depth 510 reads the scene's depth-255 row, so the brick colour must still be an index
  // of the brick ramp there.
  EXPECT_TRUE(art::kBrick.contains(picture_lookup(510, brick))) << picture_lookup(510, brick);
  // Picture depth 400 and scene depth 200 both start at entry 102400, so the two lookups must
  // agree.
  EXPECT_EQ(picture_lookup(2 * 200, brick), scene_lookup(200, brick));
}

TEST(ShadingTable, LitWindowsStillGlowWhereTheWallsAroundThemHaveFaded) {
  // How much of a colour is left at a depth: its distance from the haze
  // there, as a share of its distance at depth 0.
  const Rgb6 haze = pal()[art::sky_index()];
  // Share of a colour left at a depth, in plain RGB: 1.0 means as far from the haze as at depth 0,
  // and 0.5 means half as far.
  auto left_at = [&](int v, int depth) {
    return std::sqrt(double(distance2(pal()[scene_lookup(depth, v)], haze))) /
           std::sqrt(double(distance2(pal()[v], haze)));
  };
  const int window = art::kWarm.at(230);
  // span is the width of the fog band; the checks sit a third and a half of the way into it,
  // rounded down.
  const int start = art::kFogStartDepth, span = art::kFogFullDepth - art::kFogStartDepth;
  for (int depth : {start + span / 3, start + span / 2}) {
    // The window must stay in the warm ramp and keep more than 0.15 more of its share than each of
    // the four wall colours.
    EXPECT_TRUE(art::kWarm.contains(scene_lookup(depth, window))) << depth;
    for (int wall :
         {art::kWood.at(150), art::kBrick.at(150), art::kCold.at(100), art::kPine.at(150)})
      EXPECT_GT(left_at(window, depth), left_at(wall, depth) + 0.15) << wall << " at " << depth;
  }
}

// ---- colour map ----

TEST(Colormap, MapsEveryPairToTheColourNearestTheirAverage) {
  const std::vector<uint8_t> map = art::make_colormap();
  // 256*256 entries indexed a*256 + b, and none of them is 255.
  ASSERT_EQ(map.size(), 65536u);
  EXPECT_EQ(std::count(map.begin(), map.end(), 255), 0);
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) {
      const int m = map[a * 256 + b];
      // The map must be symmetric in its two indices.
      ASSERT_EQ(m, map[b * 256 + a]) << a << "," << b;
      const art::Rgb16 ca = art::widen16(pal()[a]), cb = art::widen16(pal()[b]);
      // The midpoint is taken in widened colour space, with integer division.
      const art::Rgb16 mid{(ca.r + cb.r) / 2, (ca.g + cb.g) / 2, (ca.b + cb.b) / 2};
      const int dm = art::colour_distance(mid, art::widen16(pal()[m]));
      // The chosen colour may be no farther from the midpoint than either input colour; an input
      // of 255 is not used as a bound.
      if (a < 255) {
        ASSERT_LE(dm, art::colour_distance(mid, ca)) << a << "," << b;
      }
      if (b < 255) {
        ASSERT_LE(dm, art::colour_distance(mid, cb)) << a << "," << b;
      }
    }
  // The diagonal a*257 = a*256 + a must give back each colour 0..254 unchanged.
  for (int a = 0; a < 255; ++a)
    EXPECT_EQ(pal()[map[a * 257]], pal()[a]) << a;
}

// ---- font and pictures ----

TEST(Font, EveryLetterAndDigitIsDrawnAndNoTwoLookAlike) {
  // seen holds each glyph's rows joined together; a failed insert means two characters share a
  // bitmap.
  std::set<std::string> seen;
  const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (char c : chars) {
    ASSERT_TRUE(art::has_glyph(c)) << c;
    std::string joined;
    for (std::string_view row : art::glyph(c)) {
      ASSERT_EQ(row.size(), static_cast<size_t>(art::kGlyphWidth)) << c;
      // Rows may hold only '#' for ink and '.' for paper, at exactly kGlyphWidth characters each.
      EXPECT_EQ(row.find_first_not_of("#."), std::string_view::npos) << c;
      joined += row;
    }
    EXPECT_GE(std::count(joined.begin(), joined.end(), '#'), 7) << c;
    EXPECT_TRUE(seen.insert(joined).second) << c << " looks like another glyph";
  }
  EXPECT_FALSE(art::has_glyph('@'));
  // Four letters come to 23 font pixels, and the empty string to 0.
  EXPECT_EQ(art::text_width("CODE"), 23);
  EXPECT_EQ(art::text_width(""), 0);
}

TEST(CreditPictures, EachShowsItsWordInBigLettersOnABackgroundOf255) {
  std::set<std::vector<uint8_t>> distinct;
  for (const art::CreditPicture &p : art::kCreditPictures) {
    SCOPED_TRACE(std::string(p.file));
    const std::vector<uint8_t> px = art::make_credit_pixels(p.word);
    ASSERT_EQ(px.size(), 240u * 100u);
    EXPECT_EQ(px[0], art::kPictureBackground) << "the top-left pixel is the background";
    // Non-background pixels must number between 3000 and 12000 of the 24,000.
    const auto parts = std::count_if(px.begin(), px.end(), [](uint8_t b) { return b != 255; });
    EXPECT_GT(parts, 3000);
    EXPECT_LT(parts, 12000);
    distinct.insert(px);

    // The word at 7 pixels per font pixel, centred: every ink cell of the
    // font is bright there, every paper cell inside the word is not ink.
    const int scale = 7, top = 24;
    // Centring: a word 23 font pixels wide at scale 7 spans 161 pixels, so left = (240 - 161) / 2
    // = 39.
    const int left = (240 - art::text_width(p.word) * scale) / 2;
    for (size_t i = 0; i < p.word.size(); ++i)
      for (int r = 0; r < art::kGlyphHeight; ++r)
        for (int c = 0; c < art::kGlyphWidth; ++c) {
          // Samples the centre of each 7x7 block, with an advance of 6 font pixels per letter:
          // letter 0, column 0 at left 39 gives x = 39 + 0 + 3 = 42.
          const int x = left + (static_cast<int>(i) * 6 + c) * scale + scale / 2;
          const int y = top + r * scale + scale / 2;
          const Rgb6 colour = pal()[px[y * 240 + x]];
          const bool ink = art::glyph(p.word[i])[r][c] == '#';
          if (ink) {
            EXPECT_GE(min_component(colour), 40) << p.word[i] << " row " << r << " col " << c;
          } else {
            // Paper cells inside the word must be exactly the background index 255.
            EXPECT_EQ(px[y * 240 + x], 255) << p.word[i] << " row " << r << " col " << c;
          }
        }
  }
  // There are three credit pictures, and no two have the same pixels.
  EXPECT_EQ(distinct.size(), 3u);
}

// ---- textures ----

std::string fold_case(std::string_view name) {
  // Lowercases byte by byte; the unsigned char cast keeps tolower defined for bytes above 127.
  std::string s(name);
  for (char &ch : s)
    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

TEST(Textures, NamesFitTheMaterialRecordAndNoTwoClashWhateverTheCase) {
  std::set<std::string> folded;
  for (const art::TextureInfo &t : art::kTextures) {
    // Names are at most 19 characters, each texture has a purpose, and no two names are equal
    // after case folding.
    EXPECT_LE(t.file.size(), 19u) << t.file;
    EXPECT_FALSE(t.purpose.empty()) << t.file;
    EXPECT_TRUE(folded.insert(fold_case(t.file)).second) << t.file;
  }
  for (const char *builtin : {"DEFAULT.LBM", "FLARE.LBM", "SECREF.TGA"})
    EXPECT_TRUE(folded.count(fold_case(builtin))) << builtin;
  // Unknown names give empty pixels and empty GIFs rather than an error.
  EXPECT_TRUE(art::make_texture_pixels("NOSUCH.GIF").empty());
  EXPECT_TRUE(art::make_texture_gif("NOSUCH.GIF").empty());
  EXPECT_TRUE(art::make_credit_gif("nosuch.gif").empty());
}

// Mean colour distance (6-bit RGB) between column `at` and the next one
// (across_columns) or between row `at` and the next, wrapping at 256.
double mean_step(const std::vector<uint8_t> &t, bool across_columns, int at) {
  double sum = 0;
  for (int i = 0; i < 256; ++i) {
    const int a = across_columns ? t[i * 256 + at] : t[at * 256 + i];
    // At at = 255 the next index wraps to 0, so mean_step(t, dir, 255) measures the tiling seam.
    const int b = across_columns ? t[i * 256 + ((at + 1) & 255)] : t[((at + 1) & 255) * 256 + i];
    sum += std::sqrt(static_cast<double>(distance2(pal()[a], pal()[b])));
  }
  return sum / 256;
}

// Averages only the 255 inner steps 0..254, leaving out the wrap seam.
double mean_step_everywhere(const std::vector<uint8_t> &t, bool across_columns) {
  double sum = 0;
  for (int at = 0; at < 255; ++at)
    sum += mean_step(t, across_columns, at);
  return sum / 255;
}

TEST(Textures, AreBroadShapesInTheShowsRampsAndTileWithoutSeams) {
  struct Case {
    std::string_view file;
    bool tiles_u, tiles_v;
  };
  const Case cases[] = {
      {"DEFAULT.LBM", true, true},    {"FLARE.LBM", false, false},  {"SECREF.TGA", true, false},
      {"SNOWGRND.GIF", true, true},   {"BARK.GIF", true, true},     {"PINE.GIF", true, true},
      {"PLANKS.GIF", true, true},     {"BRICK.GIF", true, true},    {"STONE.GIF", true, true},
      {"ROOFSNOW.GIF", true, true},   {"WINDOW.GIF", false, false}, {"SNOWMAN.GIF", true, true},
      {"LAMPGLOW.GIF", false, false}, {"FENCE.GIF", true, false},   {"STREET.GIF", true, true},
      {"ICE.GIF", true, true},        {"LANE.GIF", true, true},     {"TRACKS.GIF", true, true},
      {"STREAM.GIF", true, true},
  };
  // The table must list as many textures as kTextures, so none goes unchecked.
  ASSERT_EQ(std::size(cases), std::size(art::kTextures));
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.file));
    const std::vector<uint8_t> t = art::make_texture_pixels(c.file);
    ASSERT_EQ(t.size(), 65536u);
    EXPECT_EQ(std::count(t.begin(), t.end(), 255), 0) << "255 is snow and sky, not a texel";
    // Broad features: neighbouring texels differ little on average.
    const double u_step = mean_step_everywhere(t, true), v_step = mean_step_everywhere(t, false);
    // Average neighbour distance stays below 3.0 of the 6-bit scale in each direction.
    EXPECT_LT(u_step, 3.0);
    EXPECT_LT(v_step, 3.0);
    // The wrap-around seam is no harsher than the texture's harshest
    // inner step between two rows or two columns.
    auto harshest = [&](bool across_columns) {
      double most = 0;
      for (int at = 0; at < 255; ++at)
        most = std::max(most, mean_step(t, across_columns, at));
      return most;
    };
    if (c.tiles_u) {
      // The seam may be at most 0.5 harsher than the worst inner step, checked only in the
      // directions a texture tiles.
      EXPECT_LE(mean_step(t, true, 255), harshest(true) + 0.5);
    }
    if (c.tiles_v) {
      EXPECT_LE(mean_step(t, false, 255), harshest(false) + 0.5);
    }
  }
}

} // namespace
