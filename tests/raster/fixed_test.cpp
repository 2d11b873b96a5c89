// The engine's float-to-integer conversion and 32-bit fixed-point helpers:
// ties to even, INT32_MIN for NaN and out-of-range values (the x86 "integer
// indefinite"), and wrapping sums and products.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/fixed.h"

namespace {

TEST(FloatToInt, RoundsToNearestEvenAndMarksWhatDoesNotFit) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float in;
    int32_t out;
  } cases[] = {
      {0.5f, 0},
      {1.5f, 2},
      {2.5f, 2},
      {-0.5f, 0},
      {-1.5f, -2},
      {-2.5f, -2},
      {0.49999997f, 0},
      {1e-30f, 0},
      {65535.5f, 65536},
      {-65536.7f, -65537},
      {2147483520.0f, 2147483520},
      {2147483648.0f, INT32_MIN},
      {-2147483648.0f, INT32_MIN},
      {-2147483904.0f, INT32_MIN},
      {3e9f, INT32_MIN},
      {-3e9f, INT32_MIN},
      {inf, INT32_MIN},
      {-inf, INT32_MIN},
      {nan, INT32_MIN},
  };
  for (const Case &c : cases)
    EXPECT_EQ(round_to_int(c.in), c.out) << c.in;
  // Doubles: the edges of the range exactly.
  EXPECT_EQ(round_to_int(2147483647.0), INT32_MAX);
  EXPECT_EQ(round_to_int(2147483647.4), INT32_MAX);
  EXPECT_EQ(round_to_int(2147483647.5), INT32_MIN);  // rounds to 2^31
  EXPECT_EQ(round_to_int(-2147483648.5), INT32_MIN); // rounds to -2^31, which fits
  EXPECT_EQ(round_to_int(-2147483649.0), INT32_MIN);
}

TEST(FloatToInt, CeilingAsAnInteger) {
  struct Case {
    float in;
    int32_t out;
  } cases[] = {{1.0f, 1},
               {1.0001f, 2},
               {-0.5f, 0},
               {-1.0f, -1},
               {199.99f, 200},
               {0.0f, 0},
               {std::nanf(""), INT32_MIN},
               {1e10f, INT32_MIN}};
  for (const Case &c : cases)
    EXPECT_EQ(ceil_to_int(c.in), c.out) << c.in;
}

#if defined(SNOWFALL_X86_CONVERSIONS)
// The 32-bit ceiling gives what the exact double-based one gives: every
// float from -2^25 to 2^25 in steps that land on and between whole numbers,
// the edges of the int32 range, infinities, NaN and random bit patterns.
TEST(FloatToInt, CeilingFormsAgree) {
  std::vector<float> xs = {
      0.0f,          -0.0f,        0.5f,          -0.5f,         8388607.5f,     -8388607.5f,
      16777216.0f,   -16777216.0f, 2147483520.0f, 2147483648.0f, -2147483648.0f, -2147483904.0f,
      3.0e9f,        -3.0e9f,      1e30f,         -1e30f,        INFINITY,       -INFINITY,
      std::nanf(""), 1e-40f,       -1e-40f};
  for (float x = -33554432.0f; x <= 33554432.0f; x += 1234.375f)
    xs.push_back(x);
  uint32_t bits = 12345;
  for (int i = 0; i < 200000; ++i) {
    bits = bits * 1664525u + 1013904223u;
    float x;
    std::memcpy(&x, &bits, sizeof x);
    xs.push_back(x);
  }
  for (const float x : xs)
    ASSERT_EQ(ceil_to_int_sse2(x), ceil_to_int_plain(x)) << x;
}
#endif

TEST(FixedPoint, SumsAndProductsWrapAsRegistersDo) {
  EXPECT_EQ(wrap_add(INT32_MAX, 1), INT32_MIN);
  EXPECT_EQ(wrap_sub(INT32_MIN, 1), INT32_MAX);
  EXPECT_EQ(wrap_mul(65536, 65536), 0);
  EXPECT_EQ(wrap_mul(16, INT32_MIN + 5), 80);
  // 16.16 products: 1.5 * 2.25 = 3.375; signs and the arithmetic shift.
  EXPECT_EQ(mul_shift16(98304, 147456), 221184);
  EXPECT_EQ(mul_shift16(-98304, 147456), -221184);
  EXPECT_EQ(mul_shift16(-1, 1), -1); // shifted with the sign kept: rounds down
  // Only the low 32 bits of the shifted product are kept.
  EXPECT_EQ(mul_shift16(1 << 30, 1 << 18), 0);     // 2^48 >> 16 = 2^32: wraps to 0
  EXPECT_EQ(mul_shift16(INT32_MIN, INT32_MIN), 0); // 2^62 >> 16 = 2^46
}

} // namespace
