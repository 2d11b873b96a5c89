#include "engine/draw/draw.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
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
  if (a.clip == 1 && b.clip == 1 && c.clip == 1) return screen_winding(a, b, c);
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

// ---- the fill's band lists ---------------------------------------------------
//
// When the fill runs in two row bands, each filed face also goes, in the
// same bucket, into the list of every band whose rows it can write, so that
// each band's thread walks only its own faces, in the order the buckets
// hand them over. The lists are nodes in a pool per band, beside the
// buckets: the Face records stay as they are. A face whose corners all lie
// within the clip rectangle writes exactly the rows from ceil of its top
// corner's sy up to ceil of its bottom corner's; any other face (one cut by
// a side of the rectangle or by the near plane, or with a corner that is
// not a number) goes into both lists.

constexpr uint32_t kEndOfList = UINT32_MAX;

struct BandNode {
  Face *face;
  uint32_t next; // the node filed before it in the same bucket, or kEndOfList
};

// Where a frame's faces lie by row: how many start and end on each row, to
// place the next frame's split so that the bands take about the same work.
struct RowWork {
  std::array<int32_t, kFrameHeight + 1> starts{}, ends{};
  bool any = false;

  void add(int32_t top, int32_t bottom) {
    ++starts[static_cast<size_t>(std::clamp(top, 0, kFrameHeight))];
    ++ends[static_cast<size_t>(std::clamp(bottom, 0, kFrameHeight))];
    any = true;
  }
  void add(const RowWork &other) {
    if (!other.any) return;
    for (size_t y = 0; y < starts.size(); ++y) {
      starts[y] += other.starts[y];
      ends[y] += other.ends[y];
    }
    any = true;
  }
};

// A face's set-up and its walk weigh about as much as this many of its rows.
constexpr int64_t kFaceRows = 4;

// The fill's bands: enough that a worker which loses its core while it
// holds one holds up the frame by a small part of the fill at most.
constexpr size_t kFillBands = 4;
using BandSplits = std::array<int32_t, kFillBands - 1>;

// The first row of each band after the first: where 1/kFillBands, 2/... of
// the frame's work (a face's rows, and kFaceRows more on its top row) lies
// above. Even steps over the clip rectangle when nothing was counted.
BandSplits balanced_splits(const RowWork &work, int32_t y0, int32_t y1) {
  BandSplits splits{};
  const int32_t bottom = std::max(y0, y1);
  for (size_t j = 0; j < splits.size(); ++j)
    splits[j] = y0 + static_cast<int32_t>((int64_t{bottom} - y0) * static_cast<int64_t>(j + 1) /
                                          static_cast<int64_t>(kFillBands));
  if (!work.any) return splits;
  std::array<int64_t, kFrameHeight + 1> row{};
  int64_t covering = 0, total = 0;
  for (size_t y = 0; y < row.size(); ++y) {
    covering += work.starts[y] - work.ends[y];
    row[y] = kFaceRows * work.starts[y] + covering;
    total += row[y];
  }
  if (total <= 0) return splits;
  int64_t above = 0;
  size_t j = 0;
  for (size_t y = 0; y < row.size() && j < splits.size(); ++y) {
    above += row[y];
    while (j < splits.size() &&
           above * static_cast<int64_t>(kFillBands) >= total * static_cast<int64_t>(j + 1))
      splits[j++] = std::clamp(static_cast<int32_t>(y) + 1, y0, bottom);
  }
  for (; j < splits.size(); ++j)
    splits[j] = bottom;
  return splits;
}

struct FrameBands {
  bool decided = false;  // the frame's threads and split are chosen
  bool active = false;   // this frame's faces go into band lists
  bool unlisted = false; // the buckets hold faces that are in no band list
  BandSplits splits{};
  std::array<int32_t, 4> clip{}; // the clip rectangle the lists were made for
  float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  std::array<std::vector<uint32_t>, kFillBands> head; // per band and bucket: the newest node
  std::array<std::vector<BandNode>, kFillBands> pool; // grown, never shrunk
  std::array<size_t, kFillBands> used{};
  RowWork work, last_work;

