// The object drawing's per-object transform: the object-to-camera matrix and
// the products of the fast transform held in locals, with the vertex
// transform (fast_x, fast_y, fast_z, then the projection) and the z of the
// face-normal rotation (nxform). The vertex transform comes as a plain form
// and an SSE2 form that does the same operations in the same order in the
// lanes of one register, so the two write the same values; the drawing calls
// the form without a suffix. The screen winding of a face's corners comes in
// the same two forms.
// Only the object drawing, its tests and its benchmarks include this.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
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
  // The eye in object space, the sign of the 3 x 3's determinant (-0.0f
  // when negative, else 0.0f) and the pre-test's margin (infinite, passing
  // every face, when the eye cannot be placed); see may_face_eye.
  float ex, ey, ez, sign, margin;
#if defined(__SSE2__)
  // The same constants by lane: row j of the 3 x 3 as (fj0, fj1, fj2, 0),
  // the translation and the three products; the eye, the sign in the sign
  // bits of lanes 0..2, the margin in every lane.
  __m128 row0, row1, row2, row3, products, eye, signs, margins;
  // The projection's (xscaler, yscaler) and (sxcenter, sycenter) in lanes 0
  // and 1.
  __m128 scale_xy, center_xy;
#endif

  ObjectTransform()
      : f00(final.m[0][0]), f01(final.m[0][1]), f02(final.m[0][2]), f10(final.m[1][0]),
        f11(final.m[1][1]), f12(final.m[1][2]), f20(final.m[2][0]), f21(final.m[2][1]),
        f22(final.m[2][2]), f30(final.m[3][0]), f31(final.m[3][1]), f32(final.m[3][2]), m12(::m12),
        m45(::m45), m78(::m78), frame(cframe), projection(current_projection()) {
    place_eye();
#if defined(__SSE2__)
    row0 = _mm_setr_ps(f00, f01, f02, 0.0f);
    row1 = _mm_setr_ps(f10, f11, f12, 0.0f);
    row2 = _mm_setr_ps(f20, f21, f22, 0.0f);
    row3 = _mm_setr_ps(f30, f31, f32, 0.0f);
    products = _mm_setr_ps(m12, m45, m78, 0.0f);
    eye = _mm_setr_ps(ex, ey, ez, 0.0f);
    signs = _mm_setr_ps(sign, sign, sign, 0.0f);
    margins = _mm_set1_ps(margin);
    scale_xy = _mm_setr_ps(projection.xscaler, projection.yscaler, 0.0f, 0.0f);
    center_xy = _mm_setr_ps(projection.sxcenter, projection.sycenter, 0.0f, 0.0f);
#endif
  }

  // The pre-test's margin, relative to the eye's distance from the face's
  // first corner (as the sum of the three coordinate distances): a face is
  // skipped only when the eye lies clearly behind its plane, at an angle of
  // at least about 1/16 radian (3.6 degrees) below it. The drawing's own
  // winding, from the transformed corners, moves with the rounding of the
  // fast transform (products of object coordinates) and of the projection,
  // the more the smaller a face is against its distance from the eye. Over
  // every frame of the show's villages (faces down to about a thousandth of
  // their distance), a margin of 1/256 still skipped a few faces the filing
  // files and 1/32 none; the audit (PreTestAudit) checks any other data.
  static constexpr float kFrontMargin = 1.0f / 16.0f;

  // The eye (the camera-space origin) in object space: the point p with
  // p * R + T = 0 for the 3 x 3 R and translation T, solved in double.
  void place_eye() {
    const double r[3][3] = {{f00, f01, f02}, {f10, f11, f12}, {f20, f21, f22}};
    const double c00 = r[1][1] * r[2][2] - r[1][2] * r[2][1];
    const double c01 = r[1][2] * r[2][0] - r[1][0] * r[2][2];
    const double c02 = r[1][0] * r[2][1] - r[1][1] * r[2][0];
    const double det = r[0][0] * c00 + r[0][1] * c01 + r[0][2] * c02;
    // Inverse by cofactors: inv[i][j] = cofactor(j, i) / det.
    const double inv[3][3] = {{c00 / det, (r[0][2] * r[2][1] - r[0][1] * r[2][2]) / det,
                               (r[0][1] * r[1][2] - r[0][2] * r[1][1]) / det},
                              {c01 / det, (r[0][0] * r[2][2] - r[0][2] * r[2][0]) / det,
                               (r[0][2] * r[1][0] - r[0][0] * r[1][2]) / det},
                              {c02 / det, (r[0][1] * r[2][0] - r[0][0] * r[2][1]) / det,
                               (r[0][0] * r[1][1] - r[0][1] * r[1][0]) / det}};
    const double t[3] = {f30, f31, f32};
    double e[3];
    for (int i = 0; i < 3; ++i)
      e[i] = -(t[0] * inv[0][i] + t[1] * inv[1][i] + t[2] * inv[2][i]);
    ex = static_cast<float>(e[0]);
    ey = static_cast<float>(e[1]);
    ez = static_cast<float>(e[2]);
    sign = det < 0.0 ? -0.0f : 0.0f;
    const bool placed = det != 0.0 && std::isfinite(det) && std::isfinite(ex) &&
                        std::isfinite(ey) && std::isfinite(ez);
    margin = placed ? kFrontMargin : std::numeric_limits<float>::infinity();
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
    const __m128 cz = _mm_movehl_ps(c, c);
    _mm_store_ss(&v.cz, cz);
    project_sse2(v, c, cz);
  }

  // project_vertex's operations, in the same order, on the camera
  // coordinates still in registers (cx, cy in lanes 0 and 1 of c, cz in lane
  // 0 of cz): the screen's x and y are worked in two lanes of one register,
  // as are uz and vz, instead of reloading cx and cy from the record.
  void project_sse2(Vertex &v, __m128 c, __m128 cz) const {
    const __m128 iz = _mm_div_ss(_mm_set_ss(1.0f), _mm_mul_ss(cz, _mm_set_ss(projection.zscaler)));
    _mm_store_ss(&v.iz, iz);
    v.clip = 2;
    if (!(_mm_cvtss_f32(cz) >= projection.zclip)) return;
    v.clip = 1;
    const __m128 iz_xy = _mm_shuffle_ps(iz, iz, 0x00);
    const __m128 s = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(c, scale_xy), iz_xy), center_xy);
    _mm_storel_pi(reinterpret_cast<__m64 *>(&v.sx), s);
    const __m128 uv = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double *>(&v.u)));
    _mm_storel_pi(reinterpret_cast<__m64 *>(&v.uz), _mm_mul_ps(uv, iz_xy));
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

  // The pre-test of the corners' transform: false only when the eye lies
  // clearly behind the plane of a face whose unit normal is (nx, ny, nz) as
  // the loader computes it, so that its corners, once transformed, wind the
  // wrong way and the face is not filed. With d = first corner - eye, the
  // face is kept when  sign * (n . d) + margin * (|dx| + |dy| + |dz|) >= 0,
  // the three lanes summed as (0 + 2) + 1; a NaN anywhere keeps it.
  bool may_face_eye_scalar(const Face &face) const {
    const Vertex &a = *face.vert[0];
    const float dx = a.x - ex, dy = a.y - ey, dz = a.z - ez;
    const float s = std::copysign(1.0f, sign);
    const float t0 = face.nx * s * dx + margin * std::fabs(dx);
    const float t1 = face.ny * s * dy + margin * std::fabs(dy);
    const float t2 = face.nz * s * dz + margin * std::fabs(dz);
    return !((t0 + t2) + t1 < 0.0f);
  }

