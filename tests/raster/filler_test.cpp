// The span filler's worked cases: span lengths around the 16-pixel block,
// the depth mask and the three ways of writing a block, texture wrap and the
// rotated texel stepping, a sloped row cut by the window's left edge, and
// which rows and columns a triangle covers.
#include <gtest/gtest.h>

#include <cmath>

#include "core/fixed.h"
#include "raster_support.h"

namespace raster_test {
namespace {

constexpr int kRow = 5;
constexpr float kIz128 = 1.0f / 128.0f; // depth 128, and exact 16.16 products

class Filler : public RasterTest {
protected:
  void SetUp() override {
    RasterTest::SetUp();
    paint_texture([](int u, int) { return u; }); // the texel is its column
    curtex = texture.data();
  }
  void fill_one_row() { fill16btg(static_cast<float>(kRow), static_cast<float>(kRow + 1)); }
  std::vector<int> written_columns() const {
    std::vector<int> cols;
    for (int x = 0; x < kFrameWidth; ++x)
      if (drawn(x, kRow)) cols.push_back(x);
    return cols;
  }
};

struct SpanCase {
  float x0, x1;
  int first, count; // columns expected
};

TEST_F(Filler, SpanCoversCeilLeftUpToCeilRight) {
  const SpanCase cases[] = {
      {10.0f, 26.0f, 10, 16},    // one block, no remainder
      {10.0f, 27.0f, 10, 17},    // one block and a remainder of one pixel
      {10.5f, 26.5f, 11, 16},    // both edges between columns
      {0.0f, 1.0f, 0, 1},        // a single pixel
      {3.0f, 3.0f, 0, 0},        // no width
      {10.25f, 10.75f, 0, 0},    // both ceilings on column 11: nothing
      {20.0f, 10.0f, 0, 0},      // right of left edge reversed: nothing
      {100.0f, 147.0f, 100, 47}, // two blocks and a remainder of 15
  };
  for (const SpanCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "span " << c.x0 << " .. " << c.x1);
    std::fill(depth.begin(), depth.end(), kEmptyDepth);
    std::fill(frame.begin(), frame.end(), kBackground);
    set_row_state(c.x0, c.x1, kIz128, 0.5f, 1.0f, 0.0f);
    fill_one_row();
    const std::vector<int> cols = written_columns();
    ASSERT_EQ(static_cast<int>(cols.size()), c.count);
    for (int i = 0; i < c.count; ++i) {
      EXPECT_EQ(cols[i], c.first + i);
      EXPECT_EQ(depth_at(cols[i], kRow), 128);
      // Texel column u0 + distance from the edge to the pixel, row 0.
      const int u = static_cast<int>(std::floor(0.5f + (c.first + i - c.x0)));
      EXPECT_EQ(pixel(cols[i], kRow), u & 255) << "column " << cols[i];
    }
    EXPECT_EQ(drawn_count(), c.count); // no other row touched
  }
}

TEST_F(Filler, TextureCoordinatesWrapAround256) {
  struct Case {
    float u0, v0;
  } cases[] = {{250.5f, 3.5f}, {-3.5f, 259.5f}, {511.5f, -0.5f}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "u0 " << c.u0 << " v0 " << c.v0);
    for (bool columns : {true, false}) {
      if (columns)
        paint_texture([](int u, int) { return u; });
      else
        paint_texture([](int, int v) { return v; });
      // du 0: every pixel of the row shows the one texel.
      for (const int du : {1, 0}) {
        std::fill(depth.begin(), depth.end(), kEmptyDepth);
        set_row_state(40.0f, 60.0f, kIz128, c.u0, static_cast<float>(du), c.v0);
        fill_one_row();
        const int row = static_cast<int>(std::floor(c.v0)) & 255;
        for (int i = 0; i < 20; ++i) {
          const int col = (static_cast<int>(std::floor(c.u0)) + du * i) & 255;
          EXPECT_EQ(pixel(40 + i, kRow), columns ? col : row) << "du " << du << " pixel " << i;
        }
      }
    }
  }
}

TEST_F(Filler, RotatedSteppingShowsTheNeighbouringTexel) {
  // u starts just below 6 (5 + 65535/65536) and falls by one texel per pixel.
  // Each step's integer halves carry, which adds one fraction unit: from the
  // second pixel on, the texel is one above the plain 16.16 value.
  set_row_state(40.0f, 56.0f, 1.0f, 0.0f, 0.0f, 0.0f);
  ulc = 5 * 65536 + 65535;
  uca = -65536;
  fill_one_row();
  EXPECT_EQ(pixel(40, kRow), 5);
  for (int i = 1; i < 16; ++i)
    EXPECT_EQ(pixel(40 + i, kRow), (6 - i) & 255) << "pixel " << i;
}

