// libFuzzer target for the GIF decoder: any bytes, decoded into a buffer of
// the size the header gives (up to 2^26 pixels, the tool's cap), so that
// writes past the buffer are caught by AddressSanitizer.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "image/gif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::FILE *file = size ? fmemopen(const_cast<uint8_t *>(data), size, "rb") : std::tmpfile();
  if (!file) return 0;
  const std::optional<GifScreen> screen = peek_gif_screen(file);
  const size_t pixels = screen ? static_cast<size_t>(screen->width) * screen->height : 0;
  if (pixels > (size_t{1} << 26)) {
    std::fclose(file);
    return 0;
  }
  std::vector<uint8_t> buffer(pixels);
  std::array<uint8_t, 768> palette{};
  const int result = decode(file, buffer, palette);
  std::fclose(file);
  switch (result) {
  case kGifOk:
  case kGifNoMemory:
  case kGifBadCodeSize:
  case kGifCutShort:
  case kGifBadChain:
    break;
  default:
    std::abort(); // a result the decoder does not document
  }
  const GifScreen read = last_decode_screen();
  if (read.colors > 256) std::abort();
  return 0;
}
