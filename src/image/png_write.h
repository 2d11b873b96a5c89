// PNG output: frames and decoded pictures as 8-bit indexed PNGs with the
// show's 6-bit palette (the show's --frames, the window's screenshot key and the
// tools all write through it), and depth buffers as 16-bit grey PNGs.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// Writes `pixels` (width x height colour indices, rows laid end to end) as an
// 8-bit indexed PNG with 256 palette entries. Each 6-bit component c of
// `palette` (red, green, blue per entry; bits above the sixth are ignored)
// becomes (c << 2) | (c >> 4), so 63 is full brightness. Every pixel becomes a
// scale x scale block (nearest neighbour). Returns "" on success, otherwise a
// message naming the file and the problem.
std::string write_indexed_png(const std::string &path, std::span<const uint8_t> pixels, int width,
                              int height, std::span<const uint8_t, 768> palette, int scale = 1);

// Writes width x height 16-bit values (a depth buffer, for example) as a
// 16-bit greyscale PNG, values unchanged. Returns "" or an error message.
std::string write_grey16_png(const std::string &path, std::span<const uint16_t> pixels, int width,
                             int height);
