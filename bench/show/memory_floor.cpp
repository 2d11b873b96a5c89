#include "memory_floor.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr int kPixels = 320 * 200;
}

void memory_floor_frame(const FloorBuffers &b) {
  std::fill(b.depth, b.depth + kPixels, uint16_t{0xFFFF});
  std::fill(b.frame, b.frame + kPixels, uint8_t{255});
  // The smoothing pass's traffic: every frame byte and every depth entry
  // read, one byte written.
  for (int i = 0; i < kPixels; ++i)
    b.other[i] = static_cast<uint8_t>(b.frame[i] + b.depth[i]);
  std::memcpy(b.screen, b.other, kPixels);
}
