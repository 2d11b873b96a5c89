#include "show/smooth.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "raster/raster.h"

namespace {

struct Rows {
  int first, end; // rows first .. end - 1
  int shift;      // log2 of the shading-table entries per depth
};

Rows rows_of(SmoothVariant variant, int height) {
  if (variant == SmoothVariant::full_frame) return {1, height - 1, 8};
  return {25, height - 24, 9}; // maxy = height - 1: rows 25 to maxy - 24
}

} // namespace

bool smooth_pass(SmoothVariant variant, std::span<uint8_t> dst, std::span<const uint8_t> src,
                 std::span<const uint16_t> depth, std::span<const uint8_t> intensity, int width,
                 int height) {
  if (width < 2 || height < 2) return false;
  const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (dst.size() < pixels || src.size() < pixels || depth.size() < pixels ||
      intensity.size() < static_cast<std::size_t>(kIntensityBytes))
    return false;
  const Rows rows = rows_of(variant, height);
  if (rows.first >= rows.end) return false;

  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t begin = static_cast<std::size_t>(rows.first) * w;
  const std::size_t end = static_cast<std::size_t>(rows.end) * w;
  const uint8_t *s = src.data();
  uint8_t *out = dst.data();
  // With overlapping frames a write may feed a later read, which only the
  // plain pixel-by-pixel order reproduces. The SIMD form's reads end at
  // src[end], which lies before the last row for both variants.
#if defined(__SSE2__)
  if (out + pixels <= s || s + pixels <= out) {
    smooth_pixels_sse2(out, s, depth.data(), intensity.data(), w, begin, end, rows.shift);
    return true;
  }
#endif
  smooth_pixels_scalar(out, s, depth.data(), intensity.data(), w, begin, end, rows.shift);
  return true;
}

void smooth_pixels_scalar(uint8_t *dst, const uint8_t *src, const uint16_t *depth,
                          const uint8_t *intensity, std::size_t width, std::size_t begin,
                          std::size_t end, int shift) {
  for (std::size_t i = begin; i < end; ++i) {
    const unsigned a = (src[i - 1] + src[i + 1]) / 2u;
    const unsigned b = (src[i - width] + src[i]) / 2u;
    const unsigned v = (a + b) / 2u;
    const std::size_t d = std::min(depth[i], kEmptyDepth);
    dst[i] = intensity[(d << shift) + v];
  }
}

#if defined(__SSE2__)
namespace {

// (x + y) / 2 rounded down in each byte: pavgb rounds up, so take off the
// half that an odd sum added.
inline __m128i average_down(__m128i x, __m128i y) {
  return _mm_sub_epi8(_mm_avg_epu8(x, y), _mm_and_si128(_mm_xor_si128(x, y), _mm_set1_epi8(1)));
}

// The table entries of eight pixels: depth (at most kEmptyDepth) << shift
// plus the average, as 32-bit offsets, written to `at`.
inline void table_offsets(uint32_t *at, __m128i depth, __m128i average, __m128i shift,
                          __m128i back_shift) {
  const __m128i d = _mm_sub_epi16(depth, _mm_subs_epu16(depth, _mm_set1_epi16(kEmptyDepth)));
  const __m128i low = _mm_or_si128(_mm_sll_epi16(d, shift), average);
  const __m128i high = _mm_srl_epi16(d, back_shift);
  _mm_store_si128(reinterpret_cast<__m128i *>(at), _mm_unpacklo_epi16(low, high));
  _mm_store_si128(reinterpret_cast<__m128i *>(at + 4), _mm_unpackhi_epi16(low, high));
}

// dst[j] = table[at[j]] for the 16 pixels, packed into two little-endian
// words and stored whole (the SSE2 builds, x86-64 and WebAssembly, are
// little-endian).
inline void gather16(uint8_t *dst, const uint32_t *at, const uint8_t *table) {
  uint64_t low = 0, high = 0;
#pragma GCC unroll 8
  for (int j = 0; j < 8; ++j) {
    low |= static_cast<uint64_t>(table[at[j]]) << (8 * j);
    high |= static_cast<uint64_t>(table[at[j + 8]]) << (8 * j);
  }
  std::memcpy(dst, &low, sizeof low);
  std::memcpy(dst + 8, &high, sizeof high);
}

} // namespace

void smooth_pixels_sse2(uint8_t *dst, const uint8_t *src, const uint16_t *depth,
                        const uint8_t *intensity, std::size_t width, std::size_t begin,
                        std::size_t end, int shift) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i by = _mm_cvtsi32_si128(shift), back_by = _mm_cvtsi32_si128(16 - shift);
  std::size_t i = begin;
  for (; i + 16 <= end; i += 16) {
    const auto load = [](const void *p) {
      return _mm_loadu_si128(static_cast<const __m128i *>(p));
    };
    const __m128i v = average_down(average_down(load(src + i - 1), load(src + i + 1)),
                                   average_down(load(src + i - width), load(src + i)));
    alignas(16) uint32_t at[16];
    table_offsets(at, load(depth + i), _mm_unpacklo_epi8(v, zero), by, back_by);
    table_offsets(at + 8, load(depth + i + 8), _mm_unpackhi_epi8(v, zero), by, back_by);
    gather16(dst + i, at, intensity);
  }
  smooth_pixels_scalar(dst, src, depth, intensity, width, i, end, shift);
}
#endif
