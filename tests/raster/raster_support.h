// Shared set-up for the rasterizer tests: frame and depth buffers of exactly
// the size the filler may write (so AddressSanitizer sees any overrun), a
// clip rectangle, one textured material, and triangles built from plain
// screen-space corners.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "raster/raster_local.h"
#include "scene/scene.h"

namespace raster_test {

inline constexpr uint8_t kBackground = 255;
inline constexpr int16_t kTexturedMaterial = 1;

// Seeded generator independent of the standard library's distributions, so
// both compilers' builds draw the same triangles.
struct SplitMix {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
  float in(double lo, double hi) { return static_cast<float>(lo + (hi - lo) * unit()); }
};

// A screen-space corner: position, reciprocal depth and texture coordinates in
// texels (the filler takes u * iz and v * iz).
struct Corner {
  float sx, sy, iz, u, v;
};

inline Vertex projected(const Corner &c) {
  Vertex v{};
  v.sx = c.sx;
  v.sy = c.sy;
  v.iz = c.iz;
  v.u = c.u;
  v.v = c.v;
  v.uz = c.u * c.iz;
  v.vz = c.v * c.iz;
  v.cz = 1.0f / c.iz; // with zscaler 1
  v.clip = 1;
  return v;
}

// A triangle that owns its three corners.
struct Triangle {
  std::array<Vertex, 3> v{};
  Face face{};

  Triangle() = default;
  Triangle(const Corner &a, const Corner &b, const Corner &c) { set(a, b, c); }
  Triangle(const Triangle &) = delete;
  Triangle &operator=(const Triangle &) = delete;

  void set(const Corner &a, const Corner &b, const Corner &c) {
    v = {projected(a), projected(b), projected(c)};
    relink();
  }
  void relink() {
    face.vert[0] = &v[0];
    face.vert[1] = &v[1];
    face.vert[2] = &v[2];
    face.mat = kTexturedMaterial;
  }
  void draw() { drawtexturepoly(&face); }
};

// Owns the buffers, the texture and material slot 1 for one test.
class RasterTest : public testing::Test {
protected:
  std::vector<uint8_t> frame = std::vector<uint8_t>(kFramePixels, kBackground);
  std::vector<uint16_t> depth = std::vector<uint16_t>(kFramePixels, kEmptyDepth);
  std::vector<uint8_t> texture = std::vector<uint8_t>(kTextureBytes);
  Material textured{};

  void SetUp() override {
    dblbuf = frame.data();
    Izbuf = depth.data();
    textured.texture = texture.data();
    material[kTexturedMaterial] = &textured;
    set_clip(0, 0, 319, 199);
    zclip = 1.0f;
    zscaler = 1.0f;
    reset_clip_counts();
  }
  void TearDown() override {
    material[kTexturedMaterial] = nullptr;
    dblbuf = nullptr;
    Izbuf = nullptr;
  }

  static void set_clip(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    sxclipmin = x0;
    syclipmin = y0;
    sxclipmax = x1;
    syclipmax = y1;
    sxlen = kFrameWidth;
  }

  // Fills the texture with texel(u, v) for column u and row v.
  template <typename F> void paint_texture(F texel) {
    for (int v = 0; v < 256; ++v)
      for (int u = 0; u < 256; ++u)
        texture[v * 256 + u] = static_cast<uint8_t>(texel(u, v));
  }
  // Texel (u, v) holds u mod 16 in its low and v mod 16 in its high nibble.
  void use_coordinate_texture() {
    paint_texture([](int u, int v) { return (u & 15) | (v & 15) << 4; });
  }

  uint8_t pixel(int x, int y) const { return frame[y * kFrameWidth + x]; }
  uint16_t depth_at(int x, int y) const { return depth[y * kFrameWidth + x]; }
  bool drawn(int x, int y) const { return depth_at(x, y) != kEmptyDepth; }

  int drawn_count() const {
    int n = 0;
    for (uint16_t d : depth)
      n += d != kEmptyDepth;
    return n;
  }
};

// The 16.16 state for filling single rows directly through fill16btg: left
// and right edge at x0 and x1 (pixels), vertical, constant depth 1/iz, texel
// column u0 at the left edge stepping du per pixel, row v0.
inline void set_row_state(float x0, float x1, float iz, float u0, float du, float v0) {
  xlc = static_cast<int32_t>(std::lrint(x0 * 65536.0f));
  xrc = static_cast<int32_t>(std::lrint(x1 * 65536.0f));
  xla = xra = 0;
  zlc = iz;
  zla = 0.0f;
  zca = 0.0f;
  ulc = static_cast<int32_t>(std::lrint(u0 * iz * 65536.0f));
  vlc = static_cast<int32_t>(std::lrint(v0 * iz * 65536.0f));
  ula = vla = 0;
  uca = static_cast<int32_t>(std::lrint(du * iz * 65536.0f));
  vca = 0;
}

// A camera-space corner, projected as the object drawing projects.
inline Vertex camera_corner(float cx, float cy, float cz, float u = 0, float v = 0) {
  Vertex p{};
  p.cx = cx;
  p.cy = cy;
  p.cz = cz;
  p.u = u;
  p.v = v;
  project_vertex(p);
  return p;
}

} // namespace raster_test
