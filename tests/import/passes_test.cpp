// The importer's own passes on small inputs: the palette (ramps the smoothing
// pass can average, textures in ramp entries, a shading table that fades to
// the haze), swatch packing, the geometry passes and the flight.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "datagen/art/nearest.h"
#include "engine/camera/camera.h"
#include "engine/draw/scene_frame.h"
#include "import/data_set.h"
#include "import/flight.h"
#include "import/materials.h"
#include "import/palette_builder.h"
#include "import/passes.h"
#include "import/simplify.h"

namespace {

using import::Rgb8;

struct PaletteCase {
  std::string name;
  std::vector<std::pair<Rgb8, double>> colours; // of colour-only faces, with their area
  std::vector<import::RgbImage> textures;       // texture t covers an area of t + 1
  int max_error = 8; // DAC steps (of 63) from a colour to the entry it is drawn in
};

std::ostream &operator<<(std::ostream &os, const PaletteCase &c) { return os << c.name; }

// A 16 x 16 texture of `colours`, each in its own rows, `shades` of each from
// 0.7 to 1.2 times its colour (capped at 255) along the rows.
import::RgbImage texture_of(std::vector<Rgb8> colours,
                            int shades = 1){import::RgbImage t{16, 16, {}};
for (int y = 0; y < 16; ++y)
  for (int x = 0; x < 16; ++x) {
    const Rgb8 c = colours[y * colours.size() / 16];
    const double f = shades > 1 ? 0.7 + 0.5 * (x * shades / 16) / (shades - 1) : 1.0;
    auto s = [f](uint8_t v) { return static_cast<uint8_t>(std::min(255.0, v * f)); };
    t.pixels.push_back({s(c.r), s(c.g), s(c.b)});
  }
return t;
} // namespace

std::vector<PaletteCase> palette_cases() {
  std::vector<PaletteCase> cases = {
      {"nothing", {}, {}},
      {"one_red", {{{200, 30, 20}, 1.0}}, {}},
      {"brick_grass_sky", {{{160, 60, 40}, 3.0}, {{50, 140, 40}, 2.0}, {{120, 170, 230}, 1.0}}, {}},
      {"greys", {{{20, 20, 20}, 1.0}, {{128, 128, 128}, 1.0}, {{240, 240, 240}, 1.0}}, {}},
      // One texture's shades of one colour, as a painted vehicle's skin.
      {"olive_skin", {}, {texture_of({{104, 122, 58}}, 8)}},
      // Green, blue and white in one texture, each brighter in every
      // component than the one before: one ramp holds all three.
      {"green_blue_white", {}, {texture_of({{92, 135, 39}, {108, 173, 223}, {227, 227, 227}})}},
      // Olive, brick and grey in one texture: red and green at one
      // brightness, which no single ramp holds.
      {"olive_brick_grey", {}, {texture_of({{104, 122, 58}, {164, 64, 44}, {206, 204, 194}}, 4)}},
      // Textures and colour-only faces together.
      {"textures_and_colours",
       {{{200, 200, 60}, 2.0}, {{40, 40, 160}, 1.0}},
       {texture_of({{60, 40, 30}, {120, 90, 60}}, 4), texture_of({{30, 90, 30}}, 4)}},
  };
  // More hues than ramps: each ramp stands for a few neighbouring hues.
  PaletteCase many{"many_hues", {}, {}, 16};
  for (int h = 0; h < 24; ++h) {
    const double a = h * 2 * M_PI / 24;
    for (int l = 1; l <= 4; ++l) {
      auto c = [&](double phase) {
        return static_cast<uint8_t>(std::clamp(l * 50 + 60 * std::cos(a + phase), 0.0, 255.0));
      };
      many.colours.push_back({{c(0), c(2.1), c(4.2)}, 1.0 + h % 5});
    }
  }
  cases.push_back(many);
  // More textures than ramps: textures of like colours share one, so a
  // texture's colours may lie farther from its entries.
  PaletteCase textures{"many_textures", {}, {}, 24};
  for (int h = 0; h < 11; ++h) {
    const double a = h * 2 * M_PI / 11;
    auto c = [&](double phase) {
      return static_cast<uint8_t>(std::clamp(120 + 70 * std::cos(a + phase), 0.0, 255.0));
    };
    textures.textures.push_back(texture_of({{c(0), c(2.1), c(4.2)}}, 4));
  }
  cases.push_back(textures);
  return cases;
}

class PaletteLayoutTest : public testing::TestWithParam<PaletteCase> {
protected:
  void SetUp() override {
    for (const auto &[colour, weight] : GetParam().colours)
      sources.colours.add(colour, weight);
    for (size_t t = 0; t < GetParam().textures.size(); ++t) {
      sources.textures.emplace_back();
      sources.textures.back().add_picture(GetParam().textures[t], double(t + 1));
    }
    layout = import::build_palette(sources);
  }
  // The 8-bit colour of entry `i`, as the GIF's colour table holds it.
  Rgb8 colour_of(int i) const {
    const std::vector<uint8_t> rgb = import::palette_rgb(layout);
    return {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
  }
  const art::Ramp *ramp_holding(int i) const {
    for (const art::Ramp &r : layout.ramps)
      if (r.contains(i)) return &r;
    return nullptr;
  }
  import::PaletteSources sources;
  import::PaletteLayout layout;
};

TEST_P(PaletteLayoutTest, RampsCoverEntriesZeroTo254OnceEach) {
  std::vector<int> owners(255, 0);
  for (const art::Ramp &r : layout.ramps) {
    ASSERT_GE(r.count, 2);
    for (int i = r.first; i < r.first + r.count; ++i) {
      ASSERT_GE(i, 0);
      ASSERT_LT(i, 255);
      ++owners[i];
    }
  }
  for (int i = 0; i < 255; ++i)
    EXPECT_EQ(owners[i], 1) << "entry " << i;
  EXPECT_TRUE(layout.cold.contains(layout.fog));
  EXPECT_EQ(layout.palette[254], (art::Rgb6{63, 63, 63}))
      << "the snow's white closes the cold ramp";
  EXPECT_EQ(layout.palette[255], (art::Rgb6{0, 0, 0}));
}

TEST_P(PaletteLayoutTest, AveragingTwoEntriesOfARampGivesAColourBetweenThem) {
  for (const art::Ramp &r : layout.ramps)
    for (int i = r.first; i < r.first + r.count; ++i)
      for (int k = i + 1; k < r.first + r.count; ++k) {
        const art::Rgb6 a = layout.palette[i], b = layout.palette[k],
                        m = layout.palette[(i + k) / 2];
        auto between = [](int x, int lo, int hi) {
          return x >= std::min(lo, hi) && x <= std::max(lo, hi);
        };
        ASSERT_TRUE(between(m.r, a.r, b.r) && between(m.g, a.g, b.g) && between(m.b, a.b, b.b))
            << "entries " << i << " and " << k << " of the ramp at " << r.first;
      }
}

// Colour-only faces take their nearest entry; a texture keeps to its own
// ramps, so where one texture holds hues that no ramp of its own can (more
// textures than ramps), its colours may lie farther from its entries.
TEST_P(PaletteLayoutTest, EveryColourOfTheTexturesHasANearbyEntry) {
  import::PaletteMapper mapper(layout);
  auto error = [&](Rgb8 colour, int entry) {
    const art::Rgb6 e = layout.palette[entry];
    const int dr = e.r - colour.r / 4, dg = e.g - colour.g / 4, db = e.b - colour.b / 4;
    return std::max({std::abs(dr), std::abs(dg), std::abs(db)});
  };
  for (const auto &[colour, weight] : GetParam().colours)
    EXPECT_LE(error(colour, mapper.nearest(colour)), GetParam().max_error)
        << "colour " << int(colour.r) << "," << int(colour.g) << "," << int(colour.b);
  for (size_t t = 0; t < GetParam().textures.size(); ++t) {
    const import::RgbImage &picture = GetParam().textures[t];
    const std::vector<uint8_t> entries = mapper.map_texture(t, picture);
    int worst = 0;
    for (size_t i = 0; i < entries.size(); ++i)
      worst = std::max(worst, error(picture.pixels[i], entries[i]));
    EXPECT_LE(worst, GetParam().max_error) << "texture " << t;
  }
}

TEST_P(PaletteLayoutTest, TexturesUseOnlyTheirOwnRampsAndCreditPicturesNearestEntries) {
  import::RgbImage noise{64, 64, {}};
  std::mt19937 random(7);
  for (int i = 0; i < 64 * 64; ++i)
    noise.pixels.push_back({static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                            static_cast<uint8_t>(random())});
  import::PaletteMapper mapper(layout);
  auto in_model_ramps = [&](int i) {
    return i < 255 && !layout.warm.contains(i) && !layout.cold.contains(i);
  };
  for (uint8_t index : mapper.map(noise)) {
    ASSERT_TRUE(in_model_ramps(index)) << int(index);
    ASSERT_TRUE(std::any_of(layout.colour_ramps.begin(), layout.colour_ramps.end(),
                            [&](const art::Ramp &r) { return r.contains(index); }))
        << "colour-only faces draw in the colour ramps, not " << int(index);
  }
  ASSERT_EQ(layout.texture_ramps.size(), GetParam().textures.size());
  for (size_t t = 0; t < GetParam().textures.size(); ++t)
    for (uint8_t index : mapper.map_texture(t, noise)) {
      ASSERT_TRUE(layout.texture_ramps[t].contains(index)) << "texture " << t << " " << int(index);
      ASSERT_TRUE(in_model_ramps(index)) << int(index);
    }
  // The credit pictures and built-in textures: each of the show's entries
  // becomes the layout's nearest entry (a brute-force search here), and the
  // show's lamps and snow, whose ramps the layout copies, keep their colours.
  const std::vector<uint8_t> map = import::show_to_layout(layout);
  for (int i = 0; i < 255; ++i) {
    const art::Rgb16 want = art::widen16(art::show_palette()[i]);
    int best = INT32_MAX;
    for (int k = 0; k < 255; ++k)
      best = std::min(best, art::colour_distance(want, art::widen16(layout.palette[k])));
    ASSERT_LT(map[i], 255) << "show entry " << i;
    EXPECT_EQ(art::colour_distance(want, art::widen16(layout.palette[map[i]])), best)
        << "show entry " << i << " becomes " << int(map[i]);
    const art::Rgb6 a = art::show_palette()[i], b = layout.palette[map[i]];
    if (art::kWarm.contains(i) || art::kCold.contains(i)) {
      EXPECT_LE(std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}), 8)
          << "show entry " << i;
    }
  }
  EXPECT_EQ(map[255], 255) << "the credit pictures' background stays";
}

