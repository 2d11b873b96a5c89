// The span filler's block kernels: the SIMD depth test and texel writes give
// the same masks, depths and pixels as their scalar twins on the same inputs,
// for every block length, and leave the entries past the block as they were;
// both forms step texel coordinates as plain carried-around sums do.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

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

// ---- absolute values, for both forms ---------------------------------------
//
// The tests above hold the SIMD forms to their scalar twins; these hold both
// to values worked out without the kernels, so a fault the two forms share
// shows too.

// A rotated step as plain arithmetic: the 33-bit sum, its carry added back
// into the lowest bit (addition modulo 2^32 - 1).
uint32_t carried_around_sum(uint32_t r, uint32_t step) {
  const uint64_t sum = uint64_t{r} + step;
  return static_cast<uint32_t>(sum) + static_cast<uint32_t>(sum >> 32);
}

TEST(BlockKernels, RotatedStepAddsTheCarryBackIntoTheLowestBit) {
  const struct {
    uint32_t r, step, expected;
  } cases[] = {
      {0x12345678u, 0u, 0x12345678u}, // no step: no carry, whatever r is
      {0u, 0u, 0u},
      {0xFFFFFFFFu, 0u, 0xFFFFFFFFu},
      {0xFFFF0000u, 0x00010000u, 1u},          // fraction .FFFF + .0001: texel 0 to 1
      {0xFFFFFFFFu, 1u, 1u},                   // all ones and one
      {0x80000000u, 0x80000000u, 1u},          // the carry alone
      {5u, 0xFFFFFFFFu, 5u},                   // adding all ones gives r back
      {0u, 0xFFFFFFFFu, 0xFFFFFFFFu},          // but from zero, no carry
      {0x8000FFFFu, 0x80000001u, 0x00010001u}, // both halves carry
  };
  for (const auto &c : cases) {
    EXPECT_EQ(block16::step_rotated(c.r, c.step), c.expected)
        << std::hex << "r " << c.r << " step " << c.step;
    EXPECT_EQ(carried_around_sum(c.r, c.step), c.expected) << "the model itself";
  }
  SplitMix rng{29};
  for (int trial = 0; trial < 100000; ++trial) {
    const auto r = static_cast<uint32_t>(rng.next());
    const uint32_t step = trial % 4 == 0 ? 0u : static_cast<uint32_t>(rng.next());
    ASSERT_EQ(block16::step_rotated(r, 0), r) << std::hex << "r " << r;
    ASSERT_EQ(block16::step_rotated(r, step), carried_around_sum(r, step))
        << std::hex << "r " << r << " step " << step;
  }
}

using WriteTexels = void (*)(uint8_t *, uint32_t, block16::TexelWalk, const uint8_t *);

const struct {
  const char *name;
  WriteTexels write;
} kTexelWriters[] = {
    {"scalar", block16::write_texels_scalar},
#if defined(__SSE2__)
    {"sse2", block16::write_texels_sse2},
#endif
};

// Texel (u, v) is u + 3v: a step of one texel in u, in v or in both always
// shows another value.
std::vector<uint8_t> distinct_neighbours_texture() {
  std::vector<uint8_t> texture(kTextureBytes);
  for (int v = 0; v < 256; ++v)
    for (int u = 0; u < 256; ++u)
      texture[v * 256 + u] = static_cast<uint8_t>(u + 3 * v);
  return texture;
}

TEST(BlockKernels, ZeroStepsWriteTheStartingTexelToEveryPixel) {
  const std::vector<uint8_t> texture = distinct_neighbours_texture();
  SplitMix rng{31};
  for (const auto &form : kTexelWriters) {
    SCOPED_TRACE(form.name);
    // Each form stops at its first wrong pixel, and each is tried.
    [&] {
      for (int trial = 0; trial < 1000; ++trial) {
        const block16::TexelWalk walk{static_cast<uint32_t>(rng.next()),
                                      static_cast<uint32_t>(rng.next()), 0u, 0u};
        std::array<uint8_t, 16> block{};
        form.write(block.data(), block16::kAllPixels, walk, texture.data());
        const uint8_t expected = texture[(walk.rv & 255u) << 8 | (walk.ru & 255u)];
        for (int i = 0; i < 16; ++i)
          ASSERT_EQ(block[i], expected) << "trial " << trial << " pixel " << i;
      }
    }();
  }
}

// Pixel i shows the texel reached after i steps of plain carried-around sums.
TEST(BlockKernels, TexelWritesFollowTheCarriedAroundSums) {
  const std::vector<uint8_t> texture = distinct_neighbours_texture();
  SplitMix rng{37};
  const auto any = [&] { return static_cast<uint32_t>(rng.next()); };
  // Steps of zero, of all ones and of less than a texel as often as any.
  const auto step = [&] {
    const uint32_t kinds[] = {0u, 0xFFFFFFFFu, any() & 0xFFFF0000u, any()};
    return kinds[rng.next() % 4];
  };
  for (const auto &form : kTexelWriters) {
    SCOPED_TRACE(form.name);
    [&] {
      for (int trial = 0; trial < 20000; ++trial) {
        const block16::TexelWalk walk{any(), any(), step(), step()};
        std::array<uint8_t, 16> block{};
        form.write(block.data(), block16::kAllPixels, walk, texture.data());
        uint32_t ru = walk.ru, rv = walk.rv;
        for (int i = 0; i < 16; ++i) {
          ASSERT_EQ(block[i], texture[(rv & 255u) << 8 | (ru & 255u)])
              << "trial " << trial << " pixel " << i;
          ru = carried_around_sum(ru, walk.su);
          rv = carried_around_sum(rv, walk.sv);
        }
      }
    }();
  }
}

} // namespace
} // namespace raster_test
