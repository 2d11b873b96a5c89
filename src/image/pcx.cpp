#include "image/pcx.h"

namespace {

constexpr size_t kHeaderBytes = 128;
constexpr size_t kPaletteBytes = 769; // a 12 marker, then 256 x red, green, blue

int u16_at(std::span<const uint8_t> b, size_t at) { return b[at] | b[at + 1] << 8; }

// The run-length coded stream into `out`, exactly out.size() bytes; false
// when the data ends first. A run may cross the end of a line, as some
// writers let it.
bool expand(std::span<const uint8_t> data, std::vector<uint8_t> &out) {
  size_t at = 0, filled = 0;
  while (filled < out.size()) {
    if (at >= data.size()) return false;
    uint8_t value = data[at++];
    size_t count = 1;
    if ((value & 0xC0) == 0xC0) {
      count = value & 0x3F;
      if (at >= data.size()) return false;
      value = data[at++];
    }
    for (; count > 0 && filled < out.size(); --count)
      out[filled++] = value;
  }
  return true;
}

} // namespace

std::variant<PcxPicture, std::string> decode_pcx(std::span<const uint8_t> bytes) {
  if (bytes.size() < kHeaderBytes || bytes[0] != 0x0A) return std::string("not a PCX picture");
  if (bytes[2] != 1) return std::string("not run-length encoded");
  const int bits = bytes[3], planes = bytes[65];
  const int width = u16_at(bytes, 8) - u16_at(bytes, 4) + 1;
  const int height = u16_at(bytes, 10) - u16_at(bytes, 6) + 1;
  const int line = u16_at(bytes, 66); // bytes of one plane's line, padded to even
  if (width <= 0 || height <= 0 || width > kPcxMaxSide || height > kPcxMaxSide)
    return "a picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
  const bool paletted = bits == 8 && planes == 1, true_colour = bits == 8 && planes == 3;
  if (!paletted && !true_colour)
    return std::to_string(bits) + " bits in " + std::to_string(planes) +
           " planes: only 8-bit paletted and 24-bit pictures are read";
  if (line < width) return std::string("lines shorter than the picture is wide");
  std::span<const uint8_t> data = bytes.subspan(kHeaderBytes);
  std::span<const uint8_t> palette;
  if (paletted) {
    if (data.size() < kPaletteBytes || bytes[bytes.size() - kPaletteBytes] != 12)
      return std::string("no 256-colour palette at the end");
    palette = bytes.subspan(bytes.size() - kPaletteBytes + 1);
    data = data.first(data.size() - kPaletteBytes);
  }
  // Two bytes of data give at most 63: a size past that cannot be filled,
  // and is not reserved.
  const size_t planar_bytes = size_t(line) * planes * height;
  if (planar_bytes > data.size() / 2 * 63 + 1) return std::string("the picture data ends early");
  std::vector<uint8_t> planar(planar_bytes);
  if (!expand(data, planar)) return std::string("the picture data ends early");
  PcxPicture out{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    const uint8_t *row = planar.data() + size_t(y) * line * planes;
    uint8_t *to = out.rgb.data() + size_t(y) * width * 3;
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        to[3 * x + c] = paletted ? palette[3 * row[x] + c] : row[c * line + x];
  }
  return out;
}
