// libFuzzer target for the PCX reader: any bytes. Crashes, sanitizer reports
// (reads past the file, the palette or the planes) and a picture whose pixels
// do not fill exactly its width and height are findings.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>

#include "image/pcx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const auto result = decode_pcx(std::span<const uint8_t>(data, size));
  if (const auto *p = std::get_if<PcxPicture>(&result)) {
    if (p->width <= 0 || p->height <= 0 || p->width > kPcxMaxSide || p->height > kPcxMaxSide ||
        p->rgb.size() != size_t(p->width) * p->height * 3)
      std::abort();
  }
  return 0;
}
