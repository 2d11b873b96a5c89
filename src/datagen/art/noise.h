// Seeded, tileable value noise in integer arithmetic, for the procedural
// textures: the same bytes on every machine and with every compiler.
#pragma once

#include <cstdint>

namespace art {

// A well-mixed 32-bit hash of three integers.
uint32_t hash3(uint32_t x, uint32_t y, uint32_t seed);

// Value noise, 0..255, with lattice cells `cell_w` x `cell_h` pixels (each a
// power of two from 1 to 256); the lattice wraps every 256 pixels, so the
// noise tiles a 256 x 256 texture seamlessly. Smoothstep interpolation.
int value_noise(int x, int y, int cell_w, int cell_h, uint32_t seed);

// Three octaves of value_noise, cells halving from `cell`, weighted 4:2:1;
// 0..255.
int layered_noise(int x, int y, int cell, uint32_t seed);

} // namespace art
