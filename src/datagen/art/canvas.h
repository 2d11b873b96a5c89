// A picture of palette indices under construction.
#pragma once

#include <cstdint>
#include <vector>

namespace art {

struct Canvas {
  int width;
  int height;
  std::vector<uint8_t> pixels;

  Canvas(int w, int h, uint8_t fill) : width(w), height(h), pixels(size_t(w) * h, fill) {}

  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  // Plots inside the picture only.
  void set(int x, int y, int index) {
    if (inside(x, y)) pixels[size_t(y) * width + x] = static_cast<uint8_t>(index);
  }
  // Plots with both coordinates wrapped: for textures that tile.
  void set_wrapped(int x, int y, int index) {
    set(((x % width) + width) % width, ((y % height) + height) % height, index);
  }
  int get(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

} // namespace art
