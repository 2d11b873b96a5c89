#include "engine/draw/draw.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/fixed.h"
#include "engine/camera/camera.h"
#include "engine/draw/object_transform.h"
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

// Positive exactly when A, B, C run counter-clockwise on the screen (x right,
// y down): on the screen when all three are projected, otherwise in camera
// space as C . (B x A), which has the same sign in front of the eye.
[[gnu::always_inline]] inline float winding(const Vertex &a, const Vertex &b, const Vertex &c) {
  if (a.clip == 1 && b.clip == 1 && c.clip == 1)
    return (a.sx - b.sx) * (c.sy - b.sy) - (a.sy - b.sy) * (c.sx - b.sx);
  return (a.cz * b.cy - a.cy * b.cz) * c.cx + (a.cx * b.cz - a.cz * b.cx) * c.cy +
         (a.cy * b.cx - a.cx * b.cy) * c.cz;
}

// The bucket of a face, or -1 when it is not filed: its farthest corner's cz
// raised to zclip, below FARCLIP, truncated; far keys share the last bucket.
[[gnu::always_inline]] inline int32_t bucket_of(const Vertex &a, const Vertex &b, const Vertex &c) {
  // The sum is NaN when a depth is, and otherwise only for +inf beside -inf,
  // whose farthest corner (+inf) is past the far plane anyway.
  if (std::isnan(a.cz + b.cz + c.cz)) return -1;
  float key = a.cz;
  if (b.cz > key) key = b.cz;
  if (c.cz > key) key = c.cz;
  if (key < zclip) key = zclip;
  if (!(key < FARCLIP)) return -1;         // also a NaN zclip
  if (key >= 65536.0f) return kLastBucket; // and anything too large to convert
  if (!(key >= 0.0f)) return 0;            // only with a zclip below 0
  return static_cast<int32_t>(key);        // truncated toward zero
}

// The bucket of a face whose corners are current, or -1 when it is not
// filed: it winds the wrong way, lies beyond the far plane or has no bitmap
// (the filler reads the material's bitmap without a test).
// Inlined, as the two above, into both drawings' loops: they run for every
// front face.
[[gnu::always_inline]] inline int32_t filed_bucket(const Face &face) {
  const Vertex &a = *face.vert[0], &b = *face.vert[1], &c = *face.vert[2];
  if (winding(a, b, c) <= 0.0f) return -1;
  const int32_t bucket = bucket_of(a, b, c);
  if (bucket < 0) return -1;
  if (!texture_of(face)) return -1;
  return bucket;
}

// Whether a face may be filed this frame, so that its corners must be
// transformed: the back-face test on the camera-space z of its normal, then
// the pre-test of the eye against its plane, which passes every face whose
// corners could wind the right way. Both drawings decide with it; it writes
// the face's tnz.
[[gnu::always_inline]] inline bool corners_needed(Face &face, const ObjectTransform &t) {
  return t.normal(face) >= kBackFacingNormalZ && t.may_face_eye(face);
}

// The same decision read back, for a pass over faces whose decision an
// earlier pass took: the tnz that corners_needed left in the face and the
// pre-test again (it reads only object-space values, which the drawing never
// writes).
[[gnu::always_inline]] inline bool corners_were_needed(const Face &face, const ObjectTransform &t) {
  return face.tnz >= kBackFacingNormalZ && t.may_face_eye(face);
}

void draw_face(Face &face, const ObjectTransform &t) {
  if (!corners_needed(face, t)) return;

  Vertex &a = *face.vert[0], &b = *face.vert[1], &c = *face.vert[2];
  if (a.frame != t.frame) t.vertex(a);
  if (b.frame != t.frame) t.vertex(b);
  if (c.frame != t.frame) t.vertex(c);

  const int32_t bucket = filed_bucket(face);
  if (bucket < 0) return;
  if (bucket < minz) minz = bucket;
  if (bucket > maxz) maxz = bucket;
  face.znext = buckets[bucket];
  buckets[bucket] = &face;
  ++visiblefacets;
}

// ---- a large object on two threads -------------------------------------------
//
// The faces are split into two halves, the first for the calling thread and
// the second for the worker. First each half turns its normals and
// transforms the vertices its front faces need; a vertex that both halves
// need is transformed once, by whichever claims its frame stamp first (an
// atomic exchange on the stamp), with the same values either would write.
// Then, once every needed vertex is current, each half files its faces into
// bucket lists of its own, which are put in front of the engine's lists in
// the order one thread would have filed them: within a bucket the second
// half's faces (filed later) first, newest first, then the first half's,
// then what the bucket held before.

// Objects with at least this many faces are drawn on two threads when the
// fill has two.
constexpr uint32_t kTwoThreadFaces = 1u << 15;

struct HalfBuckets {
  std::vector<Face *> head, tail; // per bucket: newest and oldest face filed
  int32_t low = INT32_MAX, high = -1;
  int32_t filed = 0;
  bool chain_ok = true; // the half's faces link through `next` in array order
};

struct TwoHalves {
  Object *obj;
  const ObjectTransform *t;
  uint32_t split;
  HalfBuckets half[2];
};

TwoHalves &two_halves() {
  static TwoHalves h{};
  for (HalfBuckets &b : h.half)
    if (b.head.empty()) {
      b.head.assign(kBucketCount, nullptr);
      b.tail.assign(kBucketCount, nullptr);
    }
  return h;
}