TEST_P(PaletteLayoutTest, ShadingTableFadesEachEntryTowardTheHaze) {
  const std::vector<uint8_t> table = import::make_shading_table_for(layout);
  ASSERT_EQ(table.size(), 512u * 512u);
  const art::Rgb16 haze = art::widen16(layout.palette[layout.fog]);
  auto distance = [&](int index) {
    return art::colour_distance(art::widen16(layout.palette[index]), haze);
  };
  for (int v = 0; v < 256; ++v) {
    int previous = INT32_MAX;
    for (int row = 0; row < 511; ++row) {
      const int index = table[row * 512 + v];
      ASSERT_NE(index, 255) << "column " << v << " row " << row;
      ASSERT_LE(distance(index), previous)
          << "column " << v << " steps away from the haze at row " << row;
      previous = distance(index);
    }
    EXPECT_EQ(table[510 * 512 + v], layout.fog) << "the haze hides column " << v << " far away";
    EXPECT_EQ(table[511 * 512 + v], layout.fog) << "empty pixels are the sky";
  }
}

// Every model ramp runs light to dark as the index grows, so a snow dot
// (255) averaged into a pixel moves it toward a darker shade of its own
// colour; the ramp next to the cold ramp ends in its darkest entry beside
// the cold ramp's night blue. RampWalk finds each ramp's ends by brightness.
TEST_P(PaletteLayoutTest, ModelRampsRunLightToDarkTowardTheColdRamp) {
  ASSERT_EQ(layout.ramps.front().first, layout.warm.first);
  ASSERT_EQ(layout.ramps.back().first, layout.cold.first);
  for (const art::Ramp &r : layout.ramps) {
    const bool model = r.first != layout.warm.first && r.first != layout.cold.first;
    if (!model) continue;
    EXPECT_FALSE(r.ascending) << "ramp at " << r.first;
    for (int i = r.first + 1; i < r.first + r.count; ++i) {
      const art::Rgb6 a = layout.palette[i - 1], b = layout.palette[i];
      ASSERT_TRUE(b.r <= a.r && b.g <= a.g && b.b <= a.b) << "entry " << i << " is lighter";
    }
    const import::RampWalk walk(layout);
    const uint8_t middle = static_cast<uint8_t>(r.first + r.count / 2);
    EXPECT_EQ(layout.palette[walk.shade(middle, 0)], layout.palette[r.first + r.count - 1]);
    EXPECT_EQ(layout.palette[walk.shade(middle, 255)], layout.palette[r.first]);
  }
  const art::Ramp *below_cold = ramp_holding(layout.cold.first - 1);
  ASSERT_NE(below_cold, nullptr);
  const art::Rgb6 top = layout.palette[below_cold->first],
                  bottom = layout.palette[layout.cold.first - 1];
  EXPECT_LT(bottom.r + bottom.g + bottom.b, top.r + top.g + top.b)
      << "the ramp below the cold ramp darkens toward it";
}

