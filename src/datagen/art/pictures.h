// The three credit pictures, 240 x 100 each: "code.gif", "gfx.gif" and
// "tune.gif". The top-left pixel is the background (index 255); every other
// pixel becomes a flying part of the picture build-up and is shown as its raw
// palette colour, so a picture must read in the second and a half it stands
// still: one big word in the pixel font, the show's name above it, a snowflake
// on each side and a row of warm lights below.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace art {

inline constexpr int kPictureWidth = 240;
inline constexpr int kPictureHeight = 100;
inline constexpr int kPictureBackground = 255;

struct CreditPicture {
  std::string_view file;
  std::string_view word; // what the picture credits
};

inline constexpr CreditPicture kCreditPictures[] = {
    {"code.gif", "CODE"},
    {"gfx.gif", "GFX"},
    {"tune.gif", "TUNE"},
};

// The show's name, set small above each word.
inline constexpr std::string_view kShowName = "SNOWFALL";

// The 240 x 100 colour indices of the picture that credits `word`.
std::vector<uint8_t> make_credit_pixels(std::string_view word);

} // namespace art
