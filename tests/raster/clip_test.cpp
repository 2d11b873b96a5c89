// The clip stages: how many triangles each stage makes, corners on a bound,
// the near-plane projection of cut corners, the material travelling through
// the copies, and a stress of random and hostile triangles: nothing outside
// the clip rectangle is written, the scene's records stay as they were, no
// stage more than doubles its triangles and the recursion always ends.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "raster_support.h"

namespace raster_test {
namespace {

constexpr int kLeft = 40, kTop = 30, kRight = 280, kBottom = 170;
constexpr uint8_t kGuardColour = 77;
constexpr float kIz = 1.0f / 50.0f;

class Clipping : public RasterTest {
protected:
  void SetUp() override {
    RasterTest::SetUp();
    paint_texture([](int, int) { return 9; });
    set_clip(kLeft, kTop, kRight, kBottom);
    // The projection the near-plane stage uses for its cut corners.
    zclip = 1.0f;
    zscaler = 1.0f;
    xscaler = 100.0f;
    yscaler = 100.0f;
    sxcenter = 160.0f;
    sycenter = 100.0f;
    std::fill(frame.begin(), frame.end(), kGuardColour);
  }

  // The guard band: everything outside [kLeft, kRight) x [kTop, kBottom).
  bool guard_band_untouched() const {
    for (int y = 0; y < kFrameHeight; ++y)
      for (int x = 0; x < kFrameWidth; ++x) {
        if (x >= sxclipmin && x < sxclipmax && y >= syclipmin && y < syclipmax) continue;
        if (pixel(x, y) != kGuardColour || depth_at(x, y) != kEmptyDepth) return false;
      }
    return true;
  }