// Depth-buffer contents before a 16- or 17-pixel span at depth 128, and the
// pixels expected to be written.
struct MaskCase {
  const char *name;
  int span;
  std::vector<int> open; // pixels whose stored depth lets 128 through
};

TEST_F(Filler, DepthMaskDecidesWhichPixelsAreWritten) {
  const MaskCase cases[] = {
      {"all open: whole block", 16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {"none open", 16, {}},
      {"only the first", 16, {0}},
      {"only the last", 16, {15}},
      {"every other", 16, {0, 2, 4, 6, 8, 10, 12, 14}},
      {"only the remainder pixel", 17, {16}},
      {"block full, remainder closed", 17, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
  };
  constexpr int x0 = 64;
  for (const MaskCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::fill(frame.begin(), frame.end(), kBackground);
    for (int i = 0; i < c.span; ++i)
      depth[kRow * kFrameWidth + x0 + i] = 7; // nearer than 128: closed
    for (int i : c.open)
      depth[kRow * kFrameWidth + x0 + i] = kEmptyDepth;
    set_row_state(x0, static_cast<float>(x0 + c.span), kIz128, 0.5f, 1.0f, 0.0f);
    fill_one_row();
    std::vector<bool> open(c.span, false);
    for (int i : c.open)
      open[i] = true;
    for (int i = 0; i < c.span; ++i) {
      if (open[i]) {
        EXPECT_EQ(pixel(x0 + i, kRow), i) << "pixel " << i; // texel stepped over closed pixels
        EXPECT_EQ(depth_at(x0 + i, kRow), 128) << "pixel " << i;
      } else {
        EXPECT_EQ(pixel(x0 + i, kRow), kBackground) << "pixel " << i;
        EXPECT_EQ(depth_at(x0 + i, kRow), 7) << "pixel " << i;
      }
    }
  }
}

TEST_F(Filler, EqualOrFartherDepthIsNotDrawn) {
  struct Case {
    float iz;
    uint16_t stored;
    bool drawn;
  } cases[] = {
      {kIz128, 128, false},        // equal: not drawn
      {kIz128, 129, true},         // one farther stored: drawn
      {1.0f / 511.0f, 511, false}, // 511 against a cleared buffer
      {1.0f / 600.0f, 511, false}, // beyond 511
      {1.0f / 510.0f, 511, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << 1.0f / c.iz << " stored " << c.stored);
    std::fill(frame.begin(), frame.end(), kBackground);
    std::fill(depth.begin(), depth.end(), c.stored);
    set_row_state(10.0f, 30.0f, c.iz, 0.5f, 1.0f, 0.0f);
    fill_one_row();
    for (int x = 10; x < 30; ++x)
      EXPECT_EQ(pixel(x, kRow) != kBackground, c.drawn) << "column " << x;
  }
}

// A row whose depth grows along it (100 at column 40 to about 160 at 70),
// filled once whole and once with the window's left edge inside its first
// block, at the block boundary or inside its remainder: from the edge on, the
// depths and pixels are the whole row's, and nothing left of the edge is
// written.
TEST_F(Filler, WindowsLeftEdgeLeavesTheRestOfASlopedRowAsItWas) {
  paint_texture([](int u, int v) { return u + 3 * v; });
  const auto fill = [&](int left) {
    std::fill(frame.begin(), frame.end(), kBackground);
    std::fill(depth.begin(), depth.end(), kEmptyDepth);
    set_clip(left, 0, 319, 199);
    set_row_state(40.0f, 70.0f, 1.0f / 100.0f, 0.5f, 1.0f, 0.5f);
    zca = (1.0f / 160.0f - 1.0f / 100.0f) / 30.0f;
    fill_one_row();
  };
  fill(0);
  const std::vector<uint8_t> whole_frame = frame;
  const std::vector<uint16_t> whole_depth = depth;
  ASSERT_EQ(depth_at(40, kRow), 100);
  ASSERT_GT(depth_at(69, kRow), 150);
  for (const int left : {41, 45, 50, 55, 56, 60, 69}) {
    SCOPED_TRACE(testing::Message() << "left edge " << left);
    fill(left);
    for (int x = 40; x < 70; ++x) {
      const int i = kRow * kFrameWidth + x;
      EXPECT_EQ(depth[i], x < left ? kEmptyDepth : whole_depth[i]) << "column " << x;
      EXPECT_EQ(frame[i], x < left ? kBackground : whole_frame[i]) << "column " << x;
    }
    EXPECT_EQ(drawn_count(), 70 - left);
  }
}

TEST_F(Filler, TriangleCoversTopAndLeftButNotBottomAndRight) {
  // Corners on exact pixel positions: rows 10..29; row y spans columns 10 up
  // to, not including, 30 - (y - 10).
  Triangle t({10, 10, kIz128, 0, 0}, {30, 10, kIz128, 20, 0}, {10, 30, kIz128, 0, 20});
  t.draw();
  int expected = 0;
  for (int y = 0; y < kFrameHeight; ++y)
    for (int x = 0; x < kFrameWidth; ++x) {
      const bool inside = y >= 10 && y < 30 && x >= 10 && x < 30 - (y - 10);
      expected += inside;
      ASSERT_EQ(drawn(x, y), inside) << x << "," << y;
    }
  EXPECT_EQ(expected, 210);
  EXPECT_EQ(drawn_count(), 210);
}

TEST_F(Filler, DegenerateTrianglesDrawNothing) {
  struct Case {
    const char *name;
    Corner a, b, c;
    bool draws;
  } cases[] = {
      {"zero height",
       {10, 10, kIz128, 0, 0},
       {20, 10, kIz128, 0, 0},
       {30, 10, kIz128, 0, 0},
       false},
      {"width 0.4",
       {10, 10, kIz128, 0, 0},
       {10.4f, 20, kIz128, 0, 0},
       {10, 30, kIz128, 0, 0},
       false},
      {"width -0.5",
       {10, 10, kIz128, 0, 0},
       {9.5f, 20, kIz128, 0, 0},
       {10, 30, kIz128, 0, 0},
       false},
      {"width 0.6",
       {10, 10, kIz128, 0, 0},
       {10.6f, 20, kIz128, 0, 0},
       {10, 30, kIz128, 0, 0},
       true},
      {"width -0.6",
       {10.3f, 10, kIz128, 0, 0},
       {9.7f, 20, kIz128, 0, 0},
       {10.3f, 30, kIz128, 0, 0},
       true},
      {"a point", {50, 50, kIz128, 0, 0}, {50, 50, kIz128, 0, 0}, {50, 50, kIz128, 0, 0}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::fill(depth.begin(), depth.end(), kEmptyDepth);
    Triangle t(c.a, c.b, c.c);
    t.draw();
    EXPECT_EQ(drawn_count() > 0, c.draws);
  }
}

TEST_F(Filler, FaceWithoutTextureIsNotDrawn) {
  Triangle t({10, 10, kIz128, 0, 0}, {30, 10, kIz128, 0, 0}, {10, 30, kIz128, 0, 0});
  for (int16_t mat : {int16_t{0}, int16_t{2}, int16_t{-1}, int16_t{kMaxMaterials}, int16_t{500}}) {
    t.face.mat = mat;
    t.draw();
    EXPECT_EQ(drawn_count(), 0) << "material " << mat;
  }
  textured.texture = nullptr;
  t.face.mat = kTexturedMaterial;
  t.draw();
  EXPECT_EQ(drawn_count(), 0);
}

// The edge set-up starts each edge at its first row, ceil(y) - y below its
// upper corner: taken from the corner's integer ceiling, it must give what
// the float ceiling gives, for corners on and between rows, either side of
// zero, where floats are whole numbers only, and for corners no legitimate
// triangle has (infinite, NaN, beyond the int32 range).
TEST(EdgeSetUp, FirstRowDistanceIsTheFloatCeilingLessTheCorner) {
  const float ys[] = {3.25f,         -3.25f,         0.0f,          -0.0f,
                      5.0f,          -0.5f,          16777218.0f,   -16777218.0f,
                      2147483520.0f, -2147483648.0f, 2147483648.0f, 3.0e9f,
                      -3.0e9f,       INFINITY,       -INFINITY,     NAN};
  for (const float y : ys) {
    SCOPED_TRACE(y);
    Vertex a{}, b{};
    a.sx = 10.25f;
    a.sy = y;
    a.uz = 3.5f;
    a.vz = -7.75f;
    a.iz = 0.125f;
    b = a;
    b.sy = std::fabs(y) < 1.0e6f ? y + 40.0f : 100.0f; // rows to set up for any y
    b.sx = a.sx + 0.25f * (b.sy - a.sy);               // a quarter pixel a row
    b.uz = 9.0f;
    const float s = std::ceil(y) - y;
    if (setupleft(&a, &b) != 0) {
      EXPECT_EQ(xlc, round_to_int(a.sx * 65536.0f + static_cast<float>(xla) * s));
      EXPECT_EQ(ulc, round_to_int(a.uz * 65536.0f + static_cast<float>(ula) * s));
      EXPECT_EQ(vlc, round_to_int(a.vz * 65536.0f + static_cast<float>(vla) * s));
      const float z = a.iz + zla * s;
      EXPECT_TRUE(zlc == z || (std::isnan(zlc) && std::isnan(z)));
    }
    if (setupright(&a, &b) != 0) {
      EXPECT_EQ(xrc, round_to_int(a.sx * 65536.0f + static_cast<float>(xra) * s));
    }
  }
}

} // namespace
} // namespace raster_test
