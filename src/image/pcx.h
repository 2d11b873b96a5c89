// PCX pictures (ZSoft), the format many model skins come in: run-length
// encoded, either 8 bits a pixel in one plane with a 256-colour palette at the
// file's end, or 24 bits a pixel as three planes of red, green and blue.
// Other kinds (1, 2 and 4 bits a pixel, 16 colours) are refused with a reason.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

struct PcxPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb; // 3 bytes a pixel, row after row, top row first
};

// Pictures larger than this on either side are refused.
inline constexpr int kPcxMaxSide = 16384;

// The picture, or why it cannot be read (one line).
std::variant<PcxPicture, std::string> decode_pcx(std::span<const uint8_t> bytes);
