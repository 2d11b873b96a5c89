// GIF pictures for texture fixtures, written with giflib.
#pragma once

#include <string>

#include "support/giflib_write.h"

// Writes a width x height GIF whose pixel (x, y) is (x + 3 y) mod 256 and
// whose palette entry i is (i, 255 - i, 4 i) in 8-bit components.
inline void write_gif(const std::string &path, int width, int height) {
  write_gif(
      path, width, height, [](int x, int y) { return (x + 3 * y) & 255; },
      [](int i) {
        return GifColorType{static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i),
                            static_cast<GifByteType>(4 * i)};
      });
}
