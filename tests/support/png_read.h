// PNG files read back with libpng, the reference reader, and a checksum that
// pins a picture's values independently of how the PNG was compressed.
#pragma once

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/tool_run.h"

// A PNG read back with libpng, without transformations: palette indices and
// the palette for an indexed picture, values for 16-bit grey.
struct Png {
  int width = 0, height = 0, color_type = -1, bit_depth = 0;
  std::vector<uint32_t> values;
  std::vector<png_color> palette;
  uint32_t at(int x, int y) const { return values[static_cast<std::size_t>(y) * width + x]; }
};

struct PngBytes {
  std::string bytes;
  std::size_t at = 0;
};

inline void read_from_memory(png_structp png, png_bytep out, png_size_t n) {
  auto *src = static_cast<PngBytes *>(png_get_io_ptr(png));
  if (src->bytes.size() - src->at < n) png_error(png, "truncated");
  std::memcpy(out, src->bytes.data() + src->at, n);
  src->at += n;
}

inline Png read_png(const std::string &path) {
  Png p;
  PngBytes src{slurp(path)};
  if (src.bytes.empty()) return p;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Png{};
  }
  png_set_read_fn(png, &src, read_from_memory);
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  p.width = static_cast<int>(png_get_image_width(png, info));
  p.height = static_cast<int>(png_get_image_height(png, info));
  p.color_type = png_get_color_type(png, info);
  p.bit_depth = png_get_bit_depth(png, info);
  png_bytepp rows = png_get_rows(png, info);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      p.values.push_back(p.bit_depth == 16 ? (rows[y][2 * x] << 8 | rows[y][2 * x + 1])
                                           : rows[y][x]);
  png_colorp colors = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &colors, &count)) p.palette.assign(colors, colors + count);
  png_destroy_read_struct(&png, &info, nullptr);
  return p;
}

// FNV-1a over the values: pins a picture independently of PNG compression.
inline uint64_t checksum(const Png &p) {
  uint64_t h = 1469598103934665603ull;
  for (uint32_t v : p.values) {
    h = (h ^ (v & 0xFF)) * 1099511628211ull;
    h = (h ^ (v >> 8)) * 1099511628211ull;
  }
  return h;
}
