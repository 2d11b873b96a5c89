// The object drawing's per-object transform: the object-to-camera matrix and
// the products of the fast transform held in locals, with the vertex
// transform (fast_x, fast_y, fast_z, then the projection) and the z of the
// face-normal rotation (nxform). The vertex transform comes as a plain form
// and an SSE2 form that does the same operations in the same order in the
// lanes of one register, so the two write the same values; the drawing calls
// the form without a suffix.
// Only the object drawing, its tests and its benchmarks include this.
#pragma once

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/draw/draw.h"
#include "scene/math/math3d.h"
#include "scene/scene.h"

// The object-to-camera matrix of the object being drawn and the products of
// the fast transform, copied out of `final`, m12, m45 and m78 once per object.
// Held in locals, they stay in registers across the stores into the vertices
// and faces, which the compiler must otherwise assume may overwrite the
// globals. Every value below is computed by the same operations in the same
// order as fast_x, fast_y, fast_z and nxform's z.
struct ObjectTransform {
  float f00, f01, f02, f10, f11, f12, f20, f21, f22, f30, f31, f32;
  float m12, m45, m78;
  int32_t frame;
  Projection projection;
#if defined(__SSE2__)
  // The same constants by lane: row j of the 3 x 3 as (fj0, fj1, fj2, 0),
  // the translation and the three products.
  __m128 row0, row1, row2, row3, products;
#endif

  ObjectTransform()
      : f00(final.m[0][0]), f01(final.m[0][1]), f02(final.m[0][2]), f10(final.m[1][0]),
        f11(final.m[1][1]), f12(final.m[1][2]), f20(final.m[2][0]), f21(final.m[2][1]),
        f22(final.m[2][2]), f30(final.m[3][0]), f31(final.m[3][1]), f32(final.m[3][2]), m12(::m12),
        m45(::m45), m78(::m78), frame(cframe), projection(current_projection()) {
#if defined(__SSE2__)
    row0 = _mm_setr_ps(f00, f01, f02, 0.0f);
    row1 = _mm_setr_ps(f10, f11, f12, 0.0f);
    row2 = _mm_setr_ps(f20, f21, f22, 0.0f);
    row3 = _mm_setr_ps(f30, f31, f32, 0.0f);
    products = _mm_setr_ps(m12, m45, m78, 0.0f);
#endif
  }

  // Camera space, then (on or beyond the near plane) the screen, the
  // reciprocal depth and the texture coordinates divided by depth. The
  // frame stamp is left to the caller.
  void vertex_scalar(Vertex &v) const {
    const float x = v.x, y = v.y, z = v.z, xy = v.xy;
    v.cx = (x + f10) * (y + f00) - xy - m12 + z * f20 + f30; // fast_x
    v.cy = (y + f01) * (x + f11) - xy - m45 + z * f21 + f31; // fast_y
    v.cz = (y + f02) * (x + f12) - xy - m78 + z * f22 + f32; // fast_z
    project_vertex(v, projection);
  }

#if defined(__SSE2__)
  // The three camera coordinates in lanes 0..2: lane j computes
  // (y + f0j) * (x + f1j) - xy - mj + z * f2j + f3j, which is fast_x, fast_y
  // and fast_z term for term (a product's two factors commute exactly).
  void vertex_sse2(Vertex &v) const {
    const __m128i *p = reinterpret_cast<const __m128i *>(&v.x);
    const __m128 point = _mm_castsi128_ps(_mm_load_si128(p)); // x, y, z, xy
    const __m128 x = _mm_shuffle_ps(point, point, 0x00), y = _mm_shuffle_ps(point, point, 0x55),
                 z = _mm_shuffle_ps(point, point, 0xAA), xy = _mm_shuffle_ps(point, point, 0xFF);
    __m128 c = _mm_mul_ps(_mm_add_ps(y, row0), _mm_add_ps(x, row1));
    c = _mm_sub_ps(_mm_sub_ps(c, xy), products);
    c = _mm_add_ps(_mm_add_ps(c, _mm_mul_ps(z, row2)), row3);
    _mm_storel_pi(reinterpret_cast<__m64 *>(&v.cx), c);
    _mm_store_ss(&v.cz, _mm_movehl_ps(c, c));
    project_vertex(v, projection);
  }

  void vertex_position(Vertex &v) const { vertex_sse2(v); }
#else
  void vertex_position(Vertex &v) const { vertex_scalar(v); }
#endif

  // The camera-space z of the face normal, the z row of nxform with the same
  // operations in the same order: all that the back-face test reads. It is
  // written to tnz and returned; tnx and tny are not computed.
  float normal(Face &face) const {
    const float tnz = face.nx * f02 + face.ny * f12 + face.nz * f22;
    face.tnz = tnz;
    return tnz;
  }

  // Stamps the vertex with the frame and transforms it.
  void vertex(Vertex &v) const {
    v.frame = frame;
    vertex_position(v);
  }
};
