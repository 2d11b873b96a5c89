// The textured span filler: perspective-correct texture mapping with a 16-bit
// depth buffer. The perspective division runs at the first pixel of a span and
// then once per 16 pixels; texel coordinates and depth step linearly between.
#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/fixed.h"
#include "raster/block16.h"
#include "raster/raster_local.h"

uint8_t *dblbuf;
uint16_t *Izbuf;

thread_local int32_t xlc, xla, xrc, xra;
thread_local float zlc, zla;
thread_local int32_t ulc, ula, vlc, vla;
thread_local int32_t uca, vca;
thread_local float zca;
thread_local const uint8_t *curtex;
thread_local FillBand fill_band = kEveryRow;

namespace {

// The part of the frame a fill may write: the clip rectangle, cut to the
// buffers. Half-open in both directions.
struct Window {
  int32_t x0, x1, y0, y1;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// The rows of the frame buffers at a row width of `width` (> 0). A frame's
// triangles all see the same width, so the division is redone only when the
// width changes, not for each of the two fills of every triangle.
int32_t buffer_rows(int32_t width) {
  thread_local int32_t width_seen = 0, rows = 0;
  if (width != width_seen) {
    rows = kFramePixels / width;
    width_seen = width;
  }
  return rows;
}

Window writable_window() {
  if (!dblbuf || !Izbuf || sxlen <= 0) return {0, 0, 0, 0};
  return {std::max(sxclipmin, 0), std::min(sxclipmax, sxlen), std::max(syclipmin, 0),
          std::min(syclipmax, buffer_rows(sxlen))};
}

using block16::rotate16;

// Depth test of n pixels (bit i of the mask is pixel i). The 16.16 depth
// starts at ds and steps by dstep; a pixel passes when its depth is below the
// buffer's, which then takes it. Pixels outside [lo, hi) take no part.
uint32_t depth_test(uint16_t *z, int n, int32_t ds, int32_t dstep, int lo, int hi) {
  // Clamping the run to the window is safe: a pixel outside it only advanced
  // the depth, which is computed directly for the first one.
  const int first = std::max(lo, 0), stop = std::min(hi, n);
  uint32_t mask = 0;
  if (first >= stop) return mask;
  auto d = static_cast<uint32_t>(ds) + static_cast<uint32_t>(first) * static_cast<uint32_t>(dstep);
  for (int i = first; i < stop; ++i, d += static_cast<uint32_t>(dstep)) {
    const auto depth = static_cast<uint16_t>(d >> 16);
    if (depth < z[i]) {
      mask |= 1u << i;
      z[i] = depth;
    }
  }
  return mask;
}

// One block of n pixels from x. A block wholly within the window whose 16
// entries from x lie within the row goes to the block kernels; any other
// (at the window's edges) to the general depth test above.
[[gnu::always_inline]] inline void draw_block(uint8_t *row, uint16_t *zrow, int32_t x, int n,
                                              int32_t lo, int32_t hi, int32_t ds, int32_t dstep,
                                              int32_t us, int32_t vs, int32_t lua, int32_t lva) {
  const block16::TexelWalk walk{rotate16(us), rotate16(vs), rotate16(lua), rotate16(lva)};
  if (x >= lo && x + n <= hi && x + 16 <= sxlen) {
    block16::write_texels(row + x, block16::depth_test(zrow + x, n, ds, dstep), walk, curtex);
    return;
  }
  block16::write_texels_scalar(row + x, depth_test(zrow + x, n, ds, dstep, lo - x, hi - x), walk,
                               curtex);
}

// Perspective at one point of a span: the depth in 16.16 and the texel
// coordinates in 16.16.
struct SpanPoint {
  int32_t d, u, v;
};
inline SpanPoint perspective(float z, int32_t u, int32_t v) {
  const int32_t d = round_to_int(65536.0f / z);
  return {d, mul_shift16(u, d), mul_shift16(v, d)};
}

// One row of the fill: columns xl/65536 up to, not including, xr/65536 (both
// 16.16 ceilings), written only within [win.x0, win.x1).
void fill_row(uint8_t *row, uint16_t *zrow, int32_t xl, int32_t xr, const Window &win, float zb,
              int32_t ub, int32_t vb) {
  int32_t count = wrap_sub(xr, xl) >> 16;
  if (count <= 0) return;
  int32_t x = xl >> 16;
  const int32_t lo = std::max(x, win.x0), hi = std::min(x + count, win.x1);
  if (lo >= hi) return;

  float z = zlc;
  int32_t u = ulc, v = vlc;
  const int32_t p = wrap_sub(xl, xlc); // edge to first pixel centre
  if (p > 0) {
    z += static_cast<float>(p) * zca / 65536.0f;
    u = wrap_add(u, mul_shift16(p, uca));
    v = wrap_add(v, mul_shift16(p, vca));
  }

  // Blocks wholly left of the window are stepped without their divisions;
  // `s` is then recomputed from the same values the skipped block would have
  // left, so the visible pixels come out the same.
  SpanPoint s{};
  bool s_valid = false;
  while (count >= 16) {
    if (x >= hi) return;
    const bool visible = x + 16 > lo;
    if (visible && !s_valid) s = perspective(z, u, v);
    z += zb;
    u = wrap_add(u, ub);
    v = wrap_add(v, vb);
    if (visible) {
      const SpanPoint e = perspective(z, u, v);
      const int32_t lua = wrap_sub(e.u, s.u) >> 4;
      const int32_t lva = wrap_sub(e.v, s.v) >> 4;
      const int32_t dstep = wrap_sub(e.d, s.d) >> 4;
      draw_block(row, zrow, x, 16, lo, hi, s.d, dstep, s.u, s.v, lua, lva);
      s = e;
    }
    s_valid = visible;
    x += 16;
    count -= 16;
  }
  if (count == 0 || x >= hi) return;

  const int n = count; // 1..15, and the remainder reaches into the window
  if (!s_valid) s = perspective(z, u, v);
  if (n == 1) {
    // One pixel: its depth and texel are the span point's own, and the steps
    // toward the block's end, which only later pixels read, are not needed.
    if (x < lo) return;
    const auto depth = static_cast<uint16_t>(static_cast<uint32_t>(s.d) >> 16);
    if (depth < zrow[x]) {
      zrow[x] = depth;
      row[x] = block16::texel(curtex, rotate16(s.u), rotate16(s.v));
    }
    return;
  }
  u = wrap_add(u, wrap_mul(uca, n));
  v = wrap_add(v, wrap_mul(vca, n));
  z += static_cast<float>(n) * zca;
  const SpanPoint e = perspective(z, u, v);
  const int32_t lua = wrap_sub(e.u, s.u) / n;
  const int32_t lva = wrap_sub(e.v, s.v) / n;
  const int32_t dstep = wrap_sub(e.d, s.d) / n;
  draw_block(row, zrow, x, n, lo, hi, s.d, dstep, s.u, s.v, lua, lva);
}

[[gnu::always_inline]] inline void step_edges_one_row() {
  zlc += zla;
  xlc = wrap_add(xlc, xla);
  xrc = wrap_add(xrc, xra);
  ulc = wrap_add(ulc, ula);
  vlc = wrap_add(vlc, vla);
}

// Steps the edges over rows that are not drawn. Legitimate triangles never
// start above the window (the clip stages keep every corner within it), so a
// long skip comes only from non-finite corners and is taken in one step.
void step_edges(int64_t rows) {
  if (rows <= kFramePixels) {
    for (int64_t i = 0; i < rows; ++i)
      step_edges_one_row();
    return;
  }
  const auto k = static_cast<int32_t>(static_cast<uint32_t>(rows));
  zlc += zla * static_cast<float>(rows);
  xlc = wrap_add(xlc, wrap_mul(xla, k));
  xrc = wrap_add(xrc, wrap_mul(xra, k));
  ulc = wrap_add(ulc, wrap_mul(ula, k));
  vlc = wrap_add(vlc, wrap_mul(vla, k));
}

// std::ceil(y) - y, the distance from y down to the first row below it,
// given top = ceil_to_int(y): the ceiling converts back to float exactly
// whenever it is not INT32_MIN (below 2^24 every integer is a float; above,
// y is an integer and its own ceiling), and the library ceiling takes the
// rest (NaN, infinities, values out of the int32 range), which keeps it
// off the path of every legitimate triangle.
inline float ceil_gap(float y, int32_t top) {
  if (top == INT32_MIN) return std::ceil(y) - y;
  return static_cast<float>(top) - y;
}

// Ceiling of a 16.16 number, still in 16.16.
inline int32_t ceil16(int32_t x) {
  return static_cast<int32_t>((static_cast<uint32_t>(x) + 0xFFFFu) & 0xFFFF0000u);
}

// An edge's x in 16.16 at its first row and its step per row, from the
// higher corner a to the lower b, `top` the first row's integer ceiling of
// a->sy and `d` = b->sy - a->sy. The edge set-ups take their x from here, and
// so does the test of small triangles that asks whether any row has a pixel.
struct EdgeX {
  int32_t start, step;
};
[[gnu::always_inline]] inline EdgeX edge_x(const Vertex *a, const Vertex *b, int32_t top, float d) {
  const int32_t step = round_to_int((b->sx - a->sx) * 65536.0f / d);
  return {round_to_int(a->sx * 65536.0f + static_cast<float>(step) * ceil_gap(a->sy, top)), step};
}

// The edge set-ups and the fill of rows from the corners' integer ceilings,
// which drawtexturepoly takes once per corner instead of once per use, and
// the edge's x, which it sets up first.
int32_t setup_left(const Vertex *a, const Vertex *b, int32_t top, int32_t bottom, EdgeX x) {
  const int32_t rows = wrap_sub(bottom, top);
  if (rows == 0) return 0;
  const float d = b->sy - a->sy;
  zla = (b->iz - a->iz) / d;
  xla = x.step;
  ula = round_to_int((b->uz - a->uz) * 65536.0f / d);
  vla = round_to_int((b->vz - a->vz) * 65536.0f / d);
  const float s = ceil_gap(a->sy, top); // sub-pixel distance to the first row
  xlc = x.start;
  ulc = round_to_int(a->uz * 65536.0f + static_cast<float>(ula) * s);
  vlc = round_to_int(a->vz * 65536.0f + static_cast<float>(vla) * s);
  zlc = a->iz + zla * s;
  return rows;
}

int32_t setup_right(int32_t top, int32_t bottom, EdgeX x) {
  const int32_t rows = wrap_sub(bottom, top);
  if (rows == 0) return 0;
  xra = x.step;
  xrc = x.start;
  return rows;
}

// An edge's x from a to b over rows top up to bottom, or nothing (never
// read) when it spans no row.
[[gnu::always_inline]] inline EdgeX edge_x_over(const Vertex *a, const Vertex *b, int32_t top,
                                                int32_t bottom) {
  return top == bottom ? EdgeX{0, 0} : edge_x(a, b, top, b->sy - a->sy);
}

// Whether a row between the edges at x = xl on the left and xr on the right
// holds a pixel centre: fill_row's count of pixels, above 0.
inline bool row_has_pixel(int32_t xl, int32_t xr) {
  return (wrap_sub(ceil16(xr), ceil16(xl)) >> 16) > 0;
}

// Triangles of at most this many rows are tested with any_row_has_pixel
// before their set-up.
constexpr int32_t kSmallTriangleRows = 2;

// The x of a triangle's three edges, sorted top P, middle Q, bottom R: the
// long edge P-R over rows top up to bottom, the upper P-Q over top up to
// middle, the lower Q-R over middle up to bottom.
struct TriangleEdges {
  EdgeX long_edge, upper, lower;
  int32_t top, middle, bottom;
  bool long_edge_right;
};

// Whether any row of the triangle has a pixel centre between its edges, the
// edges stepped as the fill steps them. The fill steps every row from the
// triangle's first down to the last it draws, so every row it draws sees the
// x tested here; a triangle for which this is false writes nothing.
bool any_row_has_pixel(const TriangleEdges &e) {
  EdgeX long_edge = e.long_edge;
  const auto rows_have_pixel = [&](EdgeX short_edge, int32_t rows) {
    for (int32_t i = 0; i < rows; ++i) {
      if (e.long_edge_right ? row_has_pixel(short_edge.start, long_edge.start)
                            : row_has_pixel(long_edge.start, short_edge.start))
        return true;
      short_edge.start = wrap_add(short_edge.start, short_edge.step);
      long_edge.start = wrap_add(long_edge.start, long_edge.step);
    }
    return false;
  };
  return rows_have_pixel(e.upper, e.middle - e.top) ||
         rows_have_pixel(e.lower, e.bottom - e.middle);
}

void fill_rows(int32_t y, int32_t end);

} // namespace

int32_t setupleft(const Vertex *a, const Vertex *b) {
  const int32_t top = ceil_to_int(a->sy), bottom = ceil_to_int(b->sy);
  return setup_left(a, b, top, bottom, edge_x_over(a, b, top, bottom));
}

int32_t setupright(const Vertex *a, const Vertex *b) {
  const int32_t top = ceil_to_int(a->sy), bottom = ceil_to_int(b->sy);
  return setup_right(top, bottom, edge_x_over(a, b, top, bottom));
}

void fill16btg(float y0, float y1) { fill_rows(ceil_to_int(y0), ceil_to_int(y1)); }

namespace {

// Rows y up to, not including, end.
void fill_rows(int32_t y, int32_t end) {
  const Window win = writable_window();
  if (win.empty() || !curtex) return;
  if (y < win.y0) {
    const int32_t to = std::min(win.y0, end);
    if (to <= y) return;
    step_edges(static_cast<int64_t>(to) - y);
    y = to;
  }
  // Rows of the window above this thread's band: stepped one by one, as the
  // loop below would step them after drawing (drawing leaves the edges
  // alone). This is a second skip after the one above, not one longer skip,
  // so that the rows above the window take the same path as without a band.
  if (y < fill_band.y0) {
    const int32_t to = std::min(fill_band.y0, end);
    if (to <= y) return;
    step_edges(static_cast<int64_t>(to) - y);
    y = to;
  }
  // Rows below the window (or the band) are not visited. A triangle's second
  // half starts at or below the first half's last row, so it finds nothing to
  // draw there either, and the edges it continues need no stepping.
  const int32_t last = std::min({end, win.y1, fill_band.y1});
  const float zb = 16.0f * zca;
  const int32_t ub = wrap_mul(16, uca), vb = wrap_mul(16, vca);
  for (; y < last; ++y) {
    const int64_t offset = static_cast<int64_t>(y) * sxlen;
    fill_row(dblbuf + offset, Izbuf + offset, ceil16(xlc), ceil16(xrc), win, zb, ub, vb);
    step_edges_one_row();
  }
}

} // namespace

namespace {

// The sides of the clip rectangle a projected corner lies beyond, one bit
// each: sx < xmin, sy < ymin, sx > xmax, sy > ymax. A NaN lies beyond none,
// as each of the four comparisons is then false.
constexpr unsigned kBeyondLeft = 1, kBeyondTop = 2, kBeyondRight = 4, kBeyondBottom = 8;

#if defined(__SSE2__)
// (xmin, ymin, -xmax, -ymax): a corner's (sx, sy, -sx, -sy) compared below
// it lane by lane gives the four bits (-sx < -xmax exactly when sx > xmax).
using ClipBounds = __m128;
static_assert(kBeyondLeft == 1 && kBeyondTop == 2 && kBeyondRight == 4 && kBeyondBottom == 8,
              "the bits are the compare's lanes in order");
inline ClipBounds clip_bounds() {
  return _mm_setr_ps(static_cast<float>(sxclipmin), static_cast<float>(syclipmin),
                     -static_cast<float>(sxclipmax), -static_cast<float>(syclipmax));
}
[[gnu::always_inline]] inline unsigned beyond(const Vertex &v, ClipBounds bounds) {
  const __m128 xy = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double *>(&v.sx)));
  const __m128 point = _mm_xor_ps(_mm_movelh_ps(xy, xy), _mm_setr_ps(0.0f, 0.0f, -0.0f, -0.0f));
  return static_cast<unsigned>(_mm_movemask_ps(_mm_cmplt_ps(point, bounds)));
}
#else
struct ClipBounds {
  float xmin, ymin, xmax, ymax;
};
inline ClipBounds clip_bounds() {
  return {static_cast<float>(sxclipmin), static_cast<float>(syclipmin),
          static_cast<float>(sxclipmax), static_cast<float>(syclipmax)};
}
inline unsigned beyond(const Vertex &v, const ClipBounds &b) {
  return (v.sx < b.xmin ? kBeyondLeft : 0u) | (v.sy < b.ymin ? kBeyondTop : 0u) |
         (v.sx > b.xmax ? kBeyondRight : 0u) | (v.sy > b.ymax ? kBeyondBottom : 0u);
}
#endif

} // namespace

