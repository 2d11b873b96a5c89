// The depth-shaded smoothing pass every frame of the show goes through: each
// pixel becomes a soft average of itself and three neighbours, mapped through
// the shading table row chosen by its depth, so the picture blurs slightly and
// fades with distance. It reads the frame and the depth buffer and writes the
// other frame; the caller then swaps the two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

enum class SmoothVariant {
  full_frame, // picture stage: rows 1 to height - 2, shading rows of 256
  letterbox,  // scene stage: rows 25 to height - 25, shading rows of 512
};

// The shading table: the pixels of "paletti8.gif" as the decoder writes them.
inline constexpr int kIntensityBytes = 263184;

// For every pixel i of the variant's rows, in increasing order (rows laid end
// to end, so a row's first pixel takes its left neighbour from the row above):
//   a = (src[i - 1] + src[i + 1]) / 2, b = (src[i - width] + src[i]) / 2,
//   dst[i] = intensity[depth[i] * S + (a + b) / 2].
// Pixels outside those rows are not written. Depths above 511 (the empty
// depth, which the renderer never exceeds) count as 511, so the table is never
// read past its end. Returns false, writing nothing, when a buffer is smaller
// than width x height (or the table than kIntensityBytes) or the frame has
// too few rows for the variant.
bool smooth_pass(SmoothVariant variant, std::span<uint8_t> dst, std::span<const uint8_t> src,
                 std::span<const uint16_t> depth, std::span<const uint8_t> intensity, int width,
                 int height);

// The per-pixel work of smooth_pass over pixels [begin, end) of frames that
// do not overlap, with `shift` 8 or 9 (shading rows of 256 or 512 entries):
// the plain form, and the SSE2 form that the pass uses where the build has
// it and that gives the same pixels (it takes 16 pixels at a time and leaves
// the rest to the plain form). For the pass and its tests; the caller checks
// the bounds: pixels begin - width - 1 to end of src, begin to end of depth.
void smooth_pixels_scalar(uint8_t *dst, const uint8_t *src, const uint16_t *depth,
                          const uint8_t *intensity, std::size_t width, std::size_t begin,
                          std::size_t end, int shift);
#if defined(__SSE2__)
void smooth_pixels_sse2(uint8_t *dst, const uint8_t *src, const uint16_t *depth,
                        const uint8_t *intensity, std::size_t width, std::size_t begin,
                        std::size_t end, int shift);
#endif
