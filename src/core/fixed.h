// Float-to-integer conversion and 32-bit fixed-point arithmetic, the one set of
// helpers every part of the engine uses.
//
// The engine rounds to the nearest integer, ties to even, as the x86 FPU does
// under its default rounding mode. A NaN or a value whose rounded result does
// not fit in 32 bits gives INT32_MIN, the x86 "integer indefinite" that the
// original conversion produced, instead of undefined behaviour. Fixed-point
// sums and products wrap around as 32-bit registers do.
#pragma once

#include <cmath>
#include <cstdint>
// x86's own conversions (cvtsd2si, cvtss2si, cvttss2si). The browser's SIMD
// build has SSE2's vector intrinsics through emscripten's headers, but those
// emulate the conversions with library calls and checks of their results;
// there the plain forms, whose nearbyint is one f64.nearest instruction, are
// faster and give the same integers.
#if defined(__SSE2__) && !defined(__EMSCRIPTEN__)
#define SNOWFALL_X86_CONVERSIONS
#include <emmintrin.h>
#endif

// Nearest integer, ties to even; NaN or out of the int32 range: INT32_MIN.
inline int32_t round_to_int(double x) {
#if defined(SNOWFALL_X86_CONVERSIONS)
  // cvtsd2si is this function in one instruction: it rounds by the current
  // mode (nearest, ties to even: the program never changes it) and gives
  // 0x80000000 for NaN and for every rounded result outside the int32 range.
  // std::nearbyint is a library call on baseline x86-64, and the filler
  // converts several times per 16 pixels.
  return _mm_cvtsd_si32(_mm_set_sd(x));
#else
  const double r = std::nearbyint(x);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return INT32_MIN;
  return static_cast<int32_t>(r);
#endif
}
// A float converts exactly to double, so rounding it directly (cvtss2si) gives
// the same integer, and the same INT32_MIN, as rounding the double.
inline int32_t round_to_int(float x) {
#if defined(SNOWFALL_X86_CONVERSIONS)
  return _mm_cvtss_si32(_mm_set_ss(x));
#else
  return round_to_int(static_cast<double>(x));
#endif
}

// Ceiling as an integer; NaN or out of range: INT32_MIN.
// The ceiling is taken inline: std::ceil is a library call on baseline
// x86-64, and the edge set-up takes four per triangle. Below 2^52 in
// magnitude a double truncates exactly into an int64 and back, and one more
// than the truncation is the ceiling when the truncation lies below x; larger
// values, infinities and NaN are left to round_to_int, which gives INT32_MIN
// for all of them, as it does for the ceiling of each.
inline int32_t ceil_to_int_plain(float x) {
  const double d = static_cast<double>(x);
  if (!(std::fabs(d) < 4503599627370496.0)) return round_to_int(d);
  auto t = static_cast<int64_t>(d);
  if (static_cast<double>(t) < d) ++t;
  return round_to_int(static_cast<double>(t));
}

#if defined(SNOWFALL_X86_CONVERSIONS)
// The same in 32 bits: cvttss2si truncates every float of the int32 range
// exactly and gives INT32_MIN for NaN and everything outside it (as the
// ceiling is then outside too, or is -2^31 itself). The truncation converts
// back to float exactly (a float of 2^24 or more is a whole number, its own
// truncation), and only a float below 2^23 in magnitude can lie above its
// truncation, so one more never leaves the range; INT32_MIN is kept as it is.
inline int32_t ceil_to_int_sse2(float x) {
  int32_t t = _mm_cvttss_si32(_mm_set_ss(x));
  if (t != INT32_MIN && static_cast<float>(t) < x) ++t;
  return t;
}
inline int32_t ceil_to_int(float x) { return ceil_to_int_sse2(x); }
#else
inline int32_t ceil_to_int(float x) { return ceil_to_int_plain(x); }
#endif

// Two's-complement 32-bit arithmetic without signed overflow.
inline int32_t wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrap_sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t wrap_mul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// Product of two 16.16 numbers: taken in 64 bits, shifted right 16 with the
// sign kept, the low 32 bits kept.
inline int32_t mul_shift16(int32_t a, int32_t b) {
  const int64_t product = static_cast<int64_t>(a) * static_cast<int64_t>(b);
  return static_cast<int32_t>(static_cast<uint64_t>(product >> 16));
}
