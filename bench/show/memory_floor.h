// The memory floor of a frame's fixed work: the same bytes moved by plain
// std::fill and std::memcpy (and one plain read-two-write-one loop), with no
// work on them.
#pragma once

#include <cstdint>

struct FloorBuffers {
  uint16_t *depth; // 64,000 entries: 128,000 bytes
  uint8_t *frame;  // 64,000 bytes
  uint8_t *other;  // 64,000 bytes, the smoothing pass's destination
  uint8_t *screen; // 64,000 bytes, where the frame is copied out
};

// Fills the depth bytes and the frame bytes, reads both while writing the
// other frame (as the smoothing pass does), copies the frame out.
void memory_floor_frame(const FloorBuffers &b);
