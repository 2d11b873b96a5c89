#include "engine/draw/draw.h"

#include <cmath>

#include "core/fixed.h"
#include "engine/camera/camera.h"
#include "raster/raster.h"

int32_t cframe;
int32_t minz = INT32_MAX, maxz;
Face *buckets[kBucketCount];
int32_t visiblefacets;
int32_t visibleobjs;
DrawPolyFn drawpoly = drawtexturepoly;

namespace {

void empty_buckets() {
  for (Face *&head : buckets)
    head = nullptr;
}

// The object-to-camera matrix of the object being drawn and the products of
// the fast transform, copied out of `final`, m12, m45 and m78 once per object.
// Held in locals, they stay in registers across the stores into the vertices
// and faces, which the compiler must otherwise assume may overwrite the
// globals. Every value below is computed by the same operations in the same
// order as fast_x, fast_y, fast_z and nxform.
struct ObjectTransform {
  float f00, f01, f02, f10, f11, f12, f20, f21, f22, f30, f31, f32;
  float m12, m45, m78;
  int32_t frame;
  Projection projection;

  ObjectTransform()
      : f00(final.m[0][0]), f01(final.m[0][1]), f02(final.m[0][2]), f10(final.m[1][0]),
        f11(final.m[1][1]), f12(final.m[1][2]), f20(final.m[2][0]), f21(final.m[2][1]),
        f22(final.m[2][2]), f30(final.m[3][0]), f31(final.m[3][1]), f32(final.m[3][2]), m12(::m12),
        m45(::m45), m78(::m78), frame(cframe), projection(current_projection()) {}

  // Camera space, then (on or beyond the near plane) the screen, the
  // reciprocal depth and the texture coordinates divided by depth.
  void vertex(Vertex &v) const {
    const float x = v.x, y = v.y, z = v.z, xy = v.xy;
    v.frame = frame;
    v.cx = (x + f10) * (y + f00) - xy - m12 + z * f20 + f30; // fast_x
    v.cy = (y + f01) * (x + f11) - xy - m45 + z * f21 + f31; // fast_y
    v.cz = (y + f02) * (x + f12) - xy - m78 + z * f22 + f32; // fast_z
    project_vertex(v, projection);
  }

  // The face normal turned into camera space (nxform).
  void normal(Face &face) const {
    const float nx = face.nx, ny = face.ny, nz = face.nz;
    face.tnx = nx * f00 + ny * f10 + nz * f20;
    face.tny = nx * f01 + ny * f11 + nz * f21;
    face.tnz = nx * f02 + ny * f12 + nz * f22;
  }
};

// Positive exactly when A, B, C run counter-clockwise on the screen (x right,
// y down): on the screen when all three are projected, otherwise in camera
// space as C . (B x A), which has the same sign in front of the eye.
float winding(const Vertex &a, const Vertex &b, const Vertex &c) {
  if (a.clip == 1 && b.clip == 1 && c.clip == 1)
    return (a.sx - b.sx) * (c.sy - b.sy) - (a.sy - b.sy) * (c.sx - b.sx);
  return (a.cz * b.cy - a.cy * b.cz) * c.cx + (a.cx * b.cz - a.cz * b.cx) * c.cy +
         (a.cy * b.cx - a.cx * b.cy) * c.cz;
}

// The bucket of a face, or -1 when it is not filed: its farthest corner's cz
// raised to zclip, below FARCLIP, truncated; far keys share the last bucket.
int32_t bucket_of(const Vertex &a, const Vertex &b, const Vertex &c) {
  if (std::isnan(a.cz) || std::isnan(b.cz) || std::isnan(c.cz)) return -1;
  float key = a.cz;
  if (b.cz > key) key = b.cz;
  if (c.cz > key) key = c.cz;
  if (key < zclip) key = zclip;
  if (!(key < FARCLIP)) return -1;         // also a NaN zclip
  if (key >= 65536.0f) return kLastBucket; // and anything too large to convert
  if (!(key >= 0.0f)) return 0;            // only with a zclip below 0
  return static_cast<int32_t>(key);        // truncated toward zero
}

void draw_face(Face &face, const ObjectTransform &t) {
  t.normal(face);
  if (face.tnz < kBackFacingNormalZ) return;

  Vertex &a = *face.vert[0], &b = *face.vert[1], &c = *face.vert[2];
  if (a.frame != t.frame) t.vertex(a);
  if (b.frame != t.frame) t.vertex(b);
  if (c.frame != t.frame) t.vertex(c);

  if (winding(a, b, c) <= 0.0f) return;
  const int32_t bucket = bucket_of(a, b, c);
  if (bucket < 0) return;
  // The filler reads the material's bitmap without a test: a face without
  // one is never filed.
  if (!texture_of(face)) return;

  if (bucket < minz) minz = bucket;
  if (bucket > maxz) maxz = bucket;
  face.znext = buckets[bucket];
  buckets[bucket] = &face;
  ++visiblefacets;
}

} // namespace

