/*
 * Tests the scene record helpers and the scene arena that holds their memory. SceneRecords runs
 * reset_scene_records after each test, so the global counters such as objcnt and the arena start
 * empty in every test. object_with builds a test object from points; the tests then check
 * newscene's list order, newvert and newface results, Make_BBox bounds, activate_all and the
 * reset. The SceneArena test drives scene_alloc, scene_realloc and scene_free_all directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "scene/arena.h"
#include "scene/scene.h"
#include "support/dirty_allocations.h"

namespace {

class SceneRecords : public testing::Test {
protected:
  // Without this reset, objects from one test would remain, and the objcnt of 1 expected after a
  // single newobject would fail.
  void TearDown() override { reset_scene_records(); }
};

// Adds one vertex per point and sets xy to x times y, so Make_BBox has a fourth axis to bound.
Object *object_with(std::initializer_list<Vector> points) {
  Object *obj = newobject();
  for (const Vector &p : points) {
    const int index = newvert(obj); // grows verts: index it afterwards
    Vertex *v = obj->verts[index];
    v->x = p.x;
    v->y = p.y;
    v->z = p.z;
    v->xy = p.x * p.y;
  }
  return obj;
}

} // namespace

TEST_F(SceneRecords, NewSceneBuildsTheListNewestFirst) {
  SceneNode *a = newscene(nullptr);
  // A fresh node holds 0xffff in id and parent and null in every pointer.
  EXPECT_EQ(a->id, 0xffff);
  EXPECT_EQ(a->parent, 0xffff);
  EXPECT_EQ(a->object, nullptr);
  EXPECT_EQ(a->camera, nullptr);
  EXPECT_EQ(a->light, nullptr);
  EXPECT_EQ(a->track, nullptr);
  EXPECT_EQ(a->next, nullptr);
  // Each new node is put in front of the node it is given, so walking next from c gives c, b, a.
  SceneNode *b = newscene(a);
  SceneNode *c = newscene(b);
  EXPECT_EQ(c->next, b);
  EXPECT_EQ(b->next, a);
}

TEST_F(SceneRecords, NewVertAndNewFaceReturnTheOldCount) {
  const DirtyAllocations dirty;
  Object *obj = newobject();
  EXPECT_EQ(objcnt, 1);
  for (int n = 0; n < 50; ++n) {
    // Both calls return the count before growing: the n-th call returns n and leaves the count at
    // n + 1.
    EXPECT_EQ(newvert(obj), n);
    EXPECT_EQ(obj->vertcnt, static_cast<uint32_t>(n + 1));
    EXPECT_EQ(newface(obj), n);
    EXPECT_EQ(obj->facecnt, static_cast<uint32_t>(n + 1));
  }
  // Every record is separate, zero-filled and on a 16-byte boundary.
  for (uint32_t i = 0; i < obj->vertcnt; ++i) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(obj->verts[i]) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(obj->faces[i]) % 16, 0u);
    const auto *vertex_bytes = reinterpret_cast<const uint8_t *>(obj->verts[i]);
    const auto *face_bytes = reinterpret_cast<const uint8_t *>(obj->faces[i]);
    EXPECT_TRUE(
        std::all_of(vertex_bytes, vertex_bytes + sizeof(Vertex), [](uint8_t b) { return b == 0; }))
        << "vertex " << i;
    EXPECT_TRUE(
        std::all_of(face_bytes, face_bytes + sizeof(Face), [](uint8_t b) { return b == 0; }))
        << "face " << i;
    if (i > 0) {
      // Neighbouring slots must point to different records, not to one shared record.
      EXPECT_NE(obj->verts[i], obj->verts[i - 1]);
    }
  }
}

TEST_F(SceneRecords, MakeBBoxTakesEachAxisIndependently) {
  Object *empty = newobject();
  // With no vertices, the bounds stay zero.
  Make_BBox(empty);
  EXPECT_EQ(empty->bbmin.x, 0);
  EXPECT_EQ(empty->bbmax.xy, 0);

  Object *obj = object_with({{1, 2, 3, 0}, {-1, 5, 0, 0}});
  Make_BBox(obj);
  const Vector min = obj->bbmin, max = obj->bbmax;
  EXPECT_EQ(min.x, -1);
  EXPECT_EQ(min.y, 2);
  EXPECT_EQ(min.z, 0);
  // The xy bounds are products of the x and y bounds, -1 * 2 and 1 * 5. They are not the extremes
  // of the vertex xy values, 2 and -5.
  EXPECT_EQ(min.xy, -2);
  EXPECT_EQ(max.x, 1);
  EXPECT_EQ(max.y, 5);
  EXPECT_EQ(max.z, 3);
  EXPECT_EQ(max.xy, 5);
}

TEST_F(SceneRecords, ActivateAllSetsOnlyObjectFlags) {
  SceneNode *a = newscene(nullptr);
  SceneNode *b = newscene(a);
  SceneNode *c = newscene(b);
  a->object = newobject();
  c->object = newobject();
  c->object->active = 1;
  // The walk starts at c and reaches a through next. It skips b, which has no object, and leaves
  // the node ids unchanged.
  activate_all(c);
  EXPECT_EQ(a->object->active, 1);
  EXPECT_EQ(b->object, nullptr);
  EXPECT_EQ(c->object->active, 1);
  EXPECT_EQ(a->id, 0xffff);
}

TEST_F(SceneRecords, ResetFreesEverythingAndRestoresCounters) {
  Object *obj = object_with({{1, 2, 3, 0}});
  newface(obj);
  // Every global is set to a non-zero value, so the reset must be seen to restore each one.
  matcnt = 5;
  camcnt = 2;
  lightcnt = 1;
  Lastframe = 100;
  cameras[1].lens = 50;
  camera = &cameras[2];
  zclip = 1.0f;
  EXPECT_GT(scene_bytes_held(), 0u);
  reset_scene_records();
  EXPECT_EQ(scene_bytes_held(), 0u);
  EXPECT_EQ(matcnt, 0);
  EXPECT_EQ(objcnt, 0);
  EXPECT_EQ(camcnt, 0);
  EXPECT_EQ(lightcnt, 0);
  EXPECT_EQ(Lastframe, 0);
  EXPECT_EQ(cameras[1].lens, 0);
  EXPECT_EQ(camera, &cameras[0]);
  EXPECT_EQ(zclip, 0.0f);
}

TEST(SceneArena, ReallocKeepsContentsAndZeroFillsTheTail) {
  const DirtyAllocations dirty;
  auto *p = static_cast<uint8_t *>(scene_alloc(4));
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<uint8_t>(i + 1);
  // Growing from 4 to 64 bytes keeps the first 4 bytes and zero-fills bytes 4 to 63.
  auto *q = static_cast<uint8_t *>(scene_realloc(p, 64));
  ASSERT_NE(q, nullptr);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(q[i], i + 1);
  for (int i = 4; i < 64; ++i)
    EXPECT_EQ(q[i], 0);
  EXPECT_EQ(scene_bytes_held(), 64u);
  // Moved with room to spare, then grown into that room, in place: what
  // is added is zero each time, as is what a shrink gave up.
  q[40] = 9;
  auto *r = static_cast<uint8_t *>(scene_realloc(q, 100));
  ASSERT_NE(r, nullptr);
  // A shrink returns the same pointer. After it, the regrow must clear q[40] along with everything
  // from 30 up.
  auto *same = static_cast<uint8_t *>(scene_realloc(r, 30));
  EXPECT_EQ(same, r);
  same = static_cast<uint8_t *>(scene_realloc(r, 128));
  EXPECT_EQ(same, r) << "grown within the room the move gave it";
  EXPECT_EQ(r[3], 4);
  for (int i = 30; i < 128; ++i)
    ASSERT_EQ(r[i], 0) << i;
  // A size near SIZE_MAX must fail with nullptr instead of wrapping to a small block.
  EXPECT_EQ(scene_alloc(SIZE_MAX - 8), nullptr);
  scene_free_all();
  EXPECT_EQ(scene_bytes_held(), 0u);
}
