// The filler against an independent reference rasterizer, on thousands of
// seeded random triangles that need no clipping.
//
// The reference decides coverage per pixel with exact edge functions: corner
// coordinates are floats of at least 2, so each is an integer multiple of
// 2^-22 and every edge test below is exact in 128-bit integers. A pixel
// (x, y) is covered when P.sy <= y < R.sy and xleft(y) <= x < xright(y), the
// same ceiling rules the filler uses (rows from ceil(top) to ceil(bottom) - 1,
// columns from ceil(left) to ceil(right) - 1). Depth and texel coordinates
// come from an exact perspective divide of the planes through the corners.
//
// Where the filler may differ, the bound is derived from its steps (all in
// 16.16 units, u = 2^-24 the float rounding unit):
// - the edge start a.sx * 65536 + xla * s is rounded once as a float sum
//   (at most |sum| u) and once to an integer (1/2), and carries xla's error
//   times s < 1; the step xla = round((b.sx - a.sx) * 65536 / D) is off the
//   exact slope by at most 1/2 + 3 |xla| u (a rounded difference, a rounded
//   divisor and a rounded quotient). After k rows the walk is off by at most
//   |sum| u + 1/2 + (k + 1) (1/2 + 3.01 |xla| u) units: about k x 2^-17
//   pixels for ordinary slopes. A pixel whose centre lies that close to an
//   exact edge may fall either way;
// - thin triangles, whose width at the middle row is 0.5 pixels or less, are
//   left empty by the filler.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "raster_support.h"

namespace raster_test {
namespace {

constexpr double kUnit = 1.0 / 16777216.0; // float rounding unit, 2^-24
constexpr double kScale = 4194304.0;       // 2^22: corner coordinates are multiples of 2^-22

using i128 = __int128;

i128 fixed(float f) {
  return static_cast<i128>(static_cast<int64_t>(static_cast<double>(f) * kScale));
}

// An edge from its upper corner a to its lower corner b (a.sy < b.sy).
struct Edge {
  const Vertex *a, *b;

  // Sign of x - x_edge(y) for the pixel centre (x, y): exact.
  int side(int x, int y) const {
    const i128 lhs = (i128(x) * int64_t(kScale) - fixed(a->sx)) * (fixed(b->sy) - fixed(a->sy));
    const i128 rhs = (fixed(b->sx) - fixed(a->sx)) * (i128(y) * int64_t(kScale) - fixed(a->sy));
    return lhs > rhs ? 1 : lhs < rhs ? -1 : 0;
  }
  double x_at(double y) const {
    return a->sx + (double(b->sx) - a->sx) * (y - a->sy) / (double(b->sy) - a->sy);
  }
  // How far the filler's 16.16 walk of this edge may be off, in pixels, at row y.
  double walk_bound(int y) const {
    const double d = double(b->sy) - a->sy;
    const double step = std::fabs((double(b->sx) - a->sx) * 65536.0 / d);
    const double start = std::fabs(a->sx * 65536.0) + step;
    const double rows = y - std::ceil(double(a->sy));
    const double units = start * kUnit + 0.5 + (rows + 1) * (0.5 + 3.01 * step * kUnit);
    return units / 65536.0;
  }
};

// The reference triangle: corners sorted by sy, the exact width at the middle
// row, and the planes of iz, uz and vz.
struct Reference {
  const Vertex *p, *q, *r;
  double width;
  bool long_edge_right;
  double iz0, izx, izy, uz0, uzx, uzy, vz0, vzx, vzy; // plane = c0 + cx x + cy y

  explicit Reference(const Triangle &t) {
    p = &t.v[0], q = &t.v[1], r = &t.v[2];
    if (q->sy < p->sy) std::swap(p, q);
    if (r->sy < p->sy) std::swap(p, r);
    if (r->sy < q->sy) std::swap(q, r);
    const i128 num = (fixed(r->sx) - fixed(p->sx)) * (fixed(q->sy) - fixed(p->sy)) +
                     (fixed(p->sx) - fixed(q->sx)) * (fixed(r->sy) - fixed(p->sy));
    const double den = (double(r->sy) - p->sy);
    width = den > 0 ? static_cast<double>(num) / (kScale * kScale) / den : 0.0;
    long_edge_right = num > 0;
    plane(&Vertex::iz, iz0, izx, izy);
    plane(&Vertex::uz, uz0, uzx, uzy);
    plane(&Vertex::vz, vz0, vzx, vzy);
  }

