// Object drawing and the depth buckets: the projection and winding of the
// worked triangle, the normal test, the depth key and its buckets, frame
// stamps, the hand-over order, and faces that are never filed.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/camera/camera.h"
#include "engine/draw/draw.h"
#include "engine/draw/scene_frame.h"
#include "engine/loader/loader.h"
#include "engine/reset.h"
#include "raster/raster.h"
#include "scene/arena.h"
#include "scene/scene.h"

namespace {

std::vector<Face *> handed; // faces drawpoly received, in order
void record_face(Face *face) { handed.push_back(face); }

using Corners = std::array<Vector, 3>;

class Drawing : public testing::Test {
protected:
  std::vector<uint8_t> frame = std::vector<uint8_t>(kFramePixels, 255);
  std::vector<uint16_t> depth = std::vector<uint16_t>(kFramePixels, kEmptyDepth);

  void SetUp() override {
    engine_reset();
    init_3d();
    set_display_geometry();
    set_scene_view(0, ViewWindow{0, 0, kFrameWidth - 1, kFrameHeight - 1});
    IdentityMatrix(camera->matrix); // the eye at the origin looking down +z
    camera->dirty = 0;
    textured_material(1);
    dblbuf = frame.data();
    Izbuf = depth.data();
    handed.clear();
  }
  void TearDown() override {
    dblbuf = nullptr;
    Izbuf = nullptr;
    engine_reset();
  }

  static void textured_material(int slot) {
    auto *m = static_cast<Material *>(scene_alloc(sizeof(Material)));
    m->texture = static_cast<uint8_t *>(scene_alloc(kTextureBytes));
    std::fill(m->texture, m->texture + kTextureBytes, uint8_t{7});
    material[slot] = m;
    if (matcnt < slot) matcnt = slot;
  }

  // An active object with the identity matrix, one face per corner triple,
  // normals (C - A) x (B - A) normalised, each vertex never transformed.
  static Object *object_of(std::initializer_list<Corners> faces) {
    Object *obj = newobject();
    IdentityMatrix(obj->matrix);
    obj->active = 1;
    for (const Corners &c : faces) {
      const int fi = newface(obj); // grows faces: index it afterwards
      Face *f = obj->faces[fi];
      for (int k = 0; k < 3; ++k) {
        const int vi = newvert(obj);
        Vertex *v = obj->verts[vi];
        v->x = c[k].x;
        v->y = c[k].y;
        v->z = c[k].z;
        v->xy = c[k].x * c[k].y;
        v->frame = kNeverTransformed;
        f->vert[k] = v;
      }
      set_normal(*f);
      f->mat = 1;
    }
    for (uint32_t i = 0; i + 1 < obj->facecnt; ++i)
      obj->faces[i]->next = obj->faces[i + 1];
    return obj;
  }
  static void set_normal(Face &f) {
    const Vertex &a = *f.vert[0], &b = *f.vert[1], &c = *f.vert[2];
    const float ux = c.x - a.x, uy = c.y - a.y, uz = c.z - a.z;
    const float vx = b.x - a.x, vy = b.y - a.y, vz = b.z - a.z;
    const float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
    f.nx = len > 0 ? nx / len : 0;
    f.ny = len > 0 ? ny / len : 0;
    f.nz = len > 0 ? nz / len : 0;
  }

