// Object drawing and the depth buckets: the per-object front end of the
// pipeline. draw_object turns an object into camera space, drops faces that
// point away or wind the wrong way, projects each needed vertex once per frame
// and files each surviving face in a bucket by its farthest corner;
// dump_polygons2 hands the filed faces, nearest bucket first, to drawpoly.
#pragma once

#include <cstdint>

#include "scene/scene.h"

inline constexpr int kBucketCount = 65537; // indices 0..65536
inline constexpr int32_t kLastBucket = kBucketCount - 1;

// A face whose camera-space normal z is below this is turned clearly away.
inline constexpr float kBackFacingNormalZ = -0.7f;

using DrawPolyFn = void (*)(Face *face);

extern int32_t cframe;              // frame number; a vertex stamped with it is current
extern int32_t minz, maxz;          // lowest and highest bucket filled this frame
extern Face *buckets[kBucketCount]; // heads of the bucket lists, through Face::znext
extern int32_t visiblefacets;       // faces filed since the driver last cleared it
extern int32_t visibleobjs;         // objects drawn since the driver last cleared it
extern DrawPolyFn drawpoly;         // the rasterizer's entry

// The audit of the object drawing's pre-test (which skips the corners of
// faces whose plane the eye lies clearly behind): while `on`, each
// draw_object also checks every face that passed the back-face test, and
// counts those the pre-test skipped and those among them the filing would
// have filed had their corners been transformed (which must stay 0).
struct PreTestAudit {
  bool on = false;
  int64_t faces = 0, skipped = 0, missed = 0;
};
extern PreTestAudit pre_test_audit;

// One-time set-up before the scene is loaded: drawpoly, the object, light and
// camera counters, empty buckets, cframe 0.
void init_3d();
// Per-frame reset before the first draw_object: next cframe, minz and maxz.
void init_3Dframe();
// Files the visible faces of one object; at most once per object per frame.
void draw_object(Object *obj);
// Files the visible faces of every object of the chain through Object::next,
// as draw_object on each in turn; on two threads when the frame has two.
void draw_objects(Object *chain);
// Hands every filed face to drawpoly, nearest bucket first, and empties them.
void dump_polygons2();

// Puts the drawing state back to its start (tests, fuzz targets, tools).
void reset_draw();