  void plane(float Vertex::*f, double &c0, double &cx, double &cy) const {
    const double x1 = double(q->sx) - p->sx, y1 = double(q->sy) - p->sy;
    const double x2 = double(r->sx) - p->sx, y2 = double(r->sy) - p->sy;
    const double f1 = double(q->*f) - p->*f, f2 = double(r->*f) - p->*f;
    const double det = x1 * y2 - x2 * y1;
    cx = (f1 * y2 - f2 * y1) / det;
    cy = (x1 * f2 - x2 * f1) / det;
    c0 = p->*f - cx * p->sx - cy * p->sy;
  }

  // The left and right edges at row y.
  Edge long_edge() const { return {p, r}; }
  Edge short_edge(int y) const { return y < q->sy ? Edge{p, q} : Edge{q, r}; }
  Edge left(int y) const { return long_edge_right ? short_edge(y) : long_edge(); }
  Edge right(int y) const { return long_edge_right ? long_edge() : short_edge(y); }

  bool covers(int x, int y) const {
    if (!(p->sy <= y && y < r->sy)) return false;
    return left(y).side(x, y) >= 0 && right(y).side(x, y) < 0;
  }
  // A pixel near enough to an edge for the 16.16 walk to put it either way.
  bool near_edge(int x, int y) const {
    const Edge l = left(y), rt = right(y);
    return std::fabs(x - l.x_at(y)) <= l.walk_bound(y) ||
           std::fabs(x - rt.x_at(y)) <= rt.walk_bound(y);
  }

  // The filler divides by iz at the ends of its blocks, and the last block of
  // a row ends on the ceiling of the right edge, up to a pixel outside the
  // triangle. Where the plane of iz comes near 0 within that pixel (a face
  // seen nearly edge-on, with corners at very different depths), the
  // interpolated depth there is unbounded: such triangles are left out.
  bool depth_stays_positive_around() const {
    const double reach = std::fabs(izx) + std::fabs(izy); // most iz falls within a pixel
    const double limit = 1.0 / 400.0;
    return p->iz - reach > limit && q->iz - reach > limit && r->iz - reach > limit;
  }