  static uint64_t total_in() {
    uint64_t n = 0;
    for (uint64_t v : clipcounts.in)
      n += v;
    return n;
  }
};

struct EdgeCase {
  const char *name;
  ClipStage stage;
  Corner a, b, c;
  uint64_t in, out;
  bool draws;
};

TEST_F(Clipping, EachStageCutsIntoOneOrTwoTriangles) {
  const EdgeCase cases[] = {
      {"left, one out",
       ClipStage::left,
       {20, 100, kIz, 0, 0},
       {120, 60, kIz, 0, 0},
       {120, 140, kIz, 0, 0},
       1,
       2,
       true},
      {"left, two out",
       ClipStage::left,
       {20, 60, kIz, 0, 0},
       {120, 100, kIz, 0, 0},
       {20, 140, kIz, 0, 0},
       1,
       1,
       true},
      {"right, one out",
       ClipStage::right,
       {300, 100, kIz, 0, 0},
       {200, 60, kIz, 0, 0},
       {200, 140, kIz, 0, 0},
       1,
       2,
       true},
      {"right, two out",
       ClipStage::right,
       {300, 60, kIz, 0, 0},
       {200, 100, kIz, 0, 0},
       {300, 140, kIz, 0, 0},
       1,
       1,
       true},
      {"top, one out",
       ClipStage::top,
       {160, 10, kIz, 0, 0},
       {100, 100, kIz, 0, 0},
       {220, 100, kIz, 0, 0},
       1,
       2,
       true},
      {"top, two out",
       ClipStage::top,
       {100, 10, kIz, 0, 0},
       {160, 100, kIz, 0, 0},
       {220, 10, kIz, 0, 0},
       1,
       1,
       true},
      {"bottom, one out",
       ClipStage::bottom,
       {160, 190, kIz, 0, 0},
       {100, 100, kIz, 0, 0},
       {220, 100, kIz, 0, 0},
       1,
       2,
       true},
      {"bottom, two out",
       ClipStage::bottom,
       {100, 190, kIz, 0, 0},
       {160, 100, kIz, 0, 0},
       {220, 190, kIz, 0, 0},
       1,
       1,
       true},
      {"left, all out",
       ClipStage::left,
       {10, 60, kIz, 0, 0},
       {30, 100, kIz, 0, 0},
       {10, 140, kIz, 0, 0},
       0,
       0,
       false},
      {"bottom, all out",
       ClipStage::bottom,
       {100, 180, kIz, 0, 0},
       {160, 175, kIz, 0, 0},
       {220, 190, kIz, 0, 0},
       0,
       0,
       false},
      {"corners on the bounds",
       ClipStage::left,
       {kLeft, kTop, kIz, 0, 0},
       {kRight, kTop, kIz, 0, 0},
       {kLeft, kBottom, kIz, 0, 0},
       0,
       0,
       true},
  };
  for (const EdgeCase &c : cases) {
    SCOPED_TRACE(c.name);
    reset_clip_counts();
    std::fill(depth.begin(), depth.end(), kEmptyDepth);
    Triangle t(c.a, c.b, c.c);
    t.draw();
    const int s = static_cast<int>(c.stage);
    EXPECT_EQ(clipcounts.in[s], c.in);
    EXPECT_EQ(clipcounts.out[s], c.out);
    EXPECT_EQ(total_in(), c.in); // no other stage was needed
    EXPECT_TRUE(guard_band_untouched());
    EXPECT_EQ(drawn_count() > 0, c.draws);
  }
}

TEST_F(Clipping, CornersOnTheBoundsFillTheRectangleExactly) {
  // Two triangles covering the clip rectangle with corners on its corners:
  // nothing is clipped, and column kRight and row kBottom stay empty.
  Triangle t1({kLeft, kTop, kIz, 0, 0}, {kRight, kTop, kIz, 0, 0}, {kLeft, kBottom, kIz, 0, 0});
  Triangle t2({kRight, kTop, kIz, 0, 0}, {kRight, kBottom, kIz, 0, 0}, {kLeft, kBottom, kIz, 0, 0});
  t1.draw();
  t2.draw();
  EXPECT_EQ(total_in(), 0u);
  EXPECT_EQ(drawn_count(), (kRight - kLeft) * (kBottom - kTop));
  EXPECT_TRUE(guard_band_untouched());
}

TEST_F(Clipping, TriangleBeyondTheRectangleFillsItExactly) {
  // Corners far outside on every side: each screen stage cuts, and the
  // rectangle is filled to its exclusive right and bottom bounds.
  Triangle t({-1000, -1000, kIz, 0, 0}, {3000, -1000, kIz, 0, 0}, {-1000, 3000, kIz, 0, 0});
  t.draw();
  EXPECT_EQ(drawn_count(), (kRight - kLeft) * (kBottom - kTop));
  EXPECT_TRUE(guard_band_untouched());
  EXPECT_EQ(clipcounts.in[static_cast<int>(ClipStage::near)], 0u);
  for (ClipStage s : {ClipStage::left, ClipStage::top})
    EXPECT_GT(clipcounts.in[static_cast<int>(s)], 0u);
}

TEST_F(Clipping, TrianglesWhollyBeyondOneSideAreDroppedBeforeClipping) {
  const std::array<Corner, 3> cases[] = {
      {{{0, 0, kIz, 0, 0}, {39, 300, kIz, 0, 0}, {-50, 100, kIz, 0, 0}}},    // left
      {{{0, 0, kIz, 0, 0}, {300, 29, kIz, 0, 0}, {100, -50, kIz, 0, 0}}},    // above
      {{{281, 0, kIz, 0, 0}, {300, 300, kIz, 0, 0}, {290, 100, kIz, 0, 0}}}, // right
      {{{0, 171, kIz, 0, 0}, {300, 199, kIz, 0, 0}, {100, 180, kIz, 0, 0}}}, // below
  };
  for (const auto &c : cases) {
    Triangle t(c[0], c[1], c[2]);
    t.draw();
  }
  EXPECT_EQ(total_in(), 0u);
  EXPECT_EQ(drawn_count(), 0);
}

struct NearCase {
  const char *name;
  float z[3];
  uint64_t in, out; // triangles the near stage was given and handed on
  bool draws;
};

TEST_F(Clipping, NearPlaneCutsAndProjectsTheNewCorners) {
  const NearCase cases[] = {
      {"one corner in front of the plane", {0.5f, 4.0f, 4.0f}, 1, 2, true},
      {"two corners in front", {0.5f, -2.0f, 4.0f}, 1, 1, true},
      // Dropped before the clip stages: nothing of it lies beyond the plane.
      {"all in front", {0.5f, 0.9f, -3.0f}, 0, 0, false},
      // Both cuts land on the corner itself: a triangle of no area.
      {"corner on the plane, others in front", {1.0f, 0.5f, 0.2f}, 1, 1, false},
  };
  for (const NearCase &c : cases) {
    SCOPED_TRACE(c.name);
    reset_clip_counts();
    std::fill(depth.begin(), depth.end(), kEmptyDepth);
    Triangle t;
    t.v = {camera_corner(-0.4f, -0.3f, c.z[0], 0, 0), camera_corner(0.4f, -0.3f, c.z[1], 64, 0),
           camera_corner(0.0f, 0.4f, c.z[2], 0, 64)};
    t.relink();
    t.draw();
    EXPECT_EQ(clipcounts.in[static_cast<int>(ClipStage::near)], c.in);
    EXPECT_EQ(clipcounts.out[static_cast<int>(ClipStage::near)], c.out);
    EXPECT_TRUE(guard_band_untouched());
    if (!c.draws) {
      EXPECT_EQ(drawn_count(), 0);
      continue;
    }
    // Cut corners lie on the plane: iz = 1 / (zclip * zscaler), depth 1, and
    // nothing drawn is nearer than that.
    uint16_t nearest = kEmptyDepth;
    for (uint16_t d : depth)
      nearest = std::min(nearest, d);
    EXPECT_EQ(nearest, 1);
  }
}

TEST_F(Clipping, MaterialTravelsThroughEveryCopy) {
  std::vector<uint8_t> other(kTextureBytes, 42);
  Material second{};
  second.texture = other.data();
  material[2] = &second;
  Triangle t;
  t.v = {camera_corner(-3.0f, -2.0f, 0.5f), camera_corner(6.0f, -2.0f, 4.0f),
         camera_corner(0.0f, 3.0f, 4.0f)};
  t.relink();
  t.face.mat = 2;
  t.draw();
  material[2] = nullptr;
  for (int stage = 0; stage < kClipStages; ++stage)
    EXPECT_GT(clipcounts.in[stage], 0u) << "stage " << stage;
  int written = 0;
  for (int y = kTop; y < kBottom; ++y)
    for (int x = kLeft; x < kRight; ++x)
      if (drawn(x, y)) {
        ++written;
        ASSERT_EQ(pixel(x, y), 42);
      }
  EXPECT_GT(written, 0);
}

// Random camera-space triangles, wide enough to cross any combination of the
// near plane and the four edges.
Vertex random_camera_corner(SplitMix &rng) {
  const float cz = rng.in(-4.0f, 12.0f);
  const float spread = std::fabs(cz) * 3.0f + 1.0f;
  return camera_corner(rng.in(-spread, spread), rng.in(-spread, spread), cz, rng.in(-500, 500),
                       rng.in(-500, 500));
}

TEST_F(Clipping, RandomTrianglesStayInsideAndLeaveTheSceneAsItWas) {
  SplitMix rng{7};
  std::set<unsigned> combinations; // which stages a triangle went through
  uint64_t in_total[kClipStages] = {}, out_total[kClipStages] = {};
  for (int n = 0; n < 20000; ++n) {
    Triangle t;
    t.v = {random_camera_corner(rng), random_camera_corner(rng), random_camera_corner(rng)};
    t.relink();
    const auto before_v = t.v;
    const Face before_f = t.face;
    reset_clip_counts();
    t.draw();
    ASSERT_EQ(std::memcmp(&before_v, &t.v, sizeof before_v), 0) << "triangle " << n;
    ASSERT_EQ(std::memcmp(&before_f, &t.face, sizeof before_f), 0) << "triangle " << n;
    unsigned used = 0;
    for (int s = 0; s < kClipStages; ++s) {
      ASSERT_LE(clipcounts.out[s], 2 * clipcounts.in[s]) << "triangle " << n << " stage " << s;
      if (clipcounts.in[s]) used |= 1u << s;
      in_total[s] += clipcounts.in[s];
      out_total[s] += clipcounts.out[s];
    }
    combinations.insert(used);
    // Each stage at most once on the way to the filler.
    ASSERT_LE(clipcounts.deepest, kClipStages) << "triangle " << n;
    if (n % 500 == 0) {
      ASSERT_TRUE(guard_band_untouched()) << "triangle " << n;
    }
  }
  EXPECT_TRUE(guard_band_untouched());
  EXPECT_EQ(combinations.size(), 32u) << "not every combination of bounds was crossed";
  for (int s = 0; s < kClipStages; ++s)
    EXPECT_LE(out_total[s], 2 * in_total[s]);
  EXPECT_GT(drawn_count(), (kRight - kLeft) * (kBottom - kTop) / 2);
}

TEST_F(Clipping, HostileCornersNeverWriteOutsideTheRectangle) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float values[] = {nan,   inf,    -inf,   1e30f,  -1e30f, 3e9f,   -3e9f, 0.0f,
                          -0.0f, 1e-30f, 160.0f, 100.0f, 41.0f,  279.5f, 1.0f,  0.5f};
  constexpr int kValues = sizeof values / sizeof values[0];
  SplitMix rng{99};
  auto pick = [&] { return values[rng.next() % kValues]; };
  for (int n = 0; n < 30000; ++n) {
    Triangle t;
    for (Vertex &v : t.v) {
      v = camera_corner(rng.in(-20, 20), rng.in(-20, 20), rng.in(-2, 20), rng.in(-300, 300),
                        rng.in(-300, 300));
      // Overwrite a few fields with hostile values.
      float *fields[] = {&v.sx, &v.sy, &v.iz, &v.uz, &v.vz, &v.cx, &v.cy, &v.cz, &v.u, &v.v};
      for (int k = 0; k < 3; ++k)
        *fields[rng.next() % 10] = pick();
      if (rng.next() % 4 == 0) v.clip = static_cast<uint8_t>(rng.next() % 4);
    }
    t.relink();
    t.draw();
  }
  EXPECT_TRUE(guard_band_untouched());
}

TEST_F(Clipping, HostileCornersStayInsideBuffersWhateverTheRectangle) {
  // Rectangles reaching to and past the buffers' edges: the buffers are
  // exactly kFramePixels long, so AddressSanitizer reports any write past.
  const std::array<int, 4> rects[] = {
      {0, 0, kFrameWidth, kFrameHeight},
      {-50, -50, 400, 300},
      {0, 0, 319, 199},
      {318, 25, 2, 175}, // a window closed past its centre: draws nothing
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float values[] = {nan,   inf,    -inf,  1e30f,  -1e30f, 1e7f,
                          -1e7f, 400.0f, -5.0f, 199.9f, 319.9f};
  SplitMix rng{5};
  for (const auto &r : rects) {
    set_clip(r[0], r[1], r[2], r[3]);
    std::fill(depth.begin(), depth.end(), kEmptyDepth);
    for (int n = 0; n < 5000; ++n) {
      Triangle t;
      for (Vertex &v : t.v) {
        v = projected({rng.in(-400, 700), rng.in(-400, 600), 1.0f / rng.in(1, 400), 0, 0});
        if (rng.next() % 3 == 0) v.sx = values[rng.next() % 11];
        if (rng.next() % 3 == 0) v.sy = values[rng.next() % 11];
        if (rng.next() % 5 == 0) v.iz = values[rng.next() % 11];
      }
      t.relink();
      t.draw();
    }
    if (r[0] > r[2]) {
      EXPECT_EQ(drawn_count(), 0);
    }
  }
}

} // namespace
} // namespace raster_test