// Each entry's own colour, as a colour-only face or a texel, is drawn in
// that entry or in one of the very same colour.
TEST_P(PaletteLayoutTest, EveryEntrysOwnColourMapsToItself) {
  import::PaletteMapper mapper(layout);
  for (const art::Ramp &r : layout.colour_ramps)
    for (int i = r.first; i < r.first + r.count; ++i)
      EXPECT_EQ(layout.palette[mapper.nearest(colour_of(i))], layout.palette[i]) << "entry " << i;
  for (size_t t = 0; t < layout.texture_ramps.size(); ++t) {
    const art::Ramp r = layout.texture_ramps[t];
    import::RgbImage own{r.count, 1, {}};
    for (int i = r.first; i < r.first + r.count; ++i)
      own.pixels.push_back(colour_of(i));
    const std::vector<uint8_t> entries = mapper.map_texture(t, own);
    for (int i = 0; i < r.count; ++i)
      EXPECT_EQ(layout.palette[entries[i]], layout.palette[r.first + i])
          << "texture " << t << " entry " << r.first + i;
  }
}

// A texture whose colours brighten together, each component with the
// others, gets a ramp from its darkest colour reached toward black to its
// brightest reached toward white, each by kTextureReach.
TEST_P(PaletteLayoutTest, ATexturesRampReachesPastItsDarkestAndBrightestColours) {
  for (size_t t = 0; t < GetParam().textures.size(); ++t) {
    std::vector<Rgb8> colours = GetParam().textures[t].pixels;
    auto sum = [](Rgb8 c) { return c.r + c.g + c.b; };
    std::sort(colours.begin(), colours.end(), [&](Rgb8 a, Rgb8 b) { return sum(a) < sum(b); });
    bool together = true;
    for (size_t i = 1; i < colours.size(); ++i)
      together = together && colours[i].r >= colours[i - 1].r && colours[i].g >= colours[i - 1].g &&
                 colours[i].b >= colours[i - 1].b;
    if (!together || layout.texture_ramps.size() > size_t(layout.model_ramps)) continue;
    const art::Ramp r = layout.texture_ramps[t];
    auto dac = [](double v) { return static_cast<int>(std::lround(v * 63.0 / 255.0)); };
    const Rgb8 dark = colours.front(), bright = colours.back();
    const double d = 1 - import::kTextureReach.dark, b = import::kTextureReach.bright;
    const art::Rgb6 darkest = layout.palette[r.first + r.count - 1],
                    brightest = layout.palette[r.first];
    EXPECT_EQ(darkest, (art::Rgb6{uint8_t(dac(dark.r * d)), uint8_t(dac(dark.g * d)),
                                  uint8_t(dac(dark.b * d))}))
        << "texture " << t;
    EXPECT_EQ(brightest, (art::Rgb6{uint8_t(dac(bright.r + (255 - bright.r) * b)),
                                    uint8_t(dac(bright.g + (255 - bright.g) * b)),
                                    uint8_t(dac(bright.b + (255 - bright.b) * b))}))
        << "texture " << t;
  }
}

INSTANTIATE_TEST_SUITE_P(Colours, PaletteLayoutTest, testing::ValuesIn(palette_cases()),
                         [](const auto &info) { return info.param.name; });

