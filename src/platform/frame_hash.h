// A presented frame's fingerprint: 32-bit FNV-1a over its 64,000 colour
// indices, then over the 768 bytes of the palette the screen shows
// (shown_palette). The program writes it for every frame it plays headless
// (--frame-hashes) and the page reports it for every frame under
// ?clock=virtual, so that two builds can compare all frames of a show
// without writing a picture.
#pragma once

#include <cstdint>
#include <span>

#include "platform/platform.h"

inline constexpr uint32_t kFnvOffsetBasis = 2166136261u;
inline constexpr uint32_t kFnvPrime = 16777619u;

// FNV-1a of `bytes`, continuing from `hash`.
inline uint32_t fnv1a(std::span<const uint8_t> bytes, uint32_t hash = kFnvOffsetBasis) {
  for (const uint8_t b : bytes)
    hash = (hash ^ b) * kFnvPrime;
  return hash;
}

inline uint32_t frame_hash(std::span<const uint8_t, kScreenPixels> frame,
                           std::span<const uint8_t, kPaletteBytes> shown) {
  return fnv1a(shown, fnv1a(frame));
}
