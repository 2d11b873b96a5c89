// The span filler's two kernels for a block of up to 16 pixels that lies
// wholly within the window: the depth test and the texel writes. Each comes as a
// plain scalar form and a SIMD form that gives the same results for every
// input; the filler calls the names without a suffix, which are the SIMD
// forms where the build has SSE2 (x86-64, or the browser build's SIMD) and
// the scalar forms elsewhere. Only the rasterizer, its tests and its benchmarks include
// this.
//
// Pixel i of a block has bit i of a mask. A block has n pixels, 1 to 16; the
// SIMD forms read and write all 16 entries from the block's start, writing
// back unchanged the ones from n on, so the caller hands them a block whose
// 16 entries lie within one row of the frame.
#pragma once

#include <bit>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace block16 {

inline constexpr uint32_t kAllPixels = 0xFFFFu;

// ---- depth test -----------------------------------------------------------
//
// The 16.16 depth starts at ds for pixel 0 and steps by dstep (wrapping as
// 32-bit registers do); pixel i < n passes when the integer part of its depth
// is below z[i], which then takes it. Returns the mask of the pixels that
// passed.

inline uint32_t depth_test_scalar(uint16_t *z, int n, int32_t ds, int32_t dstep) {
  uint32_t mask = 0;
  auto d = static_cast<uint32_t>(ds);
  for (int i = 0; i < n; ++i, d += static_cast<uint32_t>(dstep)) {
    const auto depth = static_cast<uint16_t>(d >> 16);
    if (depth < z[i]) {
      mask |= 1u << i;
      z[i] = depth;
    }
  }
  return mask;
}

#if defined(__SSE2__)
inline uint32_t depth_test_sse2(uint16_t *z, int n, int32_t ds, int32_t dstep) {
  const auto s = static_cast<uint32_t>(ds), k = static_cast<uint32_t>(dstep);
  __m128i d0 = _mm_set_epi32(static_cast<int>(s + 3 * k), static_cast<int>(s + 2 * k),
                             static_cast<int>(s + k), static_cast<int>(s));
  const __m128i k4 = _mm_set1_epi32(static_cast<int>(4 * k));
  const __m128i d1 = _mm_add_epi32(d0, k4), d2 = _mm_add_epi32(d1, k4), d3 = _mm_add_epi32(d2, k4);
  // The arithmetic shift keeps the integer part's 16 bits as a signed value,
  // which the signed pack passes through unchanged.
  const __m128i lo = _mm_packs_epi32(_mm_srai_epi32(d0, 16), _mm_srai_epi32(d1, 16));
  const __m128i hi = _mm_packs_epi32(_mm_srai_epi32(d2, 16), _mm_srai_epi32(d3, 16));
  auto *zv = reinterpret_cast<__m128i *>(z);
  const __m128i z_lo = _mm_loadu_si128(zv), z_hi = _mm_loadu_si128(zv + 1);
  // Unsigned "below" as a signed compare with the top bits flipped.
  const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
  const __m128i count = _mm_set1_epi16(static_cast<short>(n));
  const __m128i in_lo = _mm_cmplt_epi16(_mm_set_epi16(7, 6, 5, 4, 3, 2, 1, 0), count);
  const __m128i in_hi = _mm_cmplt_epi16(_mm_set_epi16(15, 14, 13, 12, 11, 10, 9, 8), count);
  const __m128i pass_lo =
      _mm_and_si128(in_lo, _mm_cmplt_epi16(_mm_xor_si128(lo, flip), _mm_xor_si128(z_lo, flip)));
  const __m128i pass_hi =
      _mm_and_si128(in_hi, _mm_cmplt_epi16(_mm_xor_si128(hi, flip), _mm_xor_si128(z_hi, flip)));
  _mm_storeu_si128(zv, _mm_or_si128(_mm_and_si128(pass_lo, lo), _mm_andnot_si128(pass_lo, z_lo)));
  _mm_storeu_si128(zv + 1,
                   _mm_or_si128(_mm_and_si128(pass_hi, hi), _mm_andnot_si128(pass_hi, z_hi)));
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(pass_lo, pass_hi)));
}
#endif

