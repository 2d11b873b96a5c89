// The pixel font of the credit pictures: 5 x 7 capitals, digits and a little
// punctuation, drawn here and scaled up in whole pixels.
#pragma once

#include <array>
#include <string_view>

namespace art {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;

// The glyph's rows, top first: '#' is ink, anything else paper. Characters the
// font lacks come out as a blank.
const std::array<std::string_view, kGlyphHeight> &glyph(char c);

// True when the font draws `c` (space included).
bool has_glyph(char c);

// Width in font pixels of `text` set with one blank column between glyphs.
int text_width(std::string_view text);

} // namespace art