void init_3d() {
  drawpoly = drawtexturepoly;
  objcnt = 0;
  lightcnt = 0;
  camcnt = 0;
  empty_buckets();
  cframe = 0;
}

void init_3Dframe() {
  cframe = wrap_add(cframe, 1);
  if (cframe == kNeverTransformed) cframe = 0;
  minz = INT32_MAX;
  maxz = 0;
}

void draw_object(Object *obj) {
  if (!obj->active || obj->facecnt == 0) return;
  if (camera->dirty == 1) {
    camera->dirty = 0;
    make_camera(camera->pos, camera->target, camera->up, &camera->matrix, camera->bank);
  }
  Matrix m;
  mat_mult(m, obj->matrix, camera->matrix);
  set_final(m);
  ++visibleobjs;
  const ObjectTransform t;
  for (Face *face = obj->faces[0]; face; face = face->next)
    draw_face(*face, t);
}

namespace {

// One walk over the filed faces, nearest bucket first, handing each to `draw`.
// It leaves the buckets as they are, so that both fill bands can walk them.
struct BucketWalk {
  int32_t first, last;
  int64_t faces; // faces filed this frame
  DrawPolyFn draw;
};

void walk_buckets(void *context) {
  const auto &walk = *static_cast<const BucketWalk *>(context);
  // Each filed face is handed over once; the count also ends a list that a
  // face filed twice in one frame would have made run into itself.
  int64_t left = walk.faces;
  for (int32_t b = walk.first; b <= walk.last; ++b)
    for (Face *face = buckets[b]; face && left-- > 0; face = face->znext) {
      // The faces of a bucket lie anywhere in the scene's memory, and most
      // are dropped after a few comparisons, so the walk waits on memory more
      // than it computes: ask for the next face's corners and the face after
      // it while this one is drawn. Prefetches change no values.
      if (const Face *next = face->znext) {
        __builtin_prefetch(next->znext);
        __builtin_prefetch(next->vert[0]);
        __builtin_prefetch(next->vert[1]);
        __builtin_prefetch(next->vert[2]);
      }
      walk.draw(face);
    }
}

} // namespace

void dump_polygons2() {
  if (visiblefacets == 0) return;
  const int32_t first = minz < 0 ? 0 : minz;
  const int32_t last = maxz > kLastBucket ? kLastBucket : maxz;
  BucketWalk walk{first, last, visiblefacets, drawpoly};
  // The filler may draw two row bands at once; any other drawpoly (the
  // tests' and the benchmarks' hooks) is called once per face, on this thread.
  // The split halves the clip rectangle's rows.
  if (drawpoly == drawtexturepoly && fill_threads() > 1)
    run_fill_bands(syclipmin + (syclipmax - syclipmin) / 2, walk_buckets, &walk);
  else
    walk_buckets(&walk);
  // Emptied after the walk: drawpoly never reads the buckets, so this hands
  // over the same faces in the same order as emptying each before its walk.
  for (int32_t b = first; b <= last; ++b)
    buckets[b] = nullptr;
}

void reset_draw() {
  drawpoly = drawtexturepoly;
  empty_buckets();
  cframe = 0;
  minz = INT32_MAX;
  maxz = 0;
  visiblefacets = 0;
  visibleobjs = 0;
}
