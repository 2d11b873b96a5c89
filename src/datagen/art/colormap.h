// "colormap.dat": for every pair of palette indices (a, b), at offset
// a x 256 + b, the index (0..254) whose colour is nearest the average of the
// two colours. The show reads the file at start-up and uses none of it.
#pragma once

#include <cstdint>
#include <vector>

namespace art {

inline constexpr int kColormapBytes = 65536;

std::vector<uint8_t> make_colormap();

} // namespace art
