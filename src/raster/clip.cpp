// The clip stages: the near plane cz = zclip in camera space and the four
// edges of the clip rectangle in screen space. A stage cuts one triangle into
// one or two on the inner side of its bound and hands each back to
// drawtexturepoly, which sends it on to the next stage it needs or fills it.
//
// Every call keeps its Face and Vertex copies in its own stack frame, so a
// nested call of the same stage can never overwrite copies that an outer call
// still draws from. Cuts made by the top and bottom stages keep the
// interpolated x within the left and right bounds that the triangle has
// already passed, so float rounding cannot send it back to an earlier stage;
// a nesting limit ends the recursion for non-finite input.
#include <algorithm>
#include <cstring>

#include "raster/raster_local.h"

thread_local ClipCounts clipcounts;

void reset_clip_counts() { clipcounts = ClipCounts{}; }

namespace {

thread_local int nesting = 0; // clip stages currently running in this thread, outermost first

enum class Side { minimum, maximum };

struct Bound {
  ClipStage stage;
  Side side;
  float value;
  float Vertex::*key;
};

inline bool outside(const Bound &bound, const Vertex &v) {
  const float k = v.*(bound.key);
  return bound.side == Side::minimum ? k < bound.value : k > bound.value;
}

// The interpolation of a cut: from P towards Q by the part of the way that
// takes P's key to the bound, computed as (Q.X - P.X) * (1 / (Q.key - P.key))
// * (bound - P.key).
struct Cut {
  const Vertex &p, &q;
  float inverse, distance;
  float at(float Vertex::*x) const { return p.*x + (q.*x - p.*x) * inverse * distance; }
};

// A new vertex on a screen edge: the key exactly on the bound, the other
// screen coordinate, uz, vz and iz interpolated (all linear on the screen).
Vertex cut_screen(const Bound &bound, const Vertex &p, const Vertex &q) {
  const Cut cut{p, q, 1.0f / (q.*(bound.key) - p.*(bound.key)), bound.value - p.*(bound.key)};
  Vertex v = p;
  v.uz = cut.at(&Vertex::uz);
  v.vz = cut.at(&Vertex::vz);
  v.iz = cut.at(&Vertex::iz);
  if (bound.key == &Vertex::sx) {
    v.sy = cut.at(&Vertex::sy);
  } else {
    // Both corners lie within the left and right bounds already; a rounding
    // hair outside would send the triangle back to those stages.
    v.sx = cut.at(&Vertex::sx);
    const float xmin = static_cast<float>(sxclipmin), xmax = static_cast<float>(sxclipmax);
    if (v.sx < xmin) v.sx = xmin;
    if (v.sx > xmax) v.sx = xmax;
  }
  v.*(bound.key) = bound.value;
  v.clip = 1;
  return v;
}

// A new vertex on the near plane, projected as the object drawing projects.
// Its cz is zclip, so it always comes out projected (clip 1): this stage is
// only reached with a comparable zclip, as a NaN one puts no corner outside.
Vertex cut_near(const Vertex &p, const Vertex &q) {
  const Cut cut{p, q, 1.0f / (q.cz - p.cz), zclip - p.cz};
  Vertex v = p;
  v.cx = cut.at(&Vertex::cx);
  v.cy = cut.at(&Vertex::cy);
  v.u = cut.at(&Vertex::u);
  v.v = cut.at(&Vertex::v);
  v.cz = zclip;
  project_vertex(v);
  return v;
}

Vertex cut(const Bound &bound, const Vertex &p, const Vertex &q) {
  return bound.stage == ClipStage::near ? cut_near(p, q) : cut_screen(bound, p, q);
}

void clip_against(const Bound &bound, const Face &face) {
  const auto stage = static_cast<int>(bound.stage);
  ++clipcounts.in[stage];
  if (nesting >= kMaxClipNesting) return;

  // Lo, Mid, Hi by key, ascending; equal keys are never exchanged.
  const Vertex *lo = face.vert[0], *mid = face.vert[1], *hi = face.vert[2];
  if (mid->*(bound.key) < lo->*(bound.key)) std::swap(lo, mid);
  if (hi->*(bound.key) < lo->*(bound.key)) std::swap(lo, hi);
  if (hi->*(bound.key) < mid->*(bound.key)) std::swap(mid, hi);

  // F lies deepest within the bound, N surely outside it.
  const bool minimum = bound.side == Side::minimum;
  const Vertex &f = minimum ? *hi : *lo;
  const Vertex &n = minimum ? *lo : *hi;
  if (outside(bound, f)) return;  // the whole triangle is outside
  if (!outside(bound, n)) return; // nothing to cut: only non-finite keys get here

  Vertex slot_a = f, slot_b = cut(bound, f, n), slot_c;
  slot_a.clip = 1;
  Face copy = face;
  copy.vert[0] = &slot_a;
  copy.vert[1] = &slot_b;
  copy.vert[2] = &slot_c;

  ++nesting;
  clipcounts.deepest = std::max(clipcounts.deepest, nesting);
  if (outside(bound, *mid)) {
    slot_c = cut(bound, f, *mid);
    ++clipcounts.out[stage];
    drawtexturepoly(&copy);
  } else {
    slot_c = cut(bound, *mid, n);
    ++clipcounts.out[stage];
    drawtexturepoly(&copy);
    slot_b = *mid;
    ++clipcounts.out[stage];
    drawtexturepoly(&copy);
  }
  --nesting;
}

} // namespace

void doclipzpoly(Face *face) {
  clip_against({ClipStage::near, Side::minimum, zclip, &Vertex::cz}, *face);
}
void doclipminxpoly(Face *face) {
  clip_against({ClipStage::left, Side::minimum, static_cast<float>(sxclipmin), &Vertex::sx}, *face);
}
void doclipmaxxpoly(Face *face) {
  clip_against({ClipStage::right, Side::maximum, static_cast<float>(sxclipmax), &Vertex::sx},
               *face);
}
void doclipminypoly(Face *face) {
  clip_against({ClipStage::top, Side::minimum, static_cast<float>(syclipmin), &Vertex::sy}, *face);
}
void doclipmaxypoly(Face *face) {
  clip_against({ClipStage::bottom, Side::maximum, static_cast<float>(syclipmax), &Vertex::sy},
               *face);
}