  double iz(double x, double y) const { return iz0 + izx * x + izy * y; }
  double u(double x, double y) const { return (uz0 + uzx * x + uzy * y) / iz(x, y); }
  double v(double x, double y) const { return (vz0 + vzx * x + vzy * y) / iz(x, y); }
};

std::string describe(const Reference &ref, int y) {
  char buf[512];
  const Edge l = ref.left(y), r = ref.right(y);
  std::snprintf(buf, sizeof buf,
                " P %.9g,%.9g,%.9g Q %.9g,%.9g,%.9g R %.9g,%.9g,%.9g width %.6g left x %.9g (bound "
                "%.3g) right x "
                "%.9g (bound %.3g)",
                ref.p->sx, ref.p->sy, ref.p->iz, ref.q->sx, ref.q->sy, ref.q->iz, ref.r->sx,
                ref.r->sy, ref.r->iz, ref.width, l.x_at(y), l.walk_bound(y), r.x_at(y),
                r.walk_bound(y));
  return buf;
}

// A random triangle around (cx, cy) of about the given size: depth around
// `depth`, tilted less the smaller the triangle is, and textured at between
// a tenth of a texel and three texels per pixel.
struct TriangleShape {
  float cx, cy, size, depth, tilt, u0, v0, ux, uy, vx, vy;
};

TriangleShape random_shape(SplitMix &rng, float size) {
  TriangleShape s;
  s.cx = rng.in(2.0, 318.0);
  s.cy = rng.in(2.0, 198.0);
  s.size = size;
  s.depth = rng.in(2.0, 300.0);
  s.tilt = std::min(0.8f, size / 60.0f);
  s.u0 = rng.in(-300.0, 300.0);
  s.v0 = rng.in(-300.0, 300.0);
  s.ux = rng.in(-3.0, 3.0);
  s.uy = rng.in(-3.0, 3.0);
  s.vx = rng.in(-3.0, 3.0);
  s.vy = rng.in(-3.0, 3.0);
  return s;
}

Corner random_corner(SplitMix &rng, const TriangleShape &s) {
  auto clampf = [](float v, float lo, float hi) { return std::min(std::max(v, lo), hi); };
  Corner c;
  c.sx = clampf(s.cx + rng.in(-s.size, s.size), 2.0f, 317.9f);
  c.sy = clampf(s.cy + rng.in(-s.size, s.size), 2.0f, 197.9f);
  c.iz = 1.0f / (s.depth * (1.0f + rng.in(-s.tilt, s.tilt)));
  c.u = s.u0 + s.ux * c.sx + s.uy * c.sy;
  c.v = s.v0 + s.vx * c.sx + s.vy * c.sy;
  return c;
}

// Cyclic difference of two texel coordinates known modulo 16.
int mod16_difference(int a, int b) { return ((a - b) % 16 + 24) % 16 - 8; }

class ReferenceRasterizer : public RasterTest {
protected:
  void SetUp() override {
    RasterTest::SetUp();
    use_coordinate_texture();
  }
};

TEST_F(ReferenceRasterizer, CoverageDepthAndTexelsAgreeOnRandomTriangles) {
  SplitMix rng{20260423};
  const float sizes[] = {2.0f, 8.0f, 30.0f, 90.0f, 200.0f};
  int triangles = 0, thin = 0, steep = 0, texels_checked = 0, texels_within_one = 0, covered = 0,
      near_edge_mismatches = 0, texels_exact = 0;
  double worst_walk = 0;
  for (int n = 0; n < 4000; ++n) {
    const TriangleShape shape = random_shape(rng, sizes[n % 5]);
    Triangle t(random_corner(rng, shape), random_corner(rng, shape), random_corner(rng, shape));
    std::fill(depth.begin(), depth.end(), kEmptyDepth);
    std::fill(frame.begin(), frame.end(), kBackground);
    t.draw();
    ++triangles;
    SCOPED_TRACE(testing::Message() << "triangle " << n);

    const Reference ref(t);
    if (!ref.depth_stays_positive_around()) {
      ++steep;
      continue;
    }
    if (std::fabs(ref.width) <= 0.5 + 1e-6) {
      ++thin;
      ASSERT_EQ(drawn_count(), 0) << "a thin triangle drew";
      continue;
    }
    for (int y = 0; y < kFrameHeight; ++y) {
      for (int x = 0; x < kFrameWidth; ++x) {
        const bool exact = ref.covers(x, y);
        const bool filled = drawn(x, y);
        if (exact != filled) {
          ++near_edge_mismatches;
          ASSERT_TRUE(ref.near_edge(x, y)) << "pixel " << x << "," << y << " exact " << exact
                                           << " filled " << filled << describe(ref, y);
          const Edge l = ref.left(y), r = ref.right(y);
          worst_walk =
              std::max(worst_walk, std::min(std::fabs(x - l.x_at(y)), std::fabs(x - r.x_at(y))));
          continue;
        }
        if (!filled) continue;
        ++covered;

        // Depth: the integer part of 1 / iz, interpolated linearly over 16
        // pixels between exact divisions. The chord of 1 / (a + b x) over 16
        // pixels is at most 16^2 / 8 * 2 b^2 d^3; the truncations of the step
        // and of each pixel's depth add one each.
        // The pixel's block lies within 16 pixels of it and within the span,
        // whose end (the ceiling of the right edge) may lie a pixel outside.
        const double x0 = std::max(x - 16.0, ref.left(y).x_at(y));
        const double x1 = std::min(x + 16.0, ref.right(y).x_at(y) + 1.0);
        const double izmin = std::min(ref.iz(x0, y), ref.iz(x1, y));
        const double iz = ref.iz(x, y);
        const double exact_depth = 1.0 / iz;
        const double dmax = 1.0 / izmin;
        const double chord = 64.0 * ref.izx * ref.izx * std::pow(std::max(dmax, exact_depth), 3);
        const double depth_bound = 2.0 + chord + exact_depth * 1e-4;
        ASSERT_NEAR(depth_at(x, y), exact_depth, depth_bound) << "pixel " << x << "," << y;

        // Texels: u = uz / iz, interpolated linearly over a block. Its chord is
        // at most 16^2 / 8 |u''|, u'' = 2 izx (uzx iz - uz izx) / iz^3 (the
        // bracket is constant along the row), largest at the block end with the
        // smallest iz. The floor and the rotated stepping add one texel. The
        // 16.16 walks of uz (half a unit per row and per pixel stepped, and a
        // few units at the start) are multiplied by the depth in the divide.
        const double uz = ref.uz0 + ref.uzx * x + ref.uzy * y;
        const double vz = ref.vz0 + ref.vzx * x + ref.vzy * y;
        const double cube = std::pow(izmin, 3);
        const double u_chord = 32 * 2 * std::fabs(ref.izx * (ref.uzx * iz - uz * ref.izx)) / cube;
        const double v_chord = 32 * 2 * std::fabs(ref.izx * (ref.vzx * iz - vz * ref.izx)) / cube;
        const double steps = (y - ref.p->sy + 1) + (x - ref.left(y).x_at(y) + 1) + 4;
        const double walk = steps * exact_depth / 65536.0;
        const double u_bound = 1.0 + u_chord + walk + std::fabs(ref.u(x, y)) * 1e-4;
        const double v_bound = 1.0 + v_chord + walk + std::fabs(ref.v(x, y)) * 1e-4;
        const int du =
            mod16_difference(pixel(x, y) & 15, static_cast<int>(std::floor(ref.u(x, y))) & 15);
        const int dv =
            mod16_difference(pixel(x, y) >> 4, static_cast<int>(std::floor(ref.v(x, y))) & 15);
        if (u_bound < 7 && v_bound < 7) {
          ASSERT_LE(std::abs(du), u_bound) << "pixel " << x << "," << y;
          ASSERT_LE(std::abs(dv), v_bound) << "pixel " << x << "," << y;
          ++texels_checked;
          texels_within_one += std::abs(du) <= 1 && std::abs(dv) <= 1;
        }
        texels_exact += du == 0 && dv == 0;
      }
    }
    ASSERT_EQ(clipcounts.in[0] + clipcounts.in[1] + clipcounts.in[2] + clipcounts.in[3] +
                  clipcounts.in[4],
              0u);
  }
  // Edge rounding touches few pixels, and nearly every texel is the exact one.
  EXPECT_GT(triangles - thin - steep, 3000);
  EXPECT_LT(near_edge_mismatches, covered / 1000);
  EXPECT_GT(texels_checked, covered * 0.9);
  RecordProperty("covered", covered);
  RecordProperty("mismatches", near_edge_mismatches);
  std::printf("triangles %d (thin %d, steep %d), pixels %d, near-edge mismatches %d (farthest "
              "%.3g px), texels checked %d: exact %.4f, within one %.4f\n",
              triangles, thin, steep, covered, near_edge_mismatches, worst_walk, texels_checked,
              double(texels_exact) / texels_checked, double(texels_within_one) / texels_checked);
}

// Rows of exactly one and exactly two 16-pixel blocks, u falling along the row
// by steps that are no whole number of 16.16 units after the division by
// depth, so that how a block's step is rounded (down, by the shift) shows in
// the texels. In these rows the filler's steps land every texel on the exact
// one, which pins each of them against the reference.
TEST_F(ReferenceRasterizer, TexelsOfWholeBlockRowsMatchTheReferenceExactly) {
  struct Case {
    int width;
    float depth, u0, du; // texels at the left edge, and per pixel
  };
  const Case cases[] = {
      {16, 9.9f, 50.2f, -0.6f},
      {16, 7.4f, 61.86f, -2.31f},
      {32, 33.5f, 95.72f, -2.22f},
      {32, 2.4f, 71.7f, -0.89f},
  };
  constexpr float x0 = 40, y0 = 20, v0 = 5.5f;
  constexpr int y = 20;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.width << " pixels, depth " << c.depth << ", u " << c.u0 << " step " << c.du);
    std::fill(depth.begin(), depth.end(), kEmptyDepth);
    std::fill(frame.begin(), frame.end(), kBackground);
    // One row: the left edge vertical at x0, the right edge at x0 + width.
    const float iz = 1.0f / c.depth;
    Triangle t({x0, y0, iz, c.u0, v0}, {x0 + c.width, y0, iz, c.u0 + c.du * c.width, v0},
               {x0, y0 + 1, iz, c.u0, v0 + 1});
    t.draw();
    ASSERT_EQ(drawn_count(), c.width);
    const Reference ref(t);
    for (int x = static_cast<int>(x0); x < static_cast<int>(x0) + c.width; ++x) {
      ASSERT_TRUE(drawn(x, y)) << "column " << x;
      EXPECT_EQ(pixel(x, y) & 15, static_cast<int>(std::floor(ref.u(x, y))) & 15)
          << "u at column " << x << ", exact " << ref.u(x, y);
      EXPECT_EQ(pixel(x, y) >> 4, static_cast<int>(std::floor(ref.v(x, y))) & 15)
          << "v at column " << x;
    }
  }
}

