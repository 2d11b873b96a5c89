/*
 * Generates repeatable, tileable noise: hash3 turns lattice coordinates into pseudo-random corner
 * values, value_noise eases between a cell's four corners, and layered_noise blends three cell
 * sizes.
 */
#include "datagen/art/noise.h"

namespace art {
namespace {

// Smoothstep of t in 0..256: 3t^2 - 2t^3, scaled to 0..256.
int ease(int t) { return t * t * (768 - 2 * t) / 65536; }

int lerp(int a, int b, int t) { return a + (b - a) * t / 256; }

} // namespace

uint32_t hash3(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  h *= 0x846ca68bu;
  h ^= h >> 16;
  return h;
}

int value_noise(int x, int y, int cell_w, int cell_h, uint32_t seed) {
  // Cells per 256 pixels: with cell_w 32, period_x is 8, so corner 8 wraps to corner 0 and the
  // texture tiles.
  const int period_x = 256 / cell_w, period_y = 256 / cell_h;
  x &= 255;
  y &= 255;
  const int cx = x / cell_w, cy = y / cell_h;
  // The offset within a cell scales to 0..255, so a pixel on a lattice line takes its corner
  // values exactly.
  const int tx = ease((x % cell_w) * 256 / cell_w);
  const int ty = ease((y % cell_h) * 256 / cell_h);
  auto corner = [&](int ix, int iy) {
    // The hash's low 8 bits give each corner a value of 0..255.
    return static_cast<int>(
        hash3(static_cast<uint32_t>(ix % period_x), static_cast<uint32_t>(iy % period_y), seed) &
        255);
  };
  const int top = lerp(corner(cx, cy), corner(cx + 1, cy), tx);
  const int bottom = lerp(corner(cx, cy + 1), corner(cx + 1, cy + 1), tx);
  return lerp(top, bottom, ty);
}

int layered_noise(int x, int y, int cell, uint32_t seed) {
  const int a = value_noise(x, y, cell, cell, seed);
  // Cells too small to halve reuse the previous octave, so the weights still total 7 and the
  // result stays 0..255.
  const int b = cell >= 2 ? value_noise(x, y, cell / 2, cell / 2, seed + 1) : a;
  const int c = cell >= 4 ? value_noise(x, y, cell / 4, cell / 4, seed + 2) : b;
  return (4 * a + 2 * b + c) / 7;
}

} // namespace art
