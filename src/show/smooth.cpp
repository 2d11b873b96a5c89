#include "show/smooth.h"

#include <algorithm>
#include <cstddef>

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
  for (std::size_t i = begin; i < end; ++i) {
    const unsigned a = (src[i - 1] + src[i + 1]) / 2u;
    const unsigned b = (src[i - w] + src[i]) / 2u;
    const unsigned v = (a + b) / 2u;
    const std::size_t d = std::min(depth[i], kEmptyDepth);
    dst[i] = intensity[d * stride + v];
  }
  return true;
}
