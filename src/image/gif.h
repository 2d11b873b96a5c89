// GIF reader for the pictures, the shading table and the textures: one image
// per file, rows of the logical screen's width, global colour table only,
// stored row order (no de-interlacing). The state is module-wide: one decode at
// a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

inline constexpr int kGifOk = 0;
inline constexpr int kGifNoMemory = -10;    // the row buffer could not be allocated
inline constexpr int kGifBadCodeSize = -20; // LZW minimum code size not within 2..9
inline constexpr int kGifCutShort = -30;    // the data ended before the end code

// Decodes the GIF at the file's position into `pixels` (colour indices, rows of
// the screen width laid end to end; nothing is written past the span) and the
// global colour table into `palette` as 6-bit components.
int decode(std::FILE *file, std::span<uint8_t> pixels, std::span<uint8_t, 768> palette);