  void reserve(size_t more) {
    const size_t need = *std::max_element(used.begin(), used.end()) + more;
    if (need <= pool[0].size()) return;
    for (std::vector<BandNode> &p : pool)
      p.resize(std::max(need, p.size() * 2));
  }
  std::array<int32_t, 4> current_clip() const {
    return {sxclipmin, syclipmin, sxclipmax, syclipmax};
  }
};

FrameBands frame_bands;

// Which band lists a filed face goes into: bit k for band k, from the top.
// A face of no rows goes into the band of its row.
[[gnu::always_inline]] inline unsigned bands_of(const Face &face, const FrameBands &fb,
                                                RowWork &work) {
  const Vertex &a = *face.vert[0], &b = *face.vert[1], &c = *face.vert[2];
  const auto inside = [&fb](const Vertex &v) {
    return v.clip == 1 && v.sx >= fb.xmin && v.sx <= fb.xmax && v.sy >= fb.ymin && v.sy <= fb.ymax;
  };
  constexpr unsigned kEvery = (1u << kFillBands) - 1;
  if (!(inside(a) && inside(b) && inside(c))) return kEvery;
  const int32_t top = ceil_to_int(std::min({a.sy, b.sy, c.sy}));
  const int32_t bottom = ceil_to_int(std::max({a.sy, b.sy, c.sy}));
  work.add(top, bottom);
  const auto band_of = [&fb](int32_t row) {
    unsigned k = 0;
    for (const int32_t split : fb.splits)
      k += row >= split ? 1u : 0u;
    return k;
  };
  const unsigned first = band_of(top), last = bottom > top ? band_of(bottom - 1) : first;
  return (kEvery >> (kFillBands - 1 - last)) & (kEvery << first);
}

// The scene size, in faces of the objects drawn in a frame, from which the
// engine considers two threads when SNOWFALL_THREADS does not force a
// number; its trials then keep one thread wherever two draw slower.
constexpr uint64_t kTwoThreadScene = 100000;

// Chooses the frame's threads and split at its first drawing.
void start_frame_bands(uint64_t faces) {
  FrameBands &fb = frame_bands;
  if (fb.decided) return;
  fb.decided = true;
  choose_fill_threads(faces >= kTwoThreadScene);
  fb.active = fill_threads() > 1;
  if (!fb.active) {
    fb.unlisted = true;
    return;
  }
  for (std::vector<uint32_t> &h : fb.head)
    if (h.empty()) h.assign(kBucketCount, kEndOfList);
  fb.clip = fb.current_clip();
  fb.xmin = static_cast<float>(sxclipmin);
  fb.xmax = static_cast<float>(sxclipmax);
  fb.ymin = static_cast<float>(syclipmin);
  fb.ymax = static_cast<float>(syclipmax);
  fb.splits = balanced_splits(fb.last_work, syclipmin, syclipmax);
}

// Ends the frame's band lists: empties them in buckets [first, last], where
// the frame filed, and keeps the frame's row work for the next split.
void end_frame_bands(int32_t first, int32_t last, bool buckets_emptied) {
  FrameBands &fb = frame_bands;
  if (fb.active) {
    for (std::vector<uint32_t> &h : fb.head)
      for (int32_t b = first; b <= last; ++b)
        h[static_cast<size_t>(b)] = kEndOfList;
    if (fb.work.any) fb.last_work = fb.work;
    fb.work = RowWork{};
    fb.used = {};
  }
  fb.unlisted = buckets_emptied ? false : (fb.unlisted || first <= last);
  fb.decided = false;
  fb.active = false;
}

void reset_frame_bands() {
  FrameBands &fb = frame_bands;
  for (std::vector<uint32_t> &h : fb.head)
    std::fill(h.begin(), h.end(), kEndOfList);
  fb.used = {};
  fb.work = fb.last_work = RowWork{};
  fb.decided = fb.active = fb.unlisted = false;
}

// Puts a face filed in `bucket` on one thread into its band lists.
void list_in_bands(Face &face, int32_t bucket) {
  FrameBands &fb = frame_bands;
  const unsigned bands = bands_of(face, fb, fb.work);
  for (size_t k = 0; k < kFillBands; ++k) {
    if (!(bands >> k & 1u)) continue;
    const auto n = static_cast<uint32_t>(fb.used[k]++);
    fb.pool[k][n] = {&face, fb.head[k][static_cast<size_t>(bucket)]};
    fb.head[k][static_cast<size_t>(bucket)] = n;
  }
}

