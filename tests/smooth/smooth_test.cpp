// The depth-shaded smoothing pass on the show's 320 x 200 frame: uniform
// areas, empty pixels, the neighbours it averages (across row ends too), the
// rows each variant leaves alone, and depths the renderer never writes; then
// every pixel against the pass's rule, in place and on odd frame sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "show/smooth.h"

namespace {

constexpr int kW = 320, kH = 200;

class Smoothing : public testing::Test {
protected:
  std::vector<uint8_t> src = std::vector<uint8_t>(kW * kH, 255);
  std::vector<uint8_t> dst = std::vector<uint8_t>(kW * kH, 99);
  std::vector<uint16_t> depth = std::vector<uint16_t>(kW * kH, 511);
  std::vector<uint8_t> intensity = std::vector<uint8_t>(kIntensityBytes);

  // A table whose entries differ in both the depth row and the colour: for
  // the letterbox stride, entry d * 512 + v holds (d * 7 + v * 3) mod 256.
  void SetUp() override {
    for (int i = 0; i < kIntensityBytes; ++i)
      intensity[i] = static_cast<uint8_t>((i / 512) * 7 + (i % 512) * 3);
  }
  bool run(SmoothVariant variant) {
    return smooth_pass(variant, dst, src, depth, intensity, kW, kH);
  }
  uint8_t &at(std::vector<uint8_t> &buf, int x, int y) { return buf[y * kW + x]; }
};

TEST_F(Smoothing, UniformAreaMapsThroughItsDepthRow) {
  struct Case {
    SmoothVariant variant;
    int stride;
  } cases[] = {{SmoothVariant::letterbox, 512}, {SmoothVariant::full_frame, 256}};
  for (const Case &c : cases) {
    std::fill(src.begin(), src.end(), uint8_t{40});
    std::fill(depth.begin(), depth.end(), uint16_t{100});
    ASSERT_TRUE(run(c.variant));
    EXPECT_EQ(at(dst, 160, 100), intensity[100 * c.stride + 40]);
    // Nothing drawn: depth 511, colour 255.
    std::fill(src.begin(), src.end(), uint8_t{255});
    std::fill(depth.begin(), depth.end(), uint16_t{511});
    ASSERT_TRUE(run(c.variant));
    EXPECT_EQ(at(dst, 160, 100), intensity[511 * c.stride + 255]);
  }
}

TEST_F(Smoothing, AveragesLeftRightAboveAndItselfNotBelow) {
  std::fill(depth.begin(), depth.end(), uint16_t{0});
  std::fill(src.begin(), src.end(), uint8_t{0});
  // Around (100, 50): left 10, right 21, above 60, itself 7, below 200.
  at(src, 99, 50) = 10;
  at(src, 101, 50) = 21;
  at(src, 100, 49) = 60;
  at(src, 100, 50) = 7;
  at(src, 100, 51) = 200;
  ASSERT_TRUE(run(SmoothVariant::letterbox));
  // a = 31 / 2 = 15, b = 67 / 2 = 33, v = 48 / 2 = 24: remainders dropped.
  EXPECT_EQ(at(dst, 100, 50), intensity[24]);
  // A row's first pixel takes its left neighbour from the end of the row
  // above, its last pixel its right neighbour from the start of the next.
  at(src, 319, 59) = 100;
  at(src, 1, 60) = 0;
  at(src, 0, 59) = 0;
  at(src, 0, 60) = 0;
  ASSERT_TRUE(run(SmoothVariant::letterbox));
  EXPECT_EQ(at(dst, 0, 60), intensity[(50 + 0) / 2]); // a = 100 / 2, b = 0
  at(src, 0, 61) = 80;
  at(src, 318, 60) = 0;
  at(src, 319, 60) = 0;
  at(src, 319, 59) = 0;
  ASSERT_TRUE(run(SmoothVariant::letterbox));
  EXPECT_EQ(at(dst, 319, 60), intensity[(40 + 0) / 2]);
}

TEST_F(Smoothing, RowsOutsideTheVariantAreLeftAlone) {
  struct Case {
    SmoothVariant variant;
    int first, last; // rows written
  } cases[] = {{SmoothVariant::letterbox, 25, 175}, {SmoothVariant::full_frame, 1, 198}};
  for (const Case &c : cases) {
    std::fill(dst.begin(), dst.end(), uint8_t{99});
    std::fill(depth.begin(), depth.end(), uint16_t{3});
    std::fill(src.begin(), src.end(), uint8_t{1}); // maps to intensity[3 * S + 1], not 99
    ASSERT_TRUE(run(c.variant));
    for (int y = 0; y < kH; ++y) {
      const bool written = y >= c.first && y <= c.last;
      for (int x : {0, 159, 319})
        ASSERT_EQ(at(dst, x, y) != 99, written) << "row " << y << " column " << x;
    }
  }
}

TEST_F(Smoothing, DepthsBeyondTheEmptyDepthAndShortBuffersAreSafe) {
  std::fill(src.begin(), src.end(), uint8_t{255});
  std::fill(depth.begin(), depth.end(), uint16_t{65535});
  ASSERT_TRUE(run(SmoothVariant::letterbox));
  EXPECT_EQ(at(dst, 10, 100), intensity[511 * 512 + 255]);
  ASSERT_TRUE(run(SmoothVariant::full_frame));
  EXPECT_EQ(at(dst, 10, 100), intensity[511 * 256 + 255]);

  std::vector<uint8_t> small(kW * kH - 1);
  std::vector<uint8_t> short_table(kIntensityBytes - 1);
  EXPECT_FALSE(smooth_pass(SmoothVariant::letterbox, small, src, depth, intensity, kW, kH));
  EXPECT_FALSE(smooth_pass(SmoothVariant::letterbox, dst, small, depth, intensity, kW, kH));
  EXPECT_FALSE(smooth_pass(SmoothVariant::letterbox, dst, src, depth, short_table, kW, kH));
  EXPECT_FALSE(smooth_pass(SmoothVariant::letterbox, dst, src, depth, intensity, kW, 40));
}

// The pass in place and on frames whose rows do not split into groups of
// eight, every pixel against its rule written out here: the rows in
// increasing order, each pixel from the frame as it stands when its turn
// comes, so that in place a pixel's left and upper neighbours are already
// smoothed.
TEST(SmoothingRule, EveryPixelInPlaceAndOnOddSizes) {
  struct Case {
    const char *what;
    SmoothVariant variant;
    int width, height;
    bool in_place;
  };
  const Case cases[] = {
      {"13 x 6, full frame", SmoothVariant::full_frame, 13, 6, false},
      {"13 x 6, full frame, in place", SmoothVariant::full_frame, 13, 6, true},
      {"13 x 60, letterbox", SmoothVariant::letterbox, 13, 60, false},
      {"320 x 200, letterbox", SmoothVariant::letterbox, 320, 200, false},
      {"320 x 200, letterbox, in place", SmoothVariant::letterbox, 320, 200, true},
      {"320 x 200, full frame, in place", SmoothVariant::full_frame, 320, 200, true},
  };
  uint32_t state = 12345;
  auto next = [&state] { return (state = state * 1103515245u + 12345u) >> 8; };
  std::vector<uint8_t> intensity(kIntensityBytes);
  for (uint8_t &e : intensity)
    e = static_cast<uint8_t>(next());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int w = c.width, n = c.width * c.height;
    std::vector<uint8_t> src(n), dst(n);
    std::vector<uint16_t> depth(n);
    for (int i = 0; i < n; ++i) {
      src[i] = static_cast<uint8_t>(next());
      dst[i] = static_cast<uint8_t>(next());
      depth[i] = static_cast<uint16_t>(next() % 700); // some beyond 511
    }
    const bool letterbox = c.variant == SmoothVariant::letterbox;
    const int first = letterbox ? 25 : 1, last = letterbox ? c.height - 25 : c.height - 2;
    const int stride = letterbox ? 512 : 256;

    std::vector<uint8_t> want = c.in_place ? src : dst;
    const std::vector<uint8_t> &read = c.in_place ? want : src;
    for (int i = first * w; i < (last + 1) * w; ++i) {
      const int a = (read[i - 1] + read[i + 1]) / 2;
      const int b = (read[i - w] + read[i]) / 2;
      want[i] = intensity[std::min<int>(depth[i], 511) * stride + (a + b) / 2];
    }

    std::vector<uint8_t> &out = c.in_place ? src : dst;
    ASSERT_TRUE(smooth_pass(c.variant, out, src, depth, intensity, c.width, c.height));
    int wrong = 0, first_wrong = -1;
    for (int i = 0; i < n; ++i)
      if (out[i] != want[i] && wrong++ == 0) first_wrong = i;
    EXPECT_EQ(wrong, 0) << "first at " << first_wrong % w << "," << first_wrong / w;
  }
}

