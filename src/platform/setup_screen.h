// The sound set-up screen: when no sound device opens, a few lines of text in
// the window, set in a built-in 8 x 8 font, tell the user that Enter plays the
// show without sound and Esc leaves. Drawn as a 320 x 200 frame of palette
// indices, so it goes through the same scaling as the show's frames.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/platform.h"

// The 8 x 8 cell of `c` (lower case drawn as upper case): eight rows, top
// first, bit 7 the leftmost pixel. A blank cell for characters the font lacks.
std::array<uint8_t, 8> font_cell(char c);

// Writes `text` in colour `ink` into `frame` with its first cell's top left
// corner at (x, y); cells that fall outside the screen are left out.
void draw_text(std::span<uint8_t, kScreenPixels> frame, int x, int y, std::string_view text,
               uint8_t ink);

// The whole set-up screen, and the palette it is shown with (6-bit).
void draw_setup_screen(std::span<uint8_t, kScreenPixels> frame, std::string_view reason);
std::array<uint8_t, kPaletteBytes> setup_screen_palette();