// Inlined into the face loop, as the one-thread drawing runs it for every
// face of every object.
template <bool kBands>
[[gnu::always_inline]] inline void draw_face(Face &face, const ObjectTransform &t) {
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
  if constexpr (kBands) list_in_bands(face, bucket);
}

// The transform is taken by value: a local copy whose address never leaves
// the loop stays in registers across the stores into the records.
template <bool kBands> void draw_faces(const Object &obj, const ObjectTransform t) {
  for (Face *face = obj.faces[0]; face; face = face->next)
    draw_face<kBands>(*face, t);
}

// ---- the objects of a frame on two threads ------------------------------------
//
// The faces of the frame's objects, in drawing order, are split into
// kParts parts of about the same number of faces, which the calling thread
// and the worker take one at a time as they come free; an object split
// between parts is shared. Each part makes one pass over its faces: the
// normal test, the corners, the filing into bucket and band lists of its
// own. The lists are then put in front of the engine's in the order one
// thread would have filed them: within a bucket the last part's faces (filed
// latest) first, newest first, then the part's before, and so on, then what
// the bucket held before.
//
// Objects do not share vertices, so only a shared object's vertices can be
// needed by two parts at once. Such a vertex is claimed through its frame
// stamp: an atomic exchange from its old stamp to a busy stamp, then the
// transform, then the frame's stamp stored with release order. A part that
// finds a corner busy (another part is transforming it) does not wait: it
// finishes its pass without filing and is filed again on the calling thread
// once all are done. A vertex that holds the busy value from long ago is
// found busy by every part and transformed then, as one thread would.

// Scenes with at least this many faces are drawn on two threads when the
// frame has two.
constexpr uint64_t kTwoThreadFaces = 1u << 14;
// Parts enough that a worker which loses its core holds up the frame by
// one small part at most.
constexpr size_t kParts = 8;

struct Item {
  Object *obj;
  ObjectTransform t;
};

struct Range {
  const Item *item;
  uint32_t begin, end;
  bool shared;
};

struct PartLists {
  std::vector<Face *> head, tail; // per bucket: newest and oldest face filed
  std::array<std::vector<uint32_t>, kFillBands> band_head, band_tail;
  std::array<uint32_t, kFillBands> first_node{}, next_node{}; // the part's nodes in each pool
  int32_t low = INT32_MAX, high = -1;
  int32_t filed = 0;
  RowWork work;
  bool broken = false; // the faces do not link through `next` in array order
  bool refile = false; // a corner was busy

  void allocate() {
    if (!head.empty()) return;
    head.assign(kBucketCount, nullptr);
    tail.assign(kBucketCount, nullptr);
    for (size_t k = 0; k < kFillBands; ++k) {
      band_head[k].assign(kBucketCount, kEndOfList);
      band_tail[k].assign(kBucketCount, kEndOfList);
    }
  }
  void clear() {
    for (int32_t b = low; b <= high; ++b) {
      const auto i = static_cast<size_t>(b);
      head[i] = tail[i] = nullptr;
      for (size_t k = 0; k < kFillBands; ++k)
        band_head[k][i] = band_tail[k][i] = kEndOfList;
    }
    low = INT32_MAX;
    high = -1;
    filed = 0;
    work = RowWork{};
    next_node = first_node;
    broken = refile = false;
  }
};

struct Parts {
  std::vector<Item> items;
  std::array<std::vector<Range>, kParts> ranges;
  std::array<PartLists, kParts> part;
  bool bands = false;
};

Parts &the_parts() {
  static Parts p;
  for (PartLists &l : p.part)
    l.allocate();
  return p;
}

