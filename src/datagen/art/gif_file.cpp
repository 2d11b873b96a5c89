#include "datagen/art/gif_file.h"

#include <array>
#include <string>

#include "core/fatal.h"
#include "datagen/art/palette.h"
#include "datagen/gifwrite/gif_writer.h"

namespace art {

std::vector<uint8_t> gif_in_show_palette(int width, int height, std::span<const uint8_t> pixels) {
  std::array<uint8_t, 768> rgb{};
  const Palette &palette = show_palette();
  for (int i = 0; i < 256; ++i) {
    rgb[3 * i] = gifwrite::widen6(palette[i].r);
    rgb[3 * i + 1] = gifwrite::widen6(palette[i].g);
    rgb[3 * i + 2] = gifwrite::widen6(palette[i].b);
  }
  std::string error;
  std::vector<uint8_t> gif = gifwrite::encode({width, height, pixels, rgb}, error);
  // The art is made here, so a failure is a fault in this program.
  if (gif.empty()) fatal_exit("cannot encode a GIF of the show's art: " + error);
  return gif;
}

} // namespace art
