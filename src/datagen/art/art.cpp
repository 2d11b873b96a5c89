/*
 * Builds the palette GIF and the credit GIFs by handing generated pixels to the show-palette GIF
 * encoder, which ends the program if encoding fails.
 */
#include "datagen/art/art.h"

#include "datagen/art/gif_file.h"
#include "datagen/art/shading.h"

namespace art {

std::vector<uint8_t> make_palette_gif() {
  return gif_in_show_palette(kShadingSize, kShadingSize, make_shading_table());
}

// Exact match on the file name; an unknown name gives an empty vector rather than a fatal exit.
std::vector<uint8_t> make_credit_gif(std::string_view file) {
  for (const CreditPicture &p : kCreditPictures)
    if (p.file == file)
      return gif_in_show_palette(kPictureWidth, kPictureHeight, make_credit_pixels(p.word));
  return {};
}

} // namespace art