// The same model gives the same files, byte for byte: two textures (one of
// two hues at one brightness) and a colour-only material.
TEST(DataSet, TheSameModelGivesTheSameBytes) {
  import::ImportedModel model;
  model.materials = {{"skin", {200, 200, 200}, texture_of({{104, 122, 58}, {164, 64, 44}}, 4)},
                     {"glass", {200, 200, 200}, texture_of({{60, 90, 160}}, 8)},
                     {"paint", {220, 180, 40}, std::nullopt}};
  import::Part part{"body", {}};
  for (int m = 0; m < 3; ++m)
    for (int k = 0; k < 4; ++k) {
      const float x = float(m * 10), y = float(k * 10);
      import::Triangle t{{{ {x, y, 0}, {x + 9, y, 0}, { x, y + 9, 5 } }}, {}, m, {}};
      t.uv = {{{0, 0}, {1, 0}, {0, 1}}};
      part.triangles.push_back(t);
    }
  model.parts.push_back(part);
  auto files = [&]() {
    auto made = import::make_data_set(model, {});
    EXPECT_TRUE(std::holds_alternative<import::DataSet>(made));
    return std::holds_alternative<import::DataSet>(made) ? std::get<import::DataSet>(made).files
                                                         : decltype(import::DataSet::files){};
  };
  const auto first = files(), second = files();
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(first.size(), second.size());
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].first, second[i].first);
    EXPECT_TRUE(first[i].second == second[i].second) << first[i].first << " differs";
  }
}

TEST(Swatches, EachMaterialGetsTheMiddleOfItsOwnCell) {
  for (int count : {1, 2, 4, 5, 17, 100, 300, 4000}) {
    std::vector<uint8_t> entries;
    for (int i = 0; i < count; ++i)
      entries.push_back(static_cast<uint8_t>(i % 255));
    const std::vector<uint8_t> pixels = import::swatch_pixels(entries);
    std::vector<std::array<int, 2>> seen;
    for (int cell = 0; cell < count; ++cell) {
      const auto t = import::swatch_texel(cell, count);
      ASSERT_TRUE(t[0] >= 0 && t[0] < 256 && t[1] >= 0 && t[1] < 256);
      EXPECT_EQ(pixels[t[1] * 256 + t[0]], entries[cell]) << count << " swatches, cell " << cell;
      seen.push_back(t);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end())
        << count << " swatches share a texel";
  }
}

TEST(Slots, MostUsedTexturesKeepSlotsAndTheRestBecomeSwatches) {
  std::vector<import::Material> materials(40);
  std::vector<double> area(40);
  for (int m = 0; m < 40; ++m) {
    if (m < 30) materials[m].texture = import::RgbImage{1, 1, {{1, 2, 3}}};
    area[m] = m == 39 ? 0 : 100.0 - m;
  }
  const import::SlotPlan plan = import::plan_slots(materials, area);
  EXPECT_EQ(plan.own.size(), 24u) << "25 free slots, one for the swatches";
  EXPECT_EQ(plan.own.front(), 0);
  EXPECT_EQ(plan.swatched.size(), 15u); // 6 textured beyond the slots, 9 plain
  EXPECT_EQ(plan.unused, std::vector<int>{39});
  std::vector<import::Material> few(3);
  for (auto &m : few)
    m.texture = import::RgbImage{1, 1, {{1, 2, 3}}};
  const std::vector<double> some{1, 2, 3};
  EXPECT_EQ(import::plan_slots(few, some).own, (std::vector<int>{2, 1, 0}));
  EXPECT_TRUE(import::plan_slots(few, some).swatched.empty());
}

import::Triangle tri(import::Vec3 a, import::Vec3 b, import::Vec3 c, import::UV uv = {0, 0}){
    return {{a, b, c}, {uv, {uv[0] + 0.5f, uv[1]}, {uv[0], uv[1] + 0.5f}}, 0, {}};
} // namespace

TEST(Geometry, FitStandsTheModelOnTheSnowAtTheShowsSize) {
  std::vector<import::Part> parts{{"a", {tri({10, 20, 30}, {14, 20, 30}, {10, 21, 35})}},
                                  {"b", {tri({-2, 0, 31}, {0, 0, 31}, {0, 1, 31})}}};
  const import::Fit fit = import::fit_for(parts);
  import::apply_fit(parts, fit);
  import::Box box;
  for (const auto &p : parts)
    for (const auto &t : p.triangles)
      for (const auto &v : t.p)
        box.add(v);
  EXPECT_NEAR(box.hi.y - box.lo.y, 200.0f, 1e-3f) << "21 deep, the largest extent";
  EXPECT_NEAR(box.hi.x - box.lo.x, 200.0f * 16 / 21, 1e-3f);
  EXPECT_NEAR(box.lo.z, 0.0f, 1e-3f);
  EXPECT_NEAR(box.lo.x + box.hi.x, 0.0f, 1e-3f);
  EXPECT_NEAR(box.lo.y + box.hi.y, 0.0f, 1e-3f);
}

import::Box fitted_box(std::vector<import::Part> parts){
    import::apply_fit(parts, import::fit_for(parts));
import::Box box;
for (const auto &p : parts)
  for (const auto &t : p.triangles)
    for (const auto &v : t.p)
      box.add(v);
return box;
}

TEST(Geometry, FitTakesTheLargestExtentOnEveryAxis) {
  struct Case {
    const char *name;
    import::Vec3 far_corner; // of a box from the origin
    float height;            // its height after the fit
  };
  const Case cases[] = {{"widest_in_x", {50, 10, 5}, 20},
                        {"deepest_in_y", {10, 50, 5}, 20},
                        {"tallest_in_z", {10, 5, 50}, 200}};
  for (const Case &c : cases) {
    const import::Vec3 f = c.far_corner;
    const import::Box box = fitted_box(
        {{"a", {tri({0, 0, 0}, {f.x, 0, 0}, {0, f.y, 0}), tri({0, 0, 0}, {0, 0, f.z}, f)}}});
    EXPECT_NEAR(box.hi.z - box.lo.z, c.height, 1e-3f) << c.name;
    EXPECT_NEAR(std::max({box.hi.x - box.lo.x, box.hi.y - box.lo.y, box.hi.z - box.lo.z}), 200.0f,
                1e-3f)
        << c.name;
  }
}