#if defined(__SSE2__)
  bool may_face_eye_sse2(const Face &face) const {
    const __m128 corner = _mm_load_ps(&face.vert[0]->x); // x, y, z, xy
    const __m128 d = _mm_sub_ps(corner, eye);
    const __m128 abs = _mm_andnot_ps(_mm_set1_ps(-0.0f), d);
    const __m128 n = _mm_xor_ps(_mm_loadu_ps(&face.nx), signs); // nx, ny, nz, (tnx)
    const __m128 t = _mm_add_ps(_mm_mul_ps(n, d), _mm_mul_ps(margins, abs));
    const __m128 sum = _mm_add_ss(_mm_add_ss(t, _mm_movehl_ps(t, t)), _mm_shuffle_ps(t, t, 0x55));
    return !(_mm_cvtss_f32(sum) < 0.0f);
  }
  bool may_face_eye(const Face &face) const { return may_face_eye_sse2(face); }
#else
  bool may_face_eye(const Face &face) const { return may_face_eye_scalar(face); }
#endif

  // Stamps the vertex with the frame and transforms it.
  void vertex(Vertex &v) const {
    v.frame = frame;
    vertex_position(v);
  }
};

// The screen-space winding of three projected corners,
// (a.sx - b.sx) * (c.sy - b.sy) - (a.sy - b.sy) * (c.sx - b.sx): positive
// exactly when they run counter-clockwise (x right, y down).
inline float screen_winding_scalar(const Vertex &a, const Vertex &b, const Vertex &c) {
  return (a.sx - b.sx) * (c.sy - b.sy) - (a.sy - b.sy) * (c.sx - b.sx);
}

#if defined(__SSE2__)
// The same operations in two lanes: (a - b) by (sx, sy), times (c - b) with
// its lanes swapped, the two products' difference in lane 0.
inline float screen_winding_sse2(const Vertex &a, const Vertex &b, const Vertex &c) {
  const auto screen = [](const Vertex &v) {
    return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double *>(&v.sx)));
  };
  const __m128 pb = screen(b);
  const __m128 ab = _mm_sub_ps(screen(a), pb), cb = _mm_sub_ps(screen(c), pb);
  const __m128 products = _mm_mul_ps(ab, _mm_shuffle_ps(cb, cb, 0xE1));
  return _mm_cvtss_f32(_mm_sub_ss(products, _mm_shuffle_ps(products, products, 0x55)));
}
inline float screen_winding(const Vertex &a, const Vertex &b, const Vertex &c) {
  return screen_winding_sse2(a, b, c);
}
#else
inline float screen_winding(const Vertex &a, const Vertex &b, const Vertex &c) {
  return screen_winding_scalar(a, b, c);
}
#endif