// ---- texel writes -----------------------------------------------------------
//
// Texel coordinates are held rotated: the integer part in the low 16 bits,
// the fraction in the high 16 bits, so that the low bytes index the 256 x 256
// texture directly. A step adds the rotated step and the carry out of the
// 32-bit sum back into the lowest bit (the original's add/adc pair), which is
// one fraction unit off plain 16.16 addition whenever the integer halves
// carry.

inline uint32_t rotate16(int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  return (u << 16) | (u >> 16);
}
inline uint32_t step_rotated(uint32_t r, uint32_t step) {
  const uint32_t sum = r + step;
  return sum + (sum < r ? 1u : 0u);
}
inline uint8_t texel(const uint8_t *tex, uint32_t ru, uint32_t rv) {
  return tex[((rv & 255u) << 8) | (ru & 255u)];
}

// Where the texture coordinates start (rotated) and how they step.
struct TexelWalk {
  uint32_t ru, rv, su, sv;
};

// Writes dst[i] = the texel at step i for every pixel i in mask.
inline void write_texels_scalar(uint8_t *dst, uint32_t mask, TexelWalk w, const uint8_t *tex) {
  for (int i = 0; mask != 0; ++i) {
    if (mask & (1u << i)) {
      dst[i] = texel(tex, w.ru, w.rv);
      mask &= ~(1u << i);
    }
    w.ru = step_rotated(w.ru, w.su);
    w.rv = step_rotated(w.rv, w.sv);
  }
}

#if defined(__SSE2__)
// The texels up to the last pixel of the mask are read without a branch,
// then written in one store, blended with the old pixels where the mask is
// not full.
inline void write_texels_sse2(uint8_t *dst, uint32_t mask, TexelWalk w, const uint8_t *tex) {
  if (mask == 0) return;
  alignas(16) uint8_t t[16];
  const int used = 32 - __builtin_clz(mask);
  // v is stepped rotated 8 bits further, so that its texel row is already in
  // place in bits 8..15. Adding with the carry wrapped around commutes with
  // rotation (it is addition modulo 2^32 - 1, and rotation multiplies by a
  // power of 2; the two zeros, 0 and all ones, each rotate to themselves),
  // so every step gives the same bits, rotated.
  const uint32_t sv8 = std::rotl(w.sv, 8);
  uint32_t rv8 = std::rotl(w.rv, 8);
  for (int i = 0; i < used; ++i) {
    t[i] = tex[(rv8 & 0xFF00u) | (w.ru & 255u)];
    w.ru = step_rotated(w.ru, w.su);
    rv8 = step_rotated(rv8, sv8);
  }
  const __m128i texels = _mm_load_si128(reinterpret_cast<const __m128i *>(t));
  auto *d = reinterpret_cast<__m128i *>(dst);
  if (mask == kAllPixels) {
    _mm_storeu_si128(d, texels);
    return;
  }
  // Byte i of `keep` is all ones when bit i of the mask is set.
  const __m128i bits = _mm_set_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
  const __m128i spread = _mm_unpacklo_epi64(_mm_set1_epi8(static_cast<char>(mask & 255u)),
                                            _mm_set1_epi8(static_cast<char>((mask >> 8) & 255u)));
  const __m128i take = _mm_cmpeq_epi8(_mm_and_si128(spread, bits), bits);
  const __m128i old = _mm_loadu_si128(d);
  _mm_storeu_si128(d, _mm_or_si128(_mm_and_si128(take, texels), _mm_andnot_si128(take, old)));
}
#endif

#if defined(__SSE2__)
inline uint32_t depth_test(uint16_t *z, int n, int32_t ds, int32_t dstep) {
  return depth_test_sse2(z, n, ds, dstep);
}
inline void write_texels(uint8_t *dst, uint32_t mask, TexelWalk w, const uint8_t *tex) {
  write_texels_sse2(dst, mask, w, tex);
}
#else
inline uint32_t depth_test(uint16_t *z, int n, int32_t ds, int32_t dstep) {
  return depth_test_scalar(z, n, ds, dstep);
}
inline void write_texels(uint8_t *dst, uint32_t mask, TexelWalk w, const uint8_t *tex) {
  write_texels_scalar(dst, mask, w, tex);
}
#endif

} // namespace block16
