#include "show/snow.h"

#include <algorithm>
#include <cstdint>

#include "core/random.h"
#include "raster/raster.h"
#include "scene/view.h"

std::array<SnowParticle, kSnowParticles> snowpart;

namespace {

struct SnowConstants {
  int jitter;     // the velocity's random part is below this
  int projection; // screen offset per unit of x / depth
};

SnowConstants constants_of(SnowVariant variant) {
  return variant == SnowVariant::slow ? SnowConstants{4, 128} : SnowConstants{64, 256};
}

// A float velocity truncated toward zero. A damaged scene can make the
// camera's matrix huge or not a number; saturate instead of converting a value
// no int32_t holds.
int32_t truncate_velocity(float v) {
  constexpr float kLimit = 2147483520.0f; // the largest float below 2^31
  if (!(v > -kLimit)) return v != v ? 0 : -static_cast<int32_t>(kLimit);
  if (v > kLimit) return static_cast<int32_t>(kLimit);
  return static_cast<int32_t>(v);
}

// Coordinates move with wrap-around, as 32-bit registers do: only a damaged
// scene's velocity could carry them that far.
int32_t add_wrapping(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The screen position x * k / (z + 256) + centre, dropping the remainder. In
// 64 bits, and held within +-2^30 (far off any screen), so that neither the
// product nor a ball's offsets around the result can overflow.
int32_t project(int32_t x, int32_t k, int32_t z_plus, int32_t centre) {
  constexpr int64_t kFarOff = int64_t{1} << 30;
  const int64_t s = int64_t{x} * k / z_plus + centre;
  return static_cast<int32_t>(std::clamp(s, -kFarOff, kFarOff));
}

} // namespace

void place_particle(SnowParticle &p) {
  p.z = random_below(512) * 256;
  p.x = random_below(maxx) * 256 - 40960; // 160 units left of the centre
  p.y = random_below(maxy) * 256 - 30720; // 120 units above it
}

void place_snow() {
  for (SnowParticle &p : snowpart)
    place_particle(p);
}

void snow_step(SnowVariant variant) {
  const SnowConstants c = constants_of(variant);
  // The world's z axis in the camera's axes steers the whole field.
  SnowVelocity v;
  for (int i = 0; i < 3; ++i)
    v[i] = truncate_velocity(static_cast<float>(random_below(c.jitter)) -
                             256.0f * camera->matrix.m[2][i]);
  for (int pass = 0; pass < 5; ++pass)
    for (SnowParticle &p : snowpart)
      move_particle(p, v, variant);
}

void move_particle(SnowParticle &p, const SnowVelocity &v, SnowVariant variant) {
  const SnowConstants c = constants_of(variant);
  p.x = add_wrapping(p.x, v[0]);
  p.y = add_wrapping(p.y, v[1]);
  p.z = add_wrapping(p.z, v[2]);
  // At z = -256 the projection has no value: such a particle is placed anew
  // first, then projected and tested like any other.
  if (p.z == -256) place_particle(p);
  const int32_t sx = project(p.x, c.projection, p.z + 256, 160);
  const int32_t sy = project(p.y, c.projection, p.z + 256, 100);
  if (sx > sxclipmax || sy > syclipmax || sx < sxclipmin || sy < syclipmin || p.z / 256 > 256 ||
      p.z / 256 < 0)
    place_particle(p);
  ball(sx, sy, p.z / 512, 255);
}

void ball(int32_t x, int32_t y, int32_t depth, int32_t colour) {
  if (depth <= 32) {
    // A 3 x 3 block with one more dot two pixels out on each axis.
    dlot(x - 1, y, depth, colour);
    dlot(x, y, depth, colour);
    dlot(x + 1, y, depth, colour);
    dlot(x - 1, y - 1, depth, colour);
    dlot(x, y - 1, depth, colour);
    dlot(x + 1, y - 1, depth, colour);
    dlot(x - 1, y + 1, depth, colour);
    dlot(x, y + 1, depth, colour);
    dlot(x + 1, y + 1, depth, colour);
    dlot(x, y - 2, depth, colour);
    dlot(x, y + 2, depth, colour);
    dlot(x - 2, y, depth, colour);
    dlot(x + 2, y, depth, colour);
  } else if (depth <= 64) {
    dlot(x, y, depth, colour);
    dlot(x, y - 1, depth, colour);
    dlot(x, y + 1, depth, colour);
    dlot(x - 1, y, depth, colour);
    dlot(x + 1, y, depth, colour);
  } else {
    dlot(x, y, depth, colour);
  }
}

void dlot(int32_t x, int32_t y, int32_t depth, int32_t colour) {
  // The right column takes dots, the bottom row does not.
  if (x > sxclipmax || y > syclipmax - 1 || x < sxclipmin || y < syclipmin) return;
  const int32_t i = y * (maxx + 1) + x;
  if (depth < Izbuf[i]) {
    dblbuf[i] = static_cast<uint8_t>(colour);
    Izbuf[i] = static_cast<uint16_t>(depth);
  }
}