void file_in_part(PartLists &p, Face &face, int32_t bucket, bool bands) {
  const auto b = static_cast<size_t>(bucket);
  p.low = std::min(p.low, bucket);
  p.high = std::max(p.high, bucket);
  if (!p.tail[b]) p.tail[b] = &face;
  face.znext = p.head[b];
  p.head[b] = &face;
  ++p.filed;
  if (!bands) return;
  FrameBands &fb = frame_bands;
  const unsigned in = bands_of(face, fb, p.work);
  for (size_t k = 0; k < kFillBands; ++k) {
    if (!(in >> k & 1u)) continue;
    const uint32_t n = p.next_node[k]++;
    fb.pool[k][n] = {&face, p.band_head[k][b]};
    if (p.band_tail[k][b] == kEndOfList) p.band_tail[k][b] = n;
    p.band_head[k][b] = n;
  }
}

// The stamp a shared vertex holds while one part transforms it: never the
// frame's own.
int32_t busy_stamp(int32_t frame) { return frame ^ INT32_MIN; }

// The stamp is read and claimed with the compilers' atomic builtins, which
// every build's compiler has (the browser's standard library lacks
// std::atomic_ref; it never draws on two threads, but compiles this).
// True when the vertex is current; false when the other part is busy with it.
bool claim(Vertex &v, const ObjectTransform &t, int32_t busy) {
  int32_t seen = __atomic_load_n(&v.frame, __ATOMIC_ACQUIRE);
  for (;;) {
    if (seen == t.frame) return true;
    if (seen == busy) return false;
    if (__atomic_compare_exchange_n(&v.frame, &seen, busy, false, __ATOMIC_ACQUIRE,
                                    __ATOMIC_ACQUIRE)) {
      t.vertex_position(v);
      __atomic_store_n(&v.frame, t.frame, __ATOMIC_RELEASE);
      return true;
    }
  }
}

// One pass over a range of faces; false when the faces do not link in array
// order (the frame is then drawn again on one thread).
template <bool kShared> bool file_range(PartLists &p, const Range &r, bool bands) {
  const Object &obj = *r.item->obj;
  const ObjectTransform t = r.item->t; // a local copy, kept in registers
  const int32_t busy = busy_stamp(t.frame);
  Face *const *faces = obj.faces;
  for (uint32_t i = r.begin; i < r.end; ++i) {
    Face *const f = faces[i];
    if (!f || f->next != (i + 1 < obj.facecnt ? faces[i + 1] : nullptr)) {
      p.broken = true;
      return false;
    }
    Face &face = *f;
    if (!corners_needed(face, t)) continue;
    if constexpr (kShared) {
      bool ready = claim(*face.vert[0], t, busy);
      ready &= claim(*face.vert[1], t, busy);
      ready &= claim(*face.vert[2], t, busy);
      if (!ready) p.refile = true;
      if (p.refile) continue;
    } else {
      for (Vertex *v : face.vert)
        if (v->frame != t.frame) t.vertex(*v);
    }
    const int32_t bucket = filed_bucket(face);
    if (bucket >= 0) file_in_part(p, face, bucket, bands);
  }
  return true;
}

void file_part(void *context, int part) {
  auto &parts = *static_cast<Parts *>(context);
  PartLists &p = parts.part[static_cast<size_t>(part)];
  for (const Range &r : parts.ranges[static_cast<size_t>(part)])
    if (!(r.shared ? file_range<true>(p, r, parts.bands) : file_range<false>(p, r, parts.bands)))
      return;
}

// Files a part again on the calling thread after both parts' passes, every
// needed corner now current or never claimed.
void refile_part(Parts &parts, size_t part) {
  PartLists &p = parts.part[part];
  p.clear();
  for (const Range &r : parts.ranges[part]) {
    const ObjectTransform &t = r.item->t;
    for (uint32_t i = r.begin; i < r.end; ++i) {
      Face &face = *r.item->obj->faces[i];
      if (!corners_were_needed(face, t)) continue;
      for (Vertex *v : face.vert)
        if (v->frame != t.frame) t.vertex(*v);
      const int32_t bucket = filed_bucket(face);
      if (bucket >= 0) file_in_part(p, face, bucket, parts.bands);
    }
  }
}

