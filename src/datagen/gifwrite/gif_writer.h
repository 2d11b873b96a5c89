// Writes one-image GIF files with giflib: the logical screen is the image, the
// colours come from a global table, no interlacing and no extensions. That is
// the form the show's decoder reads (rows of the screen width, global colours).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace gifwrite {

struct Image {
  int width = 0;                   // 1..65535
  int height = 0;                  // 1..65535
  std::span<const uint8_t> pixels; // width x height colour indices, row after row
  std::span<const uint8_t> rgb;    // 8-bit red, green, blue per entry; 2, 4, ..., 256 entries
};

// The complete GIF file. Returns an empty vector and sets `error` when the
// image is malformed (sizes, pixel count, table size, an index past the table)
// or giflib fails.
std::vector<uint8_t> encode(const Image &image, std::string &error);

// A 6-bit DAC component (0..63) widened to 8 bits so that shifting it right
// by 2 gives it back, as the show's decoder does: (c << 2) | (c >> 4).
constexpr uint8_t widen6(uint8_t c) { return static_cast<uint8_t>((c << 2) | (c >> 4)); }

} // namespace gifwrite
