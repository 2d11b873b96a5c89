// The object drawing's per-object transform: the SSE2 form of the vertex
// transform writes the same values into the Vertex record as the plain form,
// both agree with the math layer's fast_x, fast_y and fast_z, and the normal
// test writes exactly nxform's z into the Face record and nothing else.
#include <gtest/gtest.h>

#include <cstring>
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

#endif

} // namespace
