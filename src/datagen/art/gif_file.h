// GIF files in the show's palette: the global colour table is the palette,
// widened from 6 to 8 bits so that the show's decoder reads back the same
// 6-bit values.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace art {

std::vector<uint8_t> gif_in_show_palette(int width, int height, std::span<const uint8_t> pixels);

} // namespace art
