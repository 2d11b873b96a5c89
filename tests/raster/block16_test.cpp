// The span filler's block kernels: the SIMD depth test and texel writes give
// the same masks, depths and pixels as their scalar twins on the same inputs,
// for every block length, and leave the entries past the block as they were.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "raster/block16.h"
#include "raster_support.h"

namespace raster_test {
namespace {

#if defined(__SSE2__)

// Depths that cross the buffer's values and the unsigned 16-bit range's ends:
// a start anywhere in 32 bits, steps of both signs from tiny to wrapping.
struct DepthInputs {
  std::array<uint16_t, 16> z;
  int32_t ds, dstep;
};

DepthInputs random_depths(SplitMix &rng) {
  DepthInputs in{};
  const uint64_t kind = rng.next() % 4;
  for (uint16_t &v : in.z)
    v = kind == 0 ? static_cast<uint16_t>(rng.next()) : static_cast<uint16_t>(rng.next() % 600);
  in.ds = kind == 0 ? static_cast<int32_t>(rng.next())
                    : static_cast<int32_t>(rng.next() % (600u << 16));
  const int32_t steps[] = {
      0, 1, -1, 0x10000, -0x10000, 0x7FFFFFFF, static_cast<int32_t>(rng.next())};
  in.dstep =
      kind == 3 ? steps[rng.next() % 7] : static_cast<int32_t>(rng.next() % 0x40000) - 0x20000;
  return in;
}

TEST(BlockKernels, SimdDepthTestMatchesScalarForEveryLength) {
  SplitMix rng{19};
  for (int trial = 0; trial < 40000; ++trial) {
    const DepthInputs in = random_depths(rng);
    const int n = 1 + static_cast<int>(rng.next() % 16);
    auto scalar = in.z, simd = in.z;
    const uint32_t scalar_mask = block16::depth_test_scalar(scalar.data(), n, in.ds, in.dstep);
    const uint32_t simd_mask = block16::depth_test_sse2(simd.data(), n, in.ds, in.dstep);
    ASSERT_EQ(simd_mask, scalar_mask) << "trial " << trial << " n " << n;
    ASSERT_EQ(simd, scalar) << "trial " << trial << " n " << n;
    ASSERT_EQ(scalar_mask >> n, 0u);
  }
}

TEST(BlockKernels, DepthTestTakesOnlyNearerPixels) {
  // An independent check of the rule on a hand-made block of 12 pixels:
  // depth 10 + i against a buffer of 15 everywhere except pixel 2 (5) and
  // pixel 7 (18). Pixels 0, 1, 3, 4 (10..14 < 15) and 7 (17 < 18) pass;
  // pixel 2 is farther and pixel 5 equal; pixels 12 on are not in the block.
  std::array<uint16_t, 16> z;
  z.fill(15);
  z[2] = 5;
  z[7] = 18;
  const std::array<uint16_t, 16> before = z;
  for (auto test : {block16::depth_test_scalar, block16::depth_test_sse2}) {
    z = before;
    const uint32_t mask = test(z.data(), 12, 10 << 16, 1 << 16);
    EXPECT_EQ(mask, 0b0000'0000'1001'1011u);
    for (int i = 0; i < 16; ++i)
      EXPECT_EQ(z[i], mask & (1u << i) ? 10 + i : before[i]) << "pixel " << i;
  }
}

TEST(BlockKernels, SimdTexelWritesMatchScalarForEveryMask) {
  std::vector<uint8_t> texture(kTextureBytes);
  for (size_t i = 0; i < texture.size(); ++i)
    texture[i] = static_cast<uint8_t>(i * 7 + (i >> 8) * 13);
  SplitMix rng{23};
  for (int trial = 0; trial < 40000; ++trial) {
    // Coordinates near the carry between the halves as often as anywhere.
    block16::TexelWalk walk{static_cast<uint32_t>(rng.next()), static_cast<uint32_t>(rng.next()),
                            trial % 2 ? static_cast<uint32_t>(rng.next())
                                      : 0xFFFF0000u + static_cast<uint32_t>(rng.next() % 3),
                            static_cast<uint32_t>(rng.next())};
    // A sum of all ones (a coordinate and a step that complement each other)
    // and the two zeros, where a carried-around add has two representations.
    if (trial % 5 == 0) walk.rv = ~walk.sv;
    if (trial % 7 == 0) walk.ru = ~walk.su;
    if (trial % 11 == 0) walk.rv = trial % 22 ? 0u : 0xFFFFFFFFu;
    const int n = 1 + static_cast<int>(rng.next() % 16);
    const uint32_t every = (1u << n) - 1; // every pixel of the block, a quarter of the time
    const uint32_t mask = trial % 4 == 0 ? every : static_cast<uint32_t>(rng.next()) & every;
    std::array<uint8_t, 16> scalar, simd;
    for (uint8_t &p : scalar)
      p = static_cast<uint8_t>(rng.next());
    simd = scalar;
    block16::write_texels_scalar(scalar.data(), mask, walk, texture.data());
    block16::write_texels_sse2(simd.data(), mask, walk, texture.data());
    ASSERT_EQ(simd, scalar) << "trial " << trial << " mask " << mask;
  }
}

#endif

} // namespace
} // namespace raster_test
