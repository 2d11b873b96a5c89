#include "show/smooth.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "raster/raster.h"

namespace {

struct Rows {
  int first, end; // rows first .. end - 1
  int stride;     // shading-table entries per depth
};

Rows rows_of(SmoothVariant variant, int height) {
  if (variant == SmoothVariant::full_frame) return {1, height - 1, 256};
  return {25, height - 24, 512}; // maxy = height - 1: rows 25 to maxy - 24
}

uint64_t load8(const uint8_t *p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// (x + y) / 2 in each of the eight bytes, without a carry between them:
// the common bits plus half the differing ones.
uint64_t average8(uint64_t x, uint64_t y) {
  return (x & y) + (((x ^ y) & 0xFEFEFEFEFEFEFEFEull) >> 1);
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
  const auto stride = static_cast<std::size_t>(rows.stride);

  // When the frames do not overlap, no write feeds a later read, so the
  // averages of eight neighbouring pixels can be taken at once, each of the
  // four neighbour rows read as one 8-byte word (little-endian: byte j is
  // pixel j), and only the table read stays per pixel. The rows of both
  // variants are whole 320-pixel rows, so the words never leave the frame:
  // the last reads end at src[end], which lies before the last row.
  const uint8_t *s = src.data();
  uint8_t *out = dst.data();
  const bool apart = out + pixels <= s || s + pixels <= out;
  if constexpr (std::endian::native == std::endian::little) {
    if (apart && (end - begin) % 8 == 0) {
      const uint16_t *z = depth.data();
      const uint8_t *table = intensity.data();
      for (std::size_t i = begin; i < end; i += 8) {
        const uint64_t v = average8(average8(load8(s + i - 1), load8(s + i + 1)),
                                    average8(load8(s + i - w), load8(s + i)));
        for (std::size_t j = 0; j < 8; ++j) {
          const uint32_t d = z[i + j] < kEmptyDepth ? z[i + j] : kEmptyDepth;
          out[i + j] = table[d * stride + ((v >> (8 * j)) & 255u)];
        }
      }
      return true;
    }
  }
  for (std::size_t i = begin; i < end; ++i) {
    const unsigned a = (src[i - 1] + src[i + 1]) / 2u;
    const unsigned b = (src[i - w] + src[i]) / 2u;
    const unsigned v = (a + b) / 2u;
    const std::size_t d = std::min(depth[i], kEmptyDepth);
    dst[i] = intensity[d * stride + v];
  }
  return true;
}
