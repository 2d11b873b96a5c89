/*
 * Turns the 320 x 200 frame of indices into scaled RGB pixels and places the 4:3 picture in an
 * output. Each output row and column reads the source row and column given by source_row and
 * source_column, and each index is looked up in a palette made by palette_8bit. picture_pixel maps
 * a click back through the same functions, so it names the pixel drawn there.
 */
#include "platform/scale.h"

#include <algorithm>
#include <vector>

std::array<uint8_t, kPaletteBytes> palette_8bit(std::span<const uint8_t, kPaletteBytes> rgb6) {
  std::array<uint8_t, kPaletteBytes> out{};
  for (int i = 0; i < kPaletteBytes - 3; ++i)
    out[static_cast<size_t>(i)] = palette_component_8bit(rgb6[static_cast<size_t>(i)]);
  return out; // entry 255 stays 0, 0, 0
}

namespace {

// The source column of every output column, worked out once per frame.
std::vector<int> column_map(int width) {
  // For width 640, output columns 0 and 1 read source column 0, and columns 2 and 3 read source
  // column 1.
  std::vector<int> columns(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x)
    columns[static_cast<size_t>(x)] = source_column(x, width);
  return columns;
}

} // namespace

void scale_frame_rgb24(std::span<const uint8_t, kScreenPixels> frame,
                       std::span<const uint8_t, kPaletteBytes> palette8, int width, int height,
                       std::span<uint8_t> out) {
  // A zero or negative size, or an `out` that is too small, writes nothing.
  if (width <= 0 || height <= 0 || out.size() < static_cast<size_t>(width) * height * 3) return;
  const std::vector<int> columns = column_map(width);
  for (int y = 0; y < height; ++y) {
    const uint8_t *src = frame.data() + static_cast<size_t>(source_row(y, height)) * kScreenWidth;
    uint8_t *dst = out.data() + static_cast<size_t>(y) * width * 3;
    for (int x = 0; x < width; ++x) {
      const uint8_t *rgb = palette8.data() + size_t{src[columns[static_cast<size_t>(x)]]} * 3;
      dst[0] = rgb[0];
      dst[1] = rgb[1];
      dst[2] = rgb[2];
      dst += 3;
    }
  }
}

void scale_frame_argb32(std::span<const uint8_t, kScreenPixels> frame,
                        std::span<const uint8_t, kPaletteBytes> palette8, int width, int height,
                        uint32_t *out, int pitch) {
  if (width <= 0 || height <= 0 || !out) return;
  // The 256 ARGB words are built once so that each output pixel is a single lookup; entry 255 is
  // taken from palette8 as it is.
  std::array<uint32_t, 256> argb{};
  for (size_t i = 0; i < argb.size(); ++i)
    argb[i] = 0xFF000000u | uint32_t{palette8[i * 3]} << 16 | uint32_t{palette8[i * 3 + 1]} << 8 |
              palette8[i * 3 + 2];
  const std::vector<int> columns = column_map(width);
  for (int y = 0; y < height; ++y) {
    const uint8_t *src = frame.data() + static_cast<size_t>(source_row(y, height)) * kScreenWidth;
    uint32_t *dst = out + static_cast<size_t>(y) * pitch;
    for (int x = 0; x < width; ++x)
      dst[x] = argb[src[columns[static_cast<size_t>(x)]]];
  }
}

// For 1920 x 1080, h = 1440 is too tall, so h = 1080 and w = 1440, and the rectangle is {240, 0,
// 1440, 1080}.
FitRect fit_4_3(int width, int height) {
  if (width <= 0 || height <= 0) return {0, 0, 0, 0};
  int w = width, h = width * 3 / 4;
  if (h > height) {
    h = height;
    w = height * 4 / 3;
  }
  return {(width - w) / 2, (height - h) / 2, w, h};
}

// The match is exact and case-sensitive; any other text gives none.
std::optional<Scaling> scaling_named(std::string_view name) {
  if (name == "sharp") return Scaling::sharp;
  if (name == "nearest") return Scaling::nearest;
  if (name == "linear") return Scaling::linear;
  return std::nullopt;
}

namespace {

// The smallest whole factor that takes `source` to at least `target`, capped
// by `limit` (0: none), at least 1.
int whole_factor(int target, int source, int limit) {
  // Uses ceiling division: a target of 1080 over 200 gives 6, and a limit of 1000 caps it at 1000
  // / 200 = 5.
  int factor = std::max(1, (target + source - 1) / source);
  if (limit > 0) factor = std::min(factor, std::max(1, limit / source));
  return factor;
}

} // namespace

WholeFactors sharp_factors(int w, int h, int max_w, int max_h) {
  return {whole_factor(w, kScreenWidth, max_w), whole_factor(h, kScreenHeight, max_h)};
}

std::optional<PicturePixel> picture_pixel(const FitRect &rect, int x, int y) {
  // The bounds are half-open, so x = rect.x + rect.w lies outside. With rect {240, 0, 1440, 1080},
  // x = 960 gives source column 720 x 320 / 1440 = 160.
  if (rect.w <= 0 || rect.h <= 0 || x < rect.x || y < rect.y || x >= rect.x + rect.w ||
      y >= rect.y + rect.h)
    return std::nullopt;
  return PicturePixel{source_column(x - rect.x, rect.w), source_row(y - rect.y, rect.h)};
}