  static void start_frame() {
    init_3Dframe();
    visibleobjs = 0;
    visiblefacets = 0;
  }
};

// Counter-clockwise on the screen at depth z, and the same corners clockwise.
Corners facing(float z) { return {Vector{0, 0, z, 0}, Vector{0, 1, z, 0}, Vector{1, 0, z, 0}}; }
Corners turned_away(float z) {
  return {Vector{0, 0, z, 0}, Vector{1, 0, z, 0}, Vector{0, 1, z, 0}};
}

TEST_F(Drawing, WorkedTriangleProjectsAndIsFiledByWinding) {
  Object *clockwise = object_of({turned_away(10)});
  clockwise->faces[0]->nz = 1.0f; // let it pass the normal test: the winding decides
  Object *counter = object_of({facing(10)});
  start_frame();
  draw_object(clockwise);
  EXPECT_EQ(visiblefacets, 0); // clockwise on the screen: skipped
  const Vertex &a = *clockwise->faces[0]->vert[0], &b = *clockwise->faces[0]->vert[1],
               &c = *clockwise->faces[0]->vert[2];
  EXPECT_NEAR(a.sx, 159.0f, 1e-4);
  EXPECT_NEAR(a.sy, 99.0f, 1e-4);
  EXPECT_NEAR(b.sx, 174.89f, 0.005);
  EXPECT_NEAR(b.sy, 99.0f, 1e-4);
  EXPECT_NEAR(c.sx, 159.0f, 1e-4);
  EXPECT_NEAR(c.sy, 112.19f, 0.005);
  EXPECT_EQ(a.clip, 1);

  draw_object(counter);
  EXPECT_EQ(visiblefacets, 1);
  EXPECT_EQ(visibleobjs, 2);
  EXPECT_EQ(buckets[10], counter->faces[0]);
  EXPECT_EQ(minz, 10);
  EXPECT_EQ(maxz, 10);
  dump_polygons2();
  // Filled rows 99..112 from column 159; depth cz * zscaler = 10 * 0.7077.
  EXPECT_EQ(depth[100 * kFrameWidth + 160], 7);
  EXPECT_EQ(frame[100 * kFrameWidth + 160], 7);
  EXPECT_EQ(depth[99 * kFrameWidth + 158], kEmptyDepth);
  EXPECT_EQ(depth[113 * kFrameWidth + 160], kEmptyDepth);
  EXPECT_EQ(buckets[10], nullptr);
}

TEST_F(Drawing, NormalTestKeepsMinusPointSevenAndSkipsBelow) {
  struct Case {
    float tnz;
    bool kept;
  } cases[] = {{-0.7f, true}, {-0.71f, false}, {0.0f, true}, {-1.0f, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tnz);
    // Facing the screen, and set where the eye lies in front of the plane
    // of each normal below, so that the normal test alone decides.
    Object *obj = object_of({{Vector{0, 15, 10, 0}, Vector{0, 16, 10, 0}, Vector{1, 15, 10, 0}}});
    Face &f = *obj->faces[0];
    f.nx = 0;
    f.ny = std::sqrt(1 - c.tnz * c.tnz);
    f.nz = c.tnz;
    start_frame();
    draw_object(obj);
    EXPECT_EQ(f.tnz, c.tnz);
    // Kept faces have their corners transformed; skipped ones do not.
    EXPECT_EQ(f.vert[0]->frame == cframe, c.kept);
    EXPECT_EQ(visiblefacets, c.kept ? 1 : 0); // facing the screen: filed when kept
  }
}

// Past the normal test, a face's corners are transformed only when the eye
// is not clearly behind its plane (by its normal as the loader computes it);
// a skipped face's corners keep their records as they were. Faces lying
// along the view (normal z 0) on planes at y = h, their normal +y or -y.
TEST_F(Drawing, CornersOfFacesTheEyeIsClearlyBehindAreNotTransformed) {
  struct Case {
    const char *what;
    float h;
    bool up; // normal +y
    bool kept, filed;
  } cases[] = {
      {"eye in front of the plane", 5.0f, true, true, true},
      {"eye behind the plane", 5.0f, false, false, false},
      {"eye in the plane", 0.0f, false, true, false},
      {"eye behind the plane within the margin", 0.3f, false, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Vector a{0, c.h, 10, 0}, b{1, c.h, 10, 0}, d{0, c.h, 11, 0};
    Object *obj = object_of({c.up ? Corners{a, b, d} : Corners{a, d, b}});
    Face &f = *obj->faces[0];
    ASSERT_EQ(f.ny, c.up ? 1.0f : -1.0f);
    const Vertex before = *f.vert[0];
    start_frame();
    draw_object(obj);
    EXPECT_EQ(f.tnz, 0.0f);
    EXPECT_EQ(f.vert[0]->frame == cframe, c.kept);
    if (!c.kept) {
      EXPECT_EQ(std::memcmp(&before, f.vert[0], sizeof before), 0);
    }
    EXPECT_EQ(visiblefacets, c.filed ? 1 : 0);
    dump_polygons2();
  }
}

TEST_F(Drawing, DepthKeyChoosesTheBucket) {
  struct Case {
    float farthest;
    float farclip;
    int32_t bucket; // -1: not filed
  } cases[] = {
      {10.0f, 768.0f, 10},
      {767.9f, 768.0f, 767},
      {768.0f, 768.0f, -1},
      {0.5f, 768.0f, 1}, // raised to zclip
      {70000.0f, 100000.0f, 65536},
      {std::numeric_limits<float>::infinity(), 768.0f, -1},
      {std::numeric_limits<float>::quiet_NaN(), 768.0f, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.farthest);
    FARCLIP = c.farclip;
    // Two near corners and one at the depth under test, facing the eye.
    const float near = std::min(5.0f, c.farthest);
    Object *obj =
        object_of({{Vector{0, 0, near, 0}, Vector{0, 1, near, 0}, Vector{1, 0, c.farthest, 0}}});
    obj->faces[0]->nz = 1.0f;
    start_frame();
    draw_object(obj);
    if (c.bucket < 0) {
      EXPECT_EQ(visiblefacets, 0);
      EXPECT_EQ(maxz, 0);
      continue;
    }
    EXPECT_EQ(visiblefacets, 1);
    EXPECT_EQ(buckets[c.bucket], obj->faces[0]);
    EXPECT_EQ(minz, c.bucket);
    EXPECT_EQ(maxz, c.bucket);
    handed.clear();
    drawpoly = record_face;
    dump_polygons2();
    drawpoly = drawtexturepoly;
    EXPECT_EQ(handed.size(), 1u);
  }
}

TEST_F(Drawing, FacesNotFiledChangeNothing) {
  Object *inactive = object_of({facing(10)});
  inactive->active = 0;
  Object *empty = newobject();
  empty->active = 1;
  Object *zero_area = object_of({{Vector{0, 0, 10, 0}, Vector{1, 1, 10, 0}, Vector{2, 2, 10, 0}}});
  zero_area->faces[0]->nz = 1;
  Object *untextured = object_of({facing(10)});
  untextured->faces[0]->mat = 2; // an empty slot
  Object *blank = object_of({facing(10)});
  material[3] = static_cast<Material *>(scene_alloc(sizeof(Material))); // no bitmap
  blank->faces[0]->mat = 3;
  start_frame();
  draw_object(inactive);
  draw_object(empty);
  EXPECT_EQ(visibleobjs, 0);
  EXPECT_EQ(inactive->faces[0]->vert[0]->frame, kNeverTransformed);
  draw_object(zero_area);
  draw_object(untextured);
  draw_object(blank);
  EXPECT_EQ(visibleobjs, 3);
  EXPECT_EQ(visiblefacets, 0);
  drawpoly = record_face;
  dump_polygons2();
  EXPECT_TRUE(handed.empty());
}

TEST_F(Drawing, CornersBehindTheNearPlaneUseTheCameraSpaceWinding) {
  // All corners nearer than zclip: the camera-space test files the facing
  // face in bucket 1; the near-plane clip then drops it.
  Object *obj = object_of({facing(0.5f)});
  Object *away = object_of({turned_away(0.5f)});
  start_frame();
  draw_object(obj);
  draw_object(away);
  EXPECT_EQ(obj->faces[0]->vert[0]->clip, 2);
  EXPECT_EQ(visiblefacets, 1);
  EXPECT_EQ(buckets[1], obj->faces[0]);
  dump_polygons2();
  EXPECT_EQ(std::count(depth.begin(), depth.end(), kEmptyDepth), kFramePixels);
}

TEST_F(Drawing, BucketsHandOverNearestFirstAndNewestFirstWithinOne) {
  Object *far_obj = object_of({facing(40.5f)});
  Object *same = object_of({facing(3.2f), facing(3.5f), facing(3.9f)}); // F1, F2, F3 in bucket 3
  start_frame();
  draw_object(far_obj);
  draw_object(same);
  drawpoly = record_face;
  dump_polygons2();
  ASSERT_EQ(handed.size(), 4u);
  EXPECT_EQ(handed[0], same->faces[2]);
  EXPECT_EQ(handed[1], same->faces[1]);
  EXPECT_EQ(handed[2], same->faces[0]);
  EXPECT_EQ(handed[3], far_obj->faces[0]);
  for (Face *head : buckets)
    ASSERT_EQ(head, nullptr);

  // A frame without faces hands over nothing, even with stale minz and maxz.
  handed.clear();
  visiblefacets = 0;
  dump_polygons2();
  EXPECT_TRUE(handed.empty());
}

// A frame that filed faces and was never walked leaves them in their
// buckets, the farthest in bucket maxz; init_3d empties every one of them,
// so the next walk hands over only the faces filed after it.
TEST_F(Drawing, InitEmptiesTheBucketsOfAFrameNeverWalked) {
  Object *left = object_of({facing(3.5f), facing(20.5f), facing(40.5f)});
  start_frame();
  draw_object(left);
  ASSERT_EQ(maxz, 40) << "the farthest face files in the last bucket the frame used";
  init_3d();
  Object *next = object_of({facing(2.5f), facing(45.5f)});
  start_frame();
  draw_object(next);
  drawpoly = record_face;
  dump_polygons2();
  EXPECT_EQ(handed, (std::vector<Face *>{next->faces[0], next->faces[1]}));
}

TEST_F(Drawing, SharedVertexIsTransformedOncePerFrame) {
  Object *obj = object_of({facing(10), facing(10), facing(10)});
  // Three faces on one shared corner.
  Vertex *shared = obj->faces[0]->vert[0];
  obj->faces[1]->vert[0] = shared;
  obj->faces[2]->vert[0] = shared;
  start_frame();
  draw_object(obj);
  EXPECT_EQ(shared->frame, cframe);
  EXPECT_EQ(shared->cz, 10.0f);
  // A vertex already stamped this frame keeps its results: move it and draw
  // another object sharing it in the same frame.
  shared->z = 20.0f;
  Object *other = object_of({facing(10)});
  other->faces[0]->vert[0] = shared;
  draw_object(other);
  EXPECT_EQ(shared->cz, 10.0f);
  // The next frame transforms it again.
  start_frame();
  draw_object(obj);
  EXPECT_EQ(shared->cz, 20.0f);
}

TEST_F(Drawing, FrameCounterNeverTakesTheLoadedStamp) {
  Object *obj = object_of({facing(10)});
  struct Case {
    int32_t before, after;
  } cases[] = {{0, 1}, {4094, 4095}, {INT32_MAX, INT32_MIN}, {-2, 0}};
  for (const Case &c : cases) {
    cframe = c.before;
    start_frame();
    EXPECT_EQ(cframe, c.after);
    draw_object(obj);
    EXPECT_EQ(obj->faces[0]->vert[0]->frame, c.after);
    for (Vertex *v : {obj->faces[0]->vert[0], obj->faces[0]->vert[1], obj->faces[0]->vert[2]})
      v->frame = kNeverTransformed;
    visiblefacets = 0;
    dump_polygons2();
  }
}

TEST_F(Drawing, DirtyCameraIsRebuiltBeforeTheFirstObject) {
  camera->pos = Vector{0, 0, 0, 0};
  camera->target = Vector{0, 4, 0, 0};
  camera->up = Vector{0, 0, -1, 0};
  camera->bank = 0;
  camera->dirty = 1;
  // The world point (0, 4, 0) is 4 ahead of this camera.
  Object *obj = object_of({{Vector{0, 4, 0, 0}, Vector{1, 4, 0, 0}, Vector{0, 4, 1, 0}}});
  start_frame();
  draw_object(obj);
  EXPECT_EQ(camera->dirty, 0);
  EXPECT_EQ(obj->faces[0]->vert[0]->cz, 4.0f);
  EXPECT_EQ(obj->faces[0]->vert[1]->cx, 1.0f);
  EXPECT_EQ(obj->faces[0]->vert[2]->cy, -1.0f);
}

// The frame's clears: each form sets exactly kFramePixels entries of both
// buffers (255 and kEmptyDepth) and nothing past them; the two forms leave
// the same bytes.
TEST(FrameClears, SetEveryEntryOfBothBuffersAndNothingPast) {
  constexpr size_t kSlack = 64;
  struct Buffers {
    std::vector<uint8_t> frame = std::vector<uint8_t>(kFramePixels + kSlack, 7);
    std::vector<uint16_t> depth = std::vector<uint16_t>(kFramePixels + kSlack, 7);
  };
  Buffers plain;
  clear_frame_buffers_plain(plain.frame.data(), plain.depth.data());
  for (size_t i = 0; i < plain.frame.size(); ++i) {
    ASSERT_EQ(plain.frame[i], i < kFramePixels ? 255 : 7) << i;
    ASSERT_EQ(plain.depth[i], i < kFramePixels ? kEmptyDepth : 7) << i;
  }
#if defined(__SSE2__)
  Buffers simd;
  clear_frame_buffers_sse2(simd.frame.data(), simd.depth.data());
  EXPECT_EQ(simd.frame, plain.frame);
  EXPECT_EQ(simd.depth, plain.depth);
#endif
}

} // namespace