// The fill of a triangle through the edge set-ups and the row fill alone,
// with none of drawtexturepoly's tests between the thin-triangle rule and
// the set-up: the pixels it writes are the ones drawtexturepoly must write.
// The steps along a row are left at 0, which changes no pixel's coverage.
void fill_through_the_edges(const Triangle &t, const uint8_t *texture) {
  const Vertex *p = &t.v[0], *q = &t.v[1], *r = &t.v[2];
  if (q->sy < p->sy) std::swap(p, q);
  if (r->sy < p->sy) std::swap(p, r);
  if (r->sy < q->sy) std::swap(q, r);
  if (r->sy == p->sy) return;
  const float s = (q->sy - p->sy) / (r->sy - p->sy);
  const float width = (r->sx - p->sx) * s + (p->sx - q->sx);
  if (!(std::fabs(width) > 0.5f)) return;
  zca = 0.0f;
  uca = vca = 0;
  curtex = texture;
  if (width > 0) {
    setupright(p, r);
    if (setupleft(p, q)) fill16btg(p->sy, q->sy);
    if (setupleft(q, r)) fill16btg(q->sy, r->sy);
  } else {
    setupleft(p, r);
    if (setupright(p, q)) fill16btg(p->sy, q->sy);
    if (setupright(q, r)) fill16btg(q->sy, r->sy);
  }
}