FillTriangleHook fill_triangle_hook = nullptr;

void drawtexturepoly(Face *face) {
  const Vertex *a = face->vert[0], *b = face->vert[1], *c = face->vert[2];
  if (a->clip != 1 || b->clip != 1 || c->clip != 1) {
    // Wholly in front of the near plane: the near stage would cut nothing
    // off and hand nothing on.
    if (a->cz < zclip && b->cz < zclip && c->cz < zclip) return;
    doclipzpoly(face);
    return;
  }

  // Wholly beyond one side of the clip rectangle: nothing to draw. Cut by a
  // side: the clip stages, left, right, top, bottom in that order.
  const ClipBounds bounds = clip_bounds();
  const unsigned ca = beyond(*a, bounds), cb = beyond(*b, bounds), cc = beyond(*c, bounds);
  if (ca & cb & cc) return;
  if (const unsigned cut = ca | cb | cc) {
    if (cut & kBeyondLeft) return doclipminxpoly(face);
    if (cut & kBeyondRight) return doclipmaxxpoly(face);
    if (cut & kBeyondTop) return doclipminypoly(face);
    return doclipmaxypoly(face);
  }
  if (fill_triangle_hook) fill_triangle_hook(*face, *a, *b, *c);

  // Top P, middle Q, bottom R; equal values are never exchanged.
  const Vertex *p = a, *q = b, *r = c;
  if (q->sy < p->sy) std::swap(p, q);
  if (r->sy < p->sy) std::swap(p, r);
  if (r->sy < q->sy) std::swap(q, r);
  if (r->sy == p->sy) return;
  // The halves fill rows ceil(P.sy) up to, not including, ceil(R.sy): with
  // both ceilings equal (a triangle between two rows' centres) no row at all.
  const int32_t top = ceil_to_int(p->sy), bottom = ceil_to_int(r->sy);
  if (top == bottom) return;
  // With no corner NaN, the triangle needs no clipping and its two halves
  // write exactly those rows. A thread filling one row band skips it when
  // none of them is in the band: the band's pixels stay as they are, and
  // every triangle sets its edges and steps anew. Without a band nothing is
  // skipped here.
  if ((fill_band.y0 != kEveryRow.y0 || fill_band.y1 != kEveryRow.y1) &&
      !(std::isnan(p->sy) || std::isnan(q->sy) || std::isnan(r->sy)) &&
      (bottom <= fill_band.y0 || top >= fill_band.y1))
    return;

  // How far the long edge P-R lies to the right of Q on Q's row. A width that
  // rounds to 0 (or is not a number) draws nothing.
  const float t = (q->sy - p->sy) / (r->sy - p->sy);
  const float width = (r->sx - p->sx) * t + (p->sx - q->sx);
  if (!(std::fabs(width) > 0.5f)) return;

  // Most faces of a large model are a pixel or two high and many of them hold
  // no pixel centre: their rows' edges, set up as the fill sets them up, say
  // so before the texture and depth set-up.
  const int32_t middle = ceil_to_int(q->sy);
  const TriangleEdges edges{edge_x(p, r, top, r->sy - p->sy),
                            edge_x_over(p, q, top, middle),
                            edge_x_over(q, r, middle, bottom),
                            top,
                            middle,
                            bottom,
                            width > 0};
  if (wrap_sub(bottom, top) <= kSmallTriangleRows && !any_row_has_pixel(edges)) return;

  const float w = 1.0f / width;
  const float w16 = w * 65536.0f;
  zca = ((r->iz - p->iz) * t + (p->iz - q->iz)) * w;
  uca = round_to_int(((r->uz - p->uz) * t + (p->uz - q->uz)) * w16);
  vca = round_to_int(((r->vz - p->vz) * t + (p->vz - q->vz)) * w16);

  curtex = texture_of(*face);
  if (!curtex) return; // the object drawing files no such face; stay safe anyway

  if (width > 0) { // long edge on the right
    setup_right(top, bottom, edges.long_edge);
    setup_left(p, q, top, middle, edges.upper);
    fill_rows(top, middle);
    if (setup_left(q, r, middle, bottom, edges.lower)) fill_rows(middle, bottom);
  } else {
    setup_left(p, r, top, bottom, edges.long_edge);
    setup_right(top, middle, edges.upper);
    fill_rows(top, middle);
    if (setup_right(middle, bottom, edges.lower)) fill_rows(middle, bottom);
  }
}
