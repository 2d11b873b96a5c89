// GIF reader for the pictures, the shading table and the textures: one image
// per file, rows of the logical screen's width, global colour table only,
// stored row order (no de-interlacing). The state is module-wide: one decode at
// a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>

inline constexpr int kGifOk = 0;
inline constexpr int kGifNoMemory = -10;    // the row buffer could not be allocated
inline constexpr int kGifBadCodeSize = -20; // LZW minimum code size not within 2..9
inline constexpr int kGifCutShort = -30;    // the data ended before the end code
inline constexpr int kGifBadChain = -40;    // a code's string does not fit the 4,096-byte stack

// Decodes the GIF at the file's position into `pixels` (colour indices, rows of
// the screen width laid end to end; nothing is written past the span) and the
// global colour table into `palette` as 6-bit components.
int decode(std::FILE *file, std::span<uint8_t> pixels, std::span<uint8_t, 768> palette);

// The logical screen of a GIF and its global colour table.
struct GifScreen {
  int width = 0;  // 0..65535
  int height = 0; // 0..65535
  int colors = 0; // global colour-table entries (0 without a global table)
};

// What the last `decode` read: the screen size from the header (0 x 0 when the
// file ended before it) and the number of palette entries it wrote.
GifScreen last_decode_screen();

// How many pixels the last `decode` wrote, from the start of the buffer; it
// left the rest of the buffer as it was.
std::size_t last_decode_pixels();

// Reads the 13-byte screen descriptor at the file's position and puts the
// position back, so a caller can size the pixel buffer before `decode`.
// `colors` is the size the descriptor declares. Empty when the file ends
// within the descriptor or cannot be repositioned.
std::optional<GifScreen> peek_gif_screen(std::FILE *file);

// A short English description of a `decode` result ("decoded", "the data ends
// before the end code", ...).
const char *gif_result_text(int result);
