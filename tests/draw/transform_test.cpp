// The object drawing's per-object transform: the SSE2 form of the vertex
// transform writes the same values into the Vertex record as the plain form,
// both agree with the math layer's fast_x, fast_y and fast_z, and the normal
// test writes exactly nxform's z into the Face record and nothing else; the
// SSE2 screen winding is the plain one bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>

#include "engine/draw/object_transform.h"
#include "scene/view.h"

namespace {

#if defined(__SSE2__)

struct Rng {
  std::mt19937 engine{1919};
  float in(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(engine); }
};

// A matrix with rotation-like, large and tiny entries, and the scene's
// projection constants, set as the drawing reads them.
void random_state(Rng &rng) {
  Matrix m{};
  for (auto &row : m.m)
    for (float &e : row)
      e = rng.in(-2.0f, 2.0f) * (rng.in(0, 1) < 0.2f ? 1000.0f : 1.0f);
  set_final(m);
  zscaler = rng.in(0.5f, 2.0f);
  zclip = rng.in(0.05f, 2.0f);
  xscaler = rng.in(100.0f, 300.0f);
  yscaler = rng.in(-300.0f, -100.0f);
  sxcenter = 160.0f;
  sycenter = 100.0f;
}

Vertex random_vertex(Rng &rng) {
  Vertex v{};
  std::memset(&v, 0xA5, sizeof v); // fields the transform leaves alone must stay so
  v.x = rng.in(-50.0f, 50.0f);
  v.y = rng.in(-50.0f, 50.0f);
  v.z = rng.in(-50.0f, 50.0f);
  v.xy = v.x * v.y;
  v.u = rng.in(-300.0f, 300.0f);
  v.v = rng.in(-300.0f, 300.0f);
  return v;
}

TEST(ObjectTransformForms, SimdVertexWritesTheSameRecordAsThePlainForm) {
  Rng rng;
  for (int trial = 0; trial < 20000; ++trial) {
    if (trial % 100 == 0) random_state(rng);
    const ObjectTransform t;
    Vertex plain = random_vertex(rng), simd = plain;
    t.vertex_scalar(plain);
    t.vertex_sse2(simd);
    ASSERT_EQ(std::memcmp(&plain, &simd, sizeof plain), 0) << "trial " << trial;
    ASSERT_EQ(simd.cx, fast_x(simd.x, simd.y, simd.z, simd.xy));
    ASSERT_EQ(simd.cy, fast_y(simd.x, simd.y, simd.z, simd.xy));
    ASSERT_EQ(simd.cz, fast_z(simd.x, simd.y, simd.z, simd.xy));
  }
}

// The pre-test's two forms take the same decision on the same face: random
// matrices (either handedness) and faces, some with the eye near their plane.
TEST(ObjectTransformForms, SimdPreTestDecidesAsThePlainForm) {
  Rng rng;
  int skipped = 0, kept = 0;
  for (int trial = 0; trial < 20000; ++trial) {
    if (trial % 100 == 0) random_state(rng);
    const ObjectTransform t;
    Vertex corner = random_vertex(rng);
    Face face{};
    face.vert[0] = &corner;
    face.nx = rng.in(-1.0f, 1.0f);
    face.ny = rng.in(-1.0f, 1.0f);
    face.nz = rng.in(-1.0f, 1.0f);
    if (trial % 4 == 0) { // the eye within a hair of the plane
      const float d = face.nx * (corner.x - t.ex) + face.ny * (corner.y - t.ey);
      if (face.nz != 0.0f) corner.z = t.ez - d / face.nz + rng.in(-0.01f, 0.01f);
    }
    const bool plain = t.may_face_eye_scalar(face);
    ASSERT_EQ(t.may_face_eye_sse2(face), plain) << "trial " << trial;
    (plain ? kept : skipped)++;
  }
  EXPECT_GT(skipped, 2000);
  EXPECT_GT(kept, 2000);
}

TEST(ObjectTransformForms, NormalWritesOnlyTheCameraSpaceZOfNxform) {
  Rng rng;
  for (int trial = 0; trial < 20000; ++trial) {
    if (trial % 100 == 0) random_state(rng);
    const ObjectTransform t;
    Face face;
    std::memset(&face, 0x5A, sizeof face); // fields the test leaves alone must stay so
    face.nx = rng.in(-1.0f, 1.0f);
    face.ny = rng.in(-1.0f, 1.0f);
    face.nz = rng.in(-1.0f, 1.0f);
    Vector rotated{};
    nxform(Vector{face.nx, face.ny, face.nz, 0.0f}, rotated);
    Face expected = face;
    expected.tnz = rotated.z;
    ASSERT_EQ(t.normal(face), rotated.z) << "trial " << trial;
    ASSERT_EQ(std::memcmp(&face, &expected, sizeof face), 0) << "trial " << trial;
  }
}

// The two forms of the screen winding give the same float, bit for bit (a
// NaN either way, whatever its payload), on random corners and on corners
// with zeros of either sign, infinities and NaNs, where any change of
// operation order would show.
TEST(ObjectTransformForms, SimdScreenWindingIsThePlainFormBitForBit) {
  Rng rng;
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float specials[] = {0.0f, -0.0f, inf, -inf, nan, 1e-30f, 3e38f, -3e38f, 160.0f};
  const auto pick = [&](int trial, int k) {
    if (trial % 3 == 0 && (trial + k) % 4 == 0)
      return specials[static_cast<size_t>(trial / 3 + k) % std::size(specials)];
    return rng.in(-400.0f, 400.0f) * (trial % 7 == 0 ? 1e-6f : 1.0f);
  };
  for (int trial = 0; trial < 20000; ++trial) {
    Vertex v[3]{};
    for (int k = 0; k < 3; ++k) {
      v[k].sx = pick(trial, 2 * k);
      v[k].sy = pick(trial, 2 * k + 1);
    }
    if (trial % 5 == 1) v[2] = v[0]; // a degenerate face: exactly zero
    const float plain = screen_winding_scalar(v[0], v[1], v[2]);
    const float simd = screen_winding_sse2(v[0], v[1], v[2]);
    if (std::isnan(plain) && std::isnan(simd)) continue;
    ASSERT_EQ(std::memcmp(&plain, &simd, sizeof plain), 0)
        << "trial " << trial << ": " << plain << " against " << simd;
  }
}

#endif

} // namespace