uint32_t half_begin(const TwoHalves &h, int part) { return part == 0 ? 0 : h.split; }
uint32_t half_end(const TwoHalves &h, int part) { return part == 0 ? h.split : h.obj->facecnt; }

// The stamp is read and claimed with the compilers' atomic builtins, which
// every build's compiler has (the browser's standard library lacks
// std::atomic_ref; it never draws on two threads, but compiles this).
void claim_and_transform(Vertex &v, const ObjectTransform &t) {
  int32_t seen = __atomic_load_n(&v.frame, __ATOMIC_RELAXED);
  if (seen == t.frame) return;
  if (!__atomic_compare_exchange_n(&v.frame, &seen, t.frame, false, __ATOMIC_RELAXED,
                                   __ATOMIC_RELAXED))
    return;
  t.vertex_position(v); // claimed: the stamp holds the frame already
}

void normals_and_vertices(void *context, int part) {
  auto &h = *static_cast<TwoHalves *>(context);
  HalfBuckets &mine = h.half[part];
  Face **faces = h.obj->faces;
  const uint32_t end = half_end(h, part);
  mine.chain_ok = true;
  for (uint32_t i = half_begin(h, part); i < end; ++i) {
    if (!faces[i]) {
      mine.chain_ok = false;
      return;
    }
    Face &face = *faces[i];
    if (face.next != (i + 1 < h.obj->facecnt ? faces[i + 1] : nullptr)) mine.chain_ok = false;
    if (!corners_needed(face, *h.t)) continue;
    for (Vertex *v : face.vert)
      claim_and_transform(*v, *h.t);
  }
}

void file_half(void *context, int part) {
  auto &h = *static_cast<TwoHalves *>(context);
  HalfBuckets &mine = h.half[part];
  Face **faces = h.obj->faces;
  const uint32_t end = half_end(h, part);
  for (uint32_t i = half_begin(h, part); i < end; ++i) {
    Face &face = *faces[i];
    if (!corners_were_needed(face, *h.t)) continue;
    const int32_t bucket = filed_bucket(face);
    if (bucket < 0) continue;
    mine.low = std::min(mine.low, bucket);
    mine.high = std::max(mine.high, bucket);
    if (!mine.tail[bucket]) mine.tail[bucket] = &face;
    face.znext = mine.head[bucket];
    mine.head[bucket] = &face;
    ++mine.filed;
  }
}

// Puts each half's lists in front of the engine's, second half first.
void merge_halves(TwoHalves &h) {
  for (HalfBuckets &half : h.half) {
    for (int32_t b = half.low; b <= half.high; ++b) {
      if (!half.head[b]) continue;
      half.tail[b]->znext = buckets[b];
      buckets[b] = half.head[b];
      half.head[b] = half.tail[b] = nullptr;
    }
    if (half.filed > 0) {
      minz = std::min(minz, half.low);
      maxz = std::max(maxz, half.high);
    }
    visiblefacets += half.filed;
    half.low = INT32_MAX;
    half.high = -1;
    half.filed = 0;
  }
}

// False (having changed only values that the one-thread drawing then writes
// again) when the object's faces do not link in array order.
bool draw_object_in_two_halves(Object *obj, const ObjectTransform &t) {
  TwoHalves &h = two_halves();
  h.obj = obj;
  h.t = &t;
  h.split = obj->facecnt / 2;
  run_in_two_parts(normals_and_vertices, &h);
  if (!h.half[0].chain_ok || !h.half[1].chain_ok || obj->faces[0] == nullptr) return false;
  run_in_two_parts(file_half, &h);
  merge_halves(h);
  return true;
}

// The pre-test's audit: every face that passes the back-face test and fails
// the pre-test has its corners transformed into copies and goes through the
// filing decision; one that would have been filed is counted as missed. The
// records are left as the drawing left them.
void audit_pre_test(const Object &obj, const ObjectTransform &t) {
  for (Face *face = obj.faces[0]; face; face = face->next) {
    if (face->tnz < kBackFacingNormalZ) continue;
    ++pre_test_audit.faces;
    if (t.may_face_eye(*face)) continue;
    ++pre_test_audit.skipped;
    Vertex corners[3] = {*face->vert[0], *face->vert[1], *face->vert[2]};
    Face copy = *face;
    for (int k = 0; k < 3; ++k) {
      t.vertex_position(corners[k]);
      copy.vert[k] = &corners[k];
    }
    if (filed_bucket(copy) >= 0) ++pre_test_audit.missed;
  }
}

} // namespace

PreTestAudit pre_test_audit;

void init_3d() {
  drawpoly = drawtexturepoly;
  objcnt = 0;
  lightcnt = 0;
  camcnt = 0;
  // The buckets start empty and every walk empties the ones its frame
  // filed, so only a frame that filed faces and was not walked can have
  // left any: those lie within [minz, maxz]. reset_draw empties them all.
  for (int32_t b = std::max(minz, 0); b <= std::min(maxz, kLastBucket); ++b)
    buckets[b] = nullptr;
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
  if (!(fill_threads() > 1 && obj->facecnt >= kTwoThreadFaces && draw_object_in_two_halves(obj, t)))
    for (Face *face = obj->faces[0]; face; face = face->next)
      draw_face(*face, t);
  if (pre_test_audit.on) audit_pre_test(*obj, t);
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