#if defined(__SSE2__)
TEST_F(Smoothing, SimdFormGivesThePlainFormsPixels) {
  // Random pixels and depths over the whole 16-bit range, both shading
  // strides, and ranges that do and do not end on a multiple of 16.
  uint64_t state = 0x5EED;
  const auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  };
  for (uint8_t &p : src)
    p = static_cast<uint8_t>(next());
  for (uint16_t &d : depth)
    d = static_cast<uint16_t>(next() % 4 == 0 ? next() : next() % 600);
  struct Range {
    int shift;
    std::size_t begin, end;
  };
  for (const Range r : {Range{9, 25 * kW, 176 * kW}, Range{8, kW, 199 * kW},
                        Range{9, kW + 3, 2 * kW + 40}, Range{8, 5 * kW + 7, 5 * kW + 22}}) {
    std::vector<uint8_t> plain(kW * kH, 7), simd(kW * kH, 7);
    smooth_pixels_scalar(plain.data(), src.data(), depth.data(), intensity.data(), kW, r.begin,
                         r.end, r.shift);
    smooth_pixels_sse2(simd.data(), src.data(), depth.data(), intensity.data(), kW, r.begin, r.end,
                       r.shift);
    ASSERT_EQ(simd, plain) << "shift " << r.shift << " from " << r.begin << " to " << r.end;
  }
}
#endif

} // namespace