// Puts each part's lists in front of the engine's, the last part's first.
void merge_parts(Parts &parts) {
  FrameBands &fb = frame_bands;
  for (PartLists &p : parts.part) {
    for (int32_t bucket = p.low; bucket <= p.high; ++bucket) {
      const auto b = static_cast<size_t>(bucket);
      if (!p.head[b]) continue;
      p.tail[b]->znext = buckets[b];
      buckets[b] = p.head[b];
      for (size_t k = 0; k < kFillBands && parts.bands; ++k) {
        if (p.band_head[k][b] == kEndOfList) continue;
        fb.pool[k][p.band_tail[k][b]].next = fb.head[k][b];
        fb.head[k][b] = p.band_head[k][b];
      }
    }
    if (p.filed > 0) {
      minz = std::min(minz, p.low);
      maxz = std::max(maxz, p.high);
    }
    visiblefacets += p.filed;
    fb.work.add(p.work);
    p.clear();
  }
}

// The first face, in drawing order, of each part, and the end.
uint64_t part_start(uint64_t total, size_t part) { return total * part / kParts; }

// Splits the items' faces into the parts' ranges.
void split_items(Parts &parts, uint64_t total) {
  for (auto &r : parts.ranges)
    r.clear();
  uint64_t before = 0;
  for (const Item &item : parts.items) {
    const uint64_t end = before + item.obj->facecnt;
    for (size_t p = 0; p < kParts; ++p) {
      const uint64_t lo = std::max(before, part_start(total, p));
      const uint64_t hi = std::min(end, part_start(total, p + 1));
      if (lo >= hi) continue;
      const bool whole = lo == before && hi == end;
      parts.ranges[p].push_back(
          {&item, static_cast<uint32_t>(lo - before), static_cast<uint32_t>(hi - before), !whole});
    }
    before = end;
  }
}