// Faces of a pixel or less, most of which hold no pixel centre: the filler
// may drop such a face before its set-up, but must write exactly the pixels
// the full edge walk writes, and those agree with the exact reference (but
// for pixels within the walk's rounding of an edge).
TEST_F(ReferenceRasterizer, SubPixelTrianglesWriteWhatTheFullEdgeWalkWrites) {
  SplitMix rng{20261214};
  const float sizes[] = {0.2f, 0.5f, 0.9f, 1.4f};
  std::vector<uint16_t> walked(depth.size());
  int empty_but_wide = 0, written = 0;
  for (int n = 0; n < 8000; ++n) {
    const TriangleShape shape = random_shape(rng, sizes[n % 4]);
    Triangle t(random_corner(rng, shape), random_corner(rng, shape), random_corner(rng, shape));
    SCOPED_TRACE(testing::Message() << "triangle " << n);
    std::fill(depth.begin(), depth.end(), kEmptyDepth);
    fill_through_the_edges(t, texture.data());
    walked = depth;
    std::fill(depth.begin(), depth.end(), kEmptyDepth);
    t.draw();

    const Reference ref(t);
    const int reach = static_cast<int>(shape.size) + 3; // pixels around the centre
    const int x0 = static_cast<int>(shape.cx) - reach, x1 = static_cast<int>(shape.cx) + reach;
    const int y0 = static_cast<int>(shape.cy) - reach, y1 = static_cast<int>(shape.cy) + reach;
    int drawn_here = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, kFrameHeight); ++y)
      for (int x = std::max(x0, 0); x < std::min(x1, kFrameWidth); ++x) {
        const bool filled = drawn(x, y);
        drawn_here += filled;
        ASSERT_EQ(filled, walked[static_cast<size_t>(y * kFrameWidth + x)] != kEmptyDepth)
            << "pixel " << x << "," << y << describe(ref, y);
        if (std::fabs(ref.width) > 0.5 + 1e-6 && filled != ref.covers(x, y)) {
          ASSERT_TRUE(ref.near_edge(x, y)) << "pixel " << x << "," << y << describe(ref, y);
        }
      }
    ASSERT_EQ(drawn_here, drawn_count()) << "a pixel outside the triangle's box";
    written += drawn_here > 0;
    empty_but_wide += drawn_here == 0 && std::fabs(ref.width) > 0.5 + 1e-6 &&
                      std::ceil(ref.p->sy) != std::ceil(ref.r->sy);
  }
  // Both kinds were drawn: faces that write and faces that pass the thin
  // rule and have rows yet write nothing.
  EXPECT_GT(written, 0);
  EXPECT_GT(empty_but_wide, 0);
}

} // namespace
} // namespace raster_test