TEST(Geometry, CleanDropsFacesWithoutAreaAndKeepsTextureCoordinatesSmall) {
  const float nan = std::nanf("");
  std::vector<import::Part> parts{
      {"a",
       {tri({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1000.25f, -7.5f}),
        tri({0, 0, 0}, {1, 0, 0}, {2, 0, 0}), tri({0, 0, 0}, {0, 0, 0}, {0, 1, 0}),
        tri({nan, 0, 0}, {1, 0, 0}, {0, 1, 0}),
        tri({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {nan, 1e30f})}},
      {"empty", {tri({1, 1, 1}, {1, 1, 1}, {1, 1, 1})}}};
  const import::CleanCounts counts = import::clean_triangles(parts);
  EXPECT_EQ(counts.degenerate, 4u);
  ASSERT_EQ(parts.size(), 1u) << "a part left without faces goes";
  ASSERT_EQ(parts[0].triangles.size(), 2u);
  EXPECT_FLOAT_EQ(parts[0].triangles[0].uv[0][0], 0.25f);
  EXPECT_FLOAT_EQ(parts[0].triangles[0].uv[0][1], 0.5f);
  EXPECT_FLOAT_EQ(parts[0].triangles[0].uv[1][0], 0.75f);
  for (const auto &t : parts[0].triangles)
    for (const auto &uv : t.uv)
      for (float c : uv)
        EXPECT_TRUE(c >= 0 && c <= import::kMaxRepeats);
}

TEST(Geometry, CutFacesAreCountedWhenTheirMaterialShowsATexture) {
  auto face = [](std::array<import::UV, 3> uv, int material) {
    return import::Triangle{{import::Vec3{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, uv, material, {}};
  };
  std::vector<import::Part> parts{{"a",
                                   {face({{{0, 0}, {100, 0}, {0, 0}}}, 0),    // cut in u only
                                    face({{{0, 0}, {0, 0}, {0, 100}}}, 0),    // cut in v only
                                    face({{{0, 0}, {1, 0}, {0, 1}}}, 0),      // not cut
                                    face({{{0, 0}, {100, 0}, {0, 0}}}, 1)}}}; // cut, plain colour
  const std::vector<uint8_t> textured{1, 0};
  EXPECT_EQ(import::clean_triangles(parts, textured).clamped, 2u);
  for (const auto &t : parts[0].triangles)
    for (const auto &uv : t.uv)
      EXPECT_LE(std::max(uv[0], uv[1]), import::kMaxRepeats) << "every face is cut";
}

TEST(Geometry, SplitKeepsEveryFaceAndHonoursTheLimit) {
  std::vector<import::Part> parts{
      {"big", std::vector<import::Triangle>(70000, tri({0, 0, 0}, {1, 0, 0}, {0, 1, 0}))}};
  import::split_parts(parts);
  size_t total = 0;
  for (const auto &p : parts) {
    EXPECT_LE(p.triangles.size() * 3, import::kMaxMeshItems);
    total += p.triangles.size();
  }
  EXPECT_EQ(total, 70000u);
}

TEST(Flight, OrbitStaysOutsideEveryBoxAndStartsLookingDownSteeply) {
  std::vector<import::Box> boxes(3);
  boxes[0].add({-100, -30, 0}), boxes[0].add({100, 30, 60});
  boxes[1].add({-20, -100, 0}), boxes[1].add({20, 100, 200});
  boxes[2].add({150, 150, 0}), boxes[2].add({170, 170, 20}); // a hut off to the side
  const int last = import::last_frame_for(20);
  EXPECT_EQ(last, 350);
  const auto keys = import::orbit_flight(boxes, last);
  ASSERT_EQ(keys.size(), size_t(last) + 1);
  for (const auto &k : keys) {
    for (const auto &b : boxes) {
      const bool inside = k.position.x > b.lo.x - 2 && k.position.x < b.hi.x + 2 &&
                          k.position.y > b.lo.y - 2 && k.position.y < b.hi.y + 2 &&
                          k.position.z > b.lo.z - 2 && k.position.z < b.hi.z + 2;
      ASSERT_FALSE(inside) << "keyframe " << k.frame;
    }
    ASSERT_GT(k.position.z, 0.0f);
    const float d = std::hypot(k.position.x - k.target.x, k.position.y - k.target.y);
    ASSERT_LT(d, 480.0f) << "the model stays in front of the haze";
  }
  const auto &k0 = keys.front();
  const float pitch =
      std::atan2(k0.position.z - k0.target.z,
                 std::hypot(k0.position.x - k0.target.x, k0.position.y - k0.target.y));
  EXPECT_NEAR(pitch * 180 / M_PI, 62.0, 3.0);
}

import::Vec3 cross3(import::Vec3 a, import::Vec3 b){
    return {a.y * b.z - a.z * b.y, a.z *b.x - a.x *b.z, a.x *b.y - a.y *b.x};
}

TEST(UpAxis, EachAxisTurnsToZAndKeepsTheHandedness) {
  for (const char *name : {"x", "y", "z", "-x", "-y", "-z"}) {
    const auto up = import::parse_up(name);
    ASSERT_TRUE(up) << name;
    EXPECT_EQ(import::up_name(*up), name);
    import::Vec3 axis{};
    (up->axis == 0 ? axis.x : up->axis == 1 ? axis.y : axis.z) = float(up->sign);
    const import::Vec3 turned = import::turn_up(axis, *up);
    EXPECT_EQ(turned.z, 1.0f) << name;
    // A proper turn: the turned x and y still give the turned z by the right hand.
    const import::Vec3 x = import::turn_up({1, 0, 0}, *up), y = import::turn_up({0, 1, 0}, *up),
                       z = import::turn_up({0, 0, 1}, *up), xy = cross3(x, y);
    EXPECT_TRUE(xy.x == z.x && xy.y == z.y && xy.z == z.z) << name;
  }
  EXPECT_EQ(import::turn_formula({1, 1}), "(x, -z, y)");
  EXPECT_EQ(import::turn_formula({2, 1}), "(x, y, z)");
  for (const char *bad : {"", "up", "+y", "--z", "Y", "yz"})
    EXPECT_FALSE(import::parse_up(bad)) << bad;
}

// A model whose height runs along `up` (1 y, 2 z): its other two axes are the
// remaining ones, in right-handed order.
struct Builder {
  int up;
  std::vector<import::Triangle> faces;
  import::Vec3 at(float a, float b,
                  float h) const {return up == 1 ? import::Vec3{a, h, -b} : import::Vec3{a, b, h};
}
  // A box from (a0, b0, h0) to (a1, b1, h1): its twelve faces.
  void box(float a0, float b0, float h0, float a1, float b1, float h1) {
  const float as[2] = {a0, a1}, bs[2] = {b0, b1}, hs[2] = {h0, h1};
  auto corner = [&](int i) { return at(as[i & 1], bs[(i >> 1) & 1], hs[i >> 2]); };
  const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                           {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto &q : quads) {
    faces.push_back(tri(corner(q[0]), corner(q[1]), corner(q[2])));
    faces.push_back(tri(corner(q[0]), corner(q[2]), corner(q[3])));
  }
}
// A four-sided pointed roof over the square from (a0, b0) to (a1, b1).
void roof(float a0, float b0, float a1, float b1, float h, float top) {
  const import::Vec3 apex = at((a0 + a1) / 2, (b0 + b1) / 2, top);
  const import::Vec3 c[4] = {at(a0, b0, h), at(a1, b0, h), at(a1, b1, h), at(a0, b1, h)};
  for (int i = 0; i < 4; ++i)
    faces.push_back(tri(c[i], c[(i + 1) % 4], apex));
}
}
;

struct UpCase {
  std::string name;
  std::function<void(Builder &)> build;
  int expected_up_for_y, expected_up_for_z; // what the rule says when built y up and z up
};

std::ostream &operator<<(std::ostream &os, const UpCase &c) { return os << c.name; }

const UpCase kUpCases[] = {
    // A house on a ground plate: the plate's underside is flat at the bottom,
    // the roof has no flat top.
    {"house_on_a_plate",
     [](Builder &b) {
       b.box(-10, -10, 0, 10, 10, 0.5f);
       b.box(-6, -5, 0.5f, 6, 5, 8);
       b.roof(-6, -5, 6, 5, 8, 13);
     },
     1, 2},
    // A tall figure on flat soles with a pointed head; its feet stand out
    // before and behind it.
    {"figure_on_its_soles",
     [](Builder &b) {
       b.box(-3, -1, 0, -1, 2, 1);
       b.box(1, -1, 0, 3, 2, 1);
       b.box(-3, -0.5f, 1, 3, 0.5f, 14);
       b.roof(-2, -0.5f, 2, 0.5f, 14, 18);
     },
     1, 2},
    // A cube is the same every way: y.
    {"cube", [](Builder &b) { b.box(-1, -1, 0, 1, 1, 2); }, 1, 1},
};

class UpFromGeometry : public testing::TestWithParam<UpCase> {};

TEST_P(UpFromGeometry, StandsTheModelOnItsFlatBase) {
  for (int up : {1, 2}) {
    Builder b{up, {}};
    GetParam().build(b);
    const std::vector<import::Part> parts{{"model", b.faces}};
    const import::UpAxis found = import::up_from_geometry(parts);
    EXPECT_EQ(found.axis, up == 1 ? GetParam().expected_up_for_y : GetParam().expected_up_for_z)
        << "built " << (up == 1 ? "y" : "z") << " up";
    EXPECT_EQ(found.sign, 1);
  }
}

TEST(UpAxis, WithoutAFlatBaseTheGivenDefaultHolds) {
  // An octahedron stands on a point every way up.
  const import::Vec3 v[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  std::vector<import::Triangle> faces;
  for (int x : {0, 1})
    for (int y : {2, 3})
      for (int z : {4, 5})
        faces.push_back(tri(v[x], v[y], v[z]));
  const std::vector<import::Part> parts{{"octahedron", faces}};
  for (const import::UpAxis otherwise : {import::UpAxis{1, 1}, import::UpAxis{2, 1}})
    EXPECT_EQ(import::up_from_geometry(parts, otherwise), otherwise);
}

INSTANTIATE_TEST_SUITE_P(Models, UpFromGeometry, testing::ValuesIn(kUpCases),
                         [](const auto &info) { return info.param.name; });

// The engine's own view of a flight key: the camera the show makes for the
// scene stage (up (0, 0, -1), the key's roll as bank) in the letterbox's
// window, and a point projected as the drawing projects a vertex.
Vertex engine_projection(const import::FlightKey &key, import::Vec3 point) {
  set_display_geometry();
  set_scene_view(0, kLetterbox);
  Matrix m;
  make_camera({key.position.x, key.position.y, key.position.z, 0},
              {key.target.x, key.target.y, key.target.z, 0}, {0, 0, -1, 0}, &m, key.roll);
  Vertex v{};
  const float p[3] = {point.x, point.y, point.z};
  float c[3];
  for (int k = 0; k < 3; ++k)
    c[k] = p[0] * m.m[0][k] + p[1] * m.m[1][k] + p[2] * m.m[2][k] + m.m[3][k];
  v.cx = c[0], v.cy = c[1], v.cz = c[2];
  project_vertex(v);
  return v;
}

struct FramingCase {
  std::string name;
  import::Vec3 size; // the fitted model's box: centred on x = y = 0, standing on z = 0
  // Rows of the picture that its middle section (across its longer horizontal
  // side, its whole height) covers at the closest key, at least: a thin rod's
  // thickness, a figure's height.
  float closest_rows;
};

std::ostream &operator<<(std::ostream &os, const FramingCase &c) { return os << c.name; }

const FramingCase kFramingCases[] = {
    {"tall_figure", {60, 40, 200}, 120}, {"wide_low_house", {200, 160, 60}, 100},
    {"cube", {200, 200, 200}, 120},      {"pole", {6, 6, 200}, 120},
    {"rod_along_x", {200, 5, 5}, 20},    {"rod_along_y", {5, 200, 5}, 20},
    {"flat_plate", {200, 200, 1}, 4},
};

class OrbitFraming : public testing::TestWithParam<FramingCase> {
protected:
  void SetUp() override {
    const import::Vec3 s = GetParam().size;
    box.add({-s.x / 2, -s.y / 2, 0});
    box.add({s.x / 2, s.y / 2, s.z});
    keys = import::orbit_flight(std::span(&box, 1), import::last_frame_for(51));
  }
  std::array<import::Vec3, 4> middle_section() const {
    const import::Vec3 c{(box.lo.x + box.hi.x) / 2, (box.lo.y + box.hi.y) / 2, 0};
    if (box.hi.x - box.lo.x > box.hi.y - box.lo.y)
      return {{{c.x, box.lo.y, box.lo.z},
               {c.x, box.hi.y, box.lo.z},
               {c.x, box.lo.y, box.hi.z},
               {c.x, box.hi.y, box.hi.z}}};
    return {{{box.lo.x, c.y, box.lo.z},
             {box.hi.x, c.y, box.lo.z},
             {box.lo.x, c.y, box.hi.z},
             {box.hi.x, c.y, box.hi.z}}};
  }
  std::array<import::Vec3, 8> corners() const {
    std::array<import::Vec3, 8> out;
    for (int i = 0; i < 8; ++i)
      out[i] = {i & 1 ? box.hi.x : box.lo.x, i & 2 ? box.hi.y : box.lo.y,
                i & 4 ? box.hi.z : box.lo.z};
    return out;
  }
  import::Box box;
  std::vector<import::FlightKey> keys;
};

TEST_P(OrbitFraming, TheWholeHeightIsInsideTheLetterboxRowsAtEveryKeyframe) {
  for (const auto &k : keys)
    for (const import::Vec3 &c : corners()) {
      const Vertex v = engine_projection(k, c);
      ASSERT_EQ(v.clip, 1) << "keyframe " << k.frame << ": a corner behind the camera";
      ASSERT_GE(v.sy, kLetterbox.y0) << "keyframe " << k.frame;
      ASSERT_LE(v.sy, kLetterbox.y1) << "keyframe " << k.frame;
    }
}

TEST_P(OrbitFraming, TheClosePassesFillThePictureAndTheFarOnesShowItWhole) {
  float most_rows = 0;
  int whole = 0;
  for (const auto &k : keys) {
    float top = 1e9f, bottom = -1e9f, left = 1e9f, right = -1e9f;
    for (const import::Vec3 &c : middle_section()) {
      const Vertex v = engine_projection(k, c);
      top = std::min(top, v.sy), bottom = std::max(bottom, v.sy);
    }
    most_rows = std::max(most_rows, bottom - top);
    for (const import::Vec3 &c : corners()) {
      const Vertex v = engine_projection(k, c);
      left = std::min(left, v.sx), right = std::max(right, v.sx);
    }
    if (left >= kLetterbox.x0 && right <= kLetterbox.x1) ++whole;
  }
  EXPECT_GE(most_rows, GetParam().closest_rows) << "the closest pass stays too far out";
  EXPECT_GE(whole * 4, static_cast<int>(keys.size())) << "the model shows whole in too few keys";
}

TEST_P(OrbitFraming, KeyframeZeroLooksDownOnTheModel) {
  const auto &k0 = keys.front();
  const float pitch =
      std::atan2(k0.position.z - k0.target.z,
                 std::hypot(k0.position.x - k0.target.x, k0.position.y - k0.target.y));
  EXPECT_NEAR(pitch * 180 / M_PI, 62.0, 3.0);
  EXPECT_NEAR(k0.target.z, (box.lo.z + box.hi.z) / 2, 1e-3f) << "aimed at the middle of its height";
  // The picture's top row looks down too, onto the snow inside the far clip.
  const double top_row_down = pitch - std::atan(double(kLetterbox.y1 - kLetterbox.y0) / 2 / 100);
  ASSERT_GT(top_row_down, 0);
  EXPECT_LT(k0.position.z / std::sin(top_row_down), kSceneFarclip) << "sky at the top";
}

INSTANTIATE_TEST_SUITE_P(Boxes, OrbitFraming, testing::ValuesIn(kFramingCases),
                         [](const auto &info) { return info.param.name; });

TEST(Flight, SeesAnyTellsPointsInThePictureFromPointsOutsideIt) {
  const import::FlightKey key{0, {0, -100, 10}, {0, 0, 10}, 0};
  const std::vector<import::Vec3> ahead{{0, 0, 10}}, behind{{0, -200, 10}}, above{{0, 0, 200}},
      beyond{{0, 500, 10}};
  EXPECT_TRUE(import::sees_any(key, ahead));
  EXPECT_FALSE(import::sees_any(key, behind));
  EXPECT_FALSE(import::sees_any(key, above)) << "above the picture's top row";
  EXPECT_FALSE(import::sees_any(key, beyond)) << "in the haze";
  // The same points through the engine's projection, for the row limit.
  EXPECT_LT(engine_projection(key, above[0]).sy, kLetterbox.y0);
  EXPECT_GE(engine_projection(key, ahead[0]).sy, kLetterbox.y0);
}

TEST(Flight, ADamagedBoxOfHugeExtentStillGivesAFiniteFlight) {
  std::vector<import::Box> boxes(1);
  boxes[0].add({-1, -3e38f, 0}), boxes[0].add({1, 3e38f, 3e38f});
  for (const auto &k : import::orbit_flight(boxes, 40))
    ASSERT_TRUE(std::isfinite(k.position.x) && std::isfinite(k.position.y) &&
                std::isfinite(k.position.z) && std::isfinite(k.target.z))
        << "keyframe " << k.frame;
}

TEST(Flight, RollFollowsTheCameraUpVector) {
  EXPECT_NEAR(import::roll_of({0, 0, 0}, {0, 10, 0}, {0, 0, 1}), 0.0f, 1e-4f);
  EXPECT_NEAR(std::abs(import::roll_of({0, 0, 0}, {0, 10, 0}, {1, 0, 0})), 90.0f, 1e-3f);
  EXPECT_EQ(import::roll_of({0, 0, 0}, {0, 0, -10}, {0, 1, 0}), 0.0f)
      << "straight down: no upright";
}

// A sphere of `rings` x `segments` quads about `centre`, its texture
// coordinates wrapping once around (a seam where u goes from 1 back to 0),
// its upper half material 1 and its lower half material 0.
std::vector<import::Triangle> uv_sphere(import::Vec3 centre, float radius, int rings,
                                        int segments) {
  auto at = [&](int ring, int segment) {
    const float theta = float(M_PI) * ring / rings, phi = 2 * float(M_PI) * segment / segments;
    return centre + import::Vec3{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                                 std::cos(theta)} *
                        radius;
  };
  auto uv = [&](int ring, int segment) {
    return import::UV{float(segment) / segments, 1 - float(ring) / rings};
  };
  std::vector<import::Triangle> out;
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      const int material = r < rings / 2 ? 1 : 0;
      out.push_back({{at(r, s), at(r + 1, s), at(r + 1, s + 1)},
                     {uv(r, s), uv(r + 1, s), uv(r + 1, s + 1)},
                     material,
                     {}});
      out.push_back({{at(r, s), at(r + 1, s + 1), at(r, s + 1)},
                     {uv(r, s), uv(r + 1, s + 1), uv(r, s + 1)},
                     material,
                     {}});
    }
  return out;
}

TEST(Simplify, ALargeModelComesDownToTheBudgetKeepingItsBoxAndMaterials) {
  std::vector<import::Part> parts{{"big", uv_sphere({0, 0, 50}, 50, 120, 150)},
                                  {"small", uv_sphere({120, 0, 20}, 20, 60, 50)}};
  const size_t big = parts[0].triangles.size(), small = parts[1].triangles.size();
  std::vector<import::Box> boxes{import::box_of(parts[0].triangles),
                                 import::box_of(parts[1].triangles)};
  const size_t budget = 4000;
  const import::SimplifyCounts counts = import::simplify_to_budget(parts, budget);
  EXPECT_EQ(counts.before, big + small);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(counts.after, parts[0].triangles.size() + parts[1].triangles.size());
  EXPECT_LE(counts.after, budget);
  EXPECT_GE(counts.after, budget * 9 / 10) << "the budget is spent, not far undercut";
  // Each part keeps its share: the small sphere is a sixth of the faces.
  EXPECT_NEAR(double(parts[1].triangles.size()) / counts.after, double(small) / (big + small),
              0.02);
  for (size_t p = 0; p < parts.size(); ++p) {
    const import::Box box = import::box_of(parts[p].triangles);
    const float tolerance = 0.02f * (boxes[p].hi.x - boxes[p].lo.x);
    EXPECT_NEAR(box.lo.x, boxes[p].lo.x, tolerance) << parts[p].name;
    EXPECT_NEAR(box.hi.x, boxes[p].hi.x, tolerance) << parts[p].name;
    EXPECT_NEAR(box.lo.y, boxes[p].lo.y, tolerance) << parts[p].name;
    EXPECT_NEAR(box.hi.y, boxes[p].hi.y, tolerance) << parts[p].name;
    EXPECT_NEAR(box.lo.z, boxes[p].lo.z, tolerance) << parts[p].name;
    EXPECT_NEAR(box.hi.z, boxes[p].hi.z, tolerance) << parts[p].name;
    int per_material[2] = {0, 0};
    for (const auto &t : parts[p].triangles) {
      ASSERT_TRUE(t.material == 0 || t.material == 1);
      ++per_material[t.material];
      // Faces stay on one side of the seam: no face spans the whole texture.
      const float lo = std::min({t.uv[0][0], t.uv[1][0], t.uv[2][0]}),
                  hi = std::max({t.uv[0][0], t.uv[1][0], t.uv[2][0]});
      EXPECT_LT(hi - lo, 0.8f) << parts[p].name << ": a face across the texture seam";
    }
    EXPECT_GT(per_material[0], 0) << parts[p].name;
    EXPECT_GT(per_material[1], 0) << parts[p].name;
  }
}

TEST(Simplify, ABudgetBelowWhatTheShapeAllowsStillLeavesFaces) {
  for (size_t budget : {1, 2, 6}) {
    std::vector<import::Part> parts{{"ball", uv_sphere({0, 0, 0}, 1, 4, 4)}};
    const import::SimplifyCounts counts = import::simplify_to_budget(parts, budget);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_GT(parts[0].triangles.size(), 0u) << "budget " << budget;
    EXPECT_EQ(counts.after, parts[0].triangles.size()) << "budget " << budget;
  }
}

TEST(Simplify, AModelWithinTheBudgetIsLeftAsItIs) {
  std::vector<import::Part> parts{{"sphere", uv_sphere({0, 0, 0}, 1, 10, 12)}};
  const std::vector<import::Triangle> before = parts[0].triangles;
  const import::SimplifyCounts counts = import::simplify_to_budget(parts, before.size());
  EXPECT_EQ(counts.before, before.size());
  EXPECT_EQ(counts.after, before.size());
  ASSERT_EQ(parts[0].triangles.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i)
    EXPECT_EQ(parts[0].triangles[i].p[0].x, before[i].p[0].x);
}

} // namespace