void draw_in_parts(Parts &parts, uint64_t total) {
  FrameBands &fb = frame_bands;
  parts.bands = fb.active;
  split_items(parts, total);
  if (parts.bands) {
    fb.reserve(total);
    for (size_t k = 0; k < kFillBands; ++k)
      for (size_t p = 0; p < kParts; ++p) {
        const auto first = static_cast<uint32_t>(fb.used[k] + part_start(total, p));
        parts.part[p].first_node[k] = parts.part[p].next_node[k] = first;
      }
  }
  run_in_parts(file_part, &parts, static_cast<int>(kParts));
  if (std::any_of(parts.part.begin(), parts.part.end(),
                  [](const PartLists &p) { return p.broken; })) {
    for (PartLists &p : parts.part)
      p.clear();
    for (const Item &item : parts.items)
      parts.bands ? draw_faces<true>(*item.obj, item.t) : draw_faces<false>(*item.obj, item.t);
    return;
  }
  for (size_t part = 0; part < kParts; ++part)
    if (parts.part[part].refile) refile_part(parts, part);
  merge_parts(parts);
  if (parts.bands)
    for (size_t k = 0; k < kFillBands; ++k)
      fb.used[k] += total;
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

// Every object of the list, as draw_object on each in turn.
void draw_list(std::span<Object *const> objects) {
  uint64_t total = 0;
  for (const Object *obj : objects)
    if (obj->active && obj->facecnt > 0) total += obj->facecnt;
  start_frame_bands(total);
  if (total == 0) return;
  const bool bands = frame_bands.active;
  const bool two = fill_threads() > 1 && total >= kTwoThreadFaces;
  Parts *parts = two ? &the_parts() : nullptr;
  if (parts) parts->items.clear();
  for (Object *obj : objects) {
    if (!obj->active || obj->facecnt == 0) continue;
    if (camera->dirty == 1) {
      camera->dirty = 0;
      make_camera(camera->pos, camera->target, camera->up, &camera->matrix, camera->bank);
    }
    Matrix m;
    mat_mult(m, obj->matrix, camera->matrix);
    set_final(m);
    ++visibleobjs;
    const ObjectTransform t;
    if (parts) {
      parts->items.push_back({obj, t});
      continue;
    }
    if (bands) {
      frame_bands.reserve(obj->facecnt);
      draw_faces<true>(*obj, t);
    } else {
      draw_faces<false>(*obj, t);
    }
    if (pre_test_audit.on) audit_pre_test(*obj, t);
  }
  if (!parts) return;
  draw_in_parts(*parts, total);
  if (pre_test_audit.on)
    for (const Item &item : parts->items)
      audit_pre_test(*item.obj, item.t);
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
  reset_frame_bands();
  cframe = 0;
}

void init_3Dframe() {
  // A frame filed and never walked: its band lists go, its faces stay.
  if (frame_bands.decided) end_frame_bands(std::max(minz, 0), std::min(maxz, kLastBucket), false);
  cframe = wrap_add(cframe, 1);
  if (cframe == kNeverTransformed) cframe = 0;
  minz = INT32_MAX;
  maxz = 0;
}

void draw_object(Object *obj) {
  Object *const one[] = {obj};
  draw_list(one);
}

void draw_objects(Object *chain) {
  static std::vector<Object *> list;
  list.clear();
  for (Object *obj = chain; obj; obj = obj->next)
    list.push_back(obj);
  draw_list(list);
}

namespace {

// One walk over the filed faces, nearest bucket first, handing each to `draw`.
// It leaves the buckets as they are, so that both fill bands can walk them.
struct BucketWalk {
  int32_t first, last;
  int64_t faces; // faces filed this frame
  DrawPolyFn draw;
};

// Asks for a face's corners and the face after it while the one before is
// drawn: the faces of a bucket lie anywhere in the scene's memory, and most
// are dropped after a few comparisons, so the walk waits on memory more than
// it computes. Prefetches change no values.
[[gnu::always_inline]] inline void prefetch_face(const Face *next) {
  __builtin_prefetch(next->znext);
  __builtin_prefetch(next->vert[0]);
  __builtin_prefetch(next->vert[1]);
  __builtin_prefetch(next->vert[2]);
}

void walk_buckets(const BucketWalk &walk) {
  // Each filed face is handed over once; the count also ends a list that a
  // face filed twice in one frame would have made run into itself.
  int64_t left = walk.faces;
  for (int32_t b = walk.first; b <= walk.last; ++b)
    for (Face *face = buckets[b]; face && left-- > 0; face = face->znext) {
      if (const Face *next = face->znext) prefetch_face(next);
      walk.draw(face);
    }
}

// One band's walk over its own lists; every row's walk over the buckets.
void walk_band(void *context, int band) {
  const auto &walk = *static_cast<const BucketWalk *>(context);
  if (band == kEveryBand) {
    walk_buckets(walk);
    return;
  }
  const auto k = static_cast<size_t>(band);
  const BandNode *pool = frame_bands.pool[k].data();
  const std::vector<uint32_t> &head = frame_bands.head[k];
  for (int32_t b = walk.first; b <= walk.last; ++b)
    for (uint32_t n = head[static_cast<size_t>(b)]; n != kEndOfList;) {
      const BandNode &node = pool[n];
      n = node.next;
      if (n != kEndOfList) prefetch_face(pool[n].face);
      walk.draw(node.face);
    }
}

bool band_lists_usable() {
  const FrameBands &fb = frame_bands;
  return fb.active && !fb.unlisted && fb.clip == fb.current_clip();
}

} // namespace

void dump_polygons2() {
  const int32_t first = minz < 0 ? 0 : minz;
  const int32_t last = maxz > kLastBucket ? kLastBucket : maxz;
  if (visiblefacets == 0) {
    end_frame_bands(first, last, false);
    fill_frame_drawn();
    return;
  }
  BucketWalk walk{first, last, visiblefacets, drawpoly};
  // The filler may draw two row bands at once, each walking its own faces;
  // any other drawpoly (study mode's, the tests' and the benchmarks' hooks)
  // is called once per face, on this thread.
  if (drawpoly == drawtexturepoly && fill_threads() > 1 && band_lists_usable())
    run_fill_bands(frame_bands.splits, walk_band, &walk);
  else
    walk_buckets(walk);
  // Emptied after the walk: drawpoly never reads the buckets, so this hands
  // over the same faces in the same order as emptying each before its walk.
  for (int32_t b = first; b <= last; ++b)
    buckets[b] = nullptr;
  end_frame_bands(first, last, true);
  fill_frame_drawn();
}

void reset_draw() {
  drawpoly = drawtexturepoly;
  empty_buckets();
  reset_frame_bands();
  cframe = 0;
  minz = INT32_MAX;
  maxz = 0;
  visiblefacets = 0;
  visibleobjs = 0;
}
