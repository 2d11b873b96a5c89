// The importer's own passes on small inputs: the palette (ramps the smoothing
// pass can average, textures in ramp entries, a shading table that fades to
// the haze), swatch packing, the geometry passes and the flight.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "datagen/art/nearest.h"
#include "import/flight.h"
#include "import/materials.h"
#include "import/palette_builder.h"
#include "import/passes.h"
#include "import/simplify.h"

namespace {

using import::Rgb8;

struct PaletteCase {
  std::string name;
  std::vector<std::pair<Rgb8, double>> colours;
  int max_error = 8; // DAC steps (of 63) from a colour to its nearest entry
};

std::ostream &operator<<(std::ostream &os, const PaletteCase &c) { return os << c.name; }

std::vector<PaletteCase> palette_cases() {
  std::vector<PaletteCase> cases = {
      {"nothing", {}},
      {"one_red", {{{200, 30, 20}, 1.0}}},
      {"brick_grass_sky", {{{160, 60, 40}, 3.0}, {{50, 140, 40}, 2.0}, {{120, 170, 230}, 1.0}}},
      {"greys", {{{20, 20, 20}, 1.0}, {{128, 128, 128}, 1.0}, {{240, 240, 240}, 1.0}}},
  };
  // More hues than ramps: each ramp stands for a few neighbouring hues.
  PaletteCase many{"many_hues", {}, 16};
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
  return cases;
}

class PaletteLayoutTest : public testing::TestWithParam<PaletteCase> {
protected:
  void SetUp() override {
    for (const auto &[colour, weight] : GetParam().colours)
      histogram.add(colour, weight);
    layout = import::build_palette(histogram);
  }
  import::ColourHistogram histogram;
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

TEST_P(PaletteLayoutTest, EveryColourOfTheTexturesHasANearbyEntry) {
  import::PaletteMapper mapper(layout);
  for (const auto &[colour, weight] : GetParam().colours) {
    const art::Rgb6 e = layout.palette[mapper.nearest(colour)];
    const int dr = e.r - colour.r / 4, dg = e.g - colour.g / 4, db = e.b - colour.b / 4;
    EXPECT_LE(std::max({std::abs(dr), std::abs(dg), std::abs(db)}), GetParam().max_error)
        << "colour " << int(colour.r) << "," << int(colour.g) << "," << int(colour.b);
  }
}

TEST_P(PaletteLayoutTest, TexturesUseOnlyRampEntries) {
  import::RgbImage picture{64, 64, {}};
  std::mt19937 random(7);
  for (int i = 0; i < 64 * 64; ++i)
    picture.pixels.push_back({static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                              static_cast<uint8_t>(random())});
  import::PaletteMapper mapper(layout);
  for (uint8_t index : mapper.map(picture))
    ASSERT_LT(index, 255);
  for (uint8_t index : import::show_to_layout(layout))
    ASSERT_TRUE(index < 255 || index == 255);
  EXPECT_EQ(import::show_to_layout(layout)[255], 255) << "the credit pictures' background stays";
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

INSTANTIATE_TEST_SUITE_P(Colours, PaletteLayoutTest, testing::ValuesIn(palette_cases()),
                         [](const auto &info) { return info.param.name; });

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
