// Large scenes drawn on two threads (one large object split between the
// threads, or many objects in two groups, and the fill in two row bands that
// each walk their own faces) file the same faces in the same buckets in the
// same order, with the same counters, the same values in every Vertex and
// Face record and the same frame and depth buffer, as on one thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/camera/camera.h"
#include "engine/draw/draw.h"
#include "engine/draw/scene_frame.h"
#include "engine/reset.h"
#include "raster/raster.h"
#include "scene/arena.h"
#include "scene/scene.h"

namespace {

std::vector<Face *> handed;
void record_face(Face *face) { handed.push_back(face); }

// A mesh of `faces` faces over a shared pool of vertices: corners drawn from
// the whole pool (so the two halves share many), depths across the buckets
// and behind the eye, normals of every direction, either winding, some faces
// without a bitmap. A mesh of `small` faces lays its pool out over the screen
// row by row instead, each face joining neighbours, so that most faces are a
// few pixels across, lie wholly within the window and many end on or next to
// any row (the fill bands' split among them); a few corners lie behind the
// near plane.
struct Mesh {
  std::vector<Vertex> vertices;
  std::vector<Face> faces;
  std::vector<Vertex *> vertex_list;
  std::vector<Face *> face_list;
  Object object{};

  explicit Mesh(size_t count, unsigned seed = 19, bool small = false)
      : vertices(count / 2), faces(count) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    constexpr size_t kRow = 97; // pool entries to a screen row of a small mesh
    const float rows = static_cast<float>(vertices.size() / kRow + 1);
    for (size_t i = 0; i < vertices.size(); ++i) {
      Vertex &v = vertices[i];
      v.z = 40.0f * unit(rng) + 38.0f;
      v.x = v.z * 0.6f * unit(rng);
      v.y = v.z * 0.4f * unit(rng);
      if (small) { // through the screen position, as the projection maps it
        v.z = i % 401 == 0 ? 0.5f : 30.0f * unit(rng) + 32.0f;
        const float sx = (static_cast<float>(i % kRow) + 0.5f * unit(rng)) * 320.0f / kRow;
        const float sy = (static_cast<float>(i / kRow) + 0.5f * unit(rng)) * 200.0f / rows;
        v.x = (sx - sxcenter) * v.z * zscaler / xscaler;
        v.y = (sy - sycenter) * v.z * zscaler / yscaler;
      }
      v.xy = v.x * v.y;
      v.u = 300.0f * unit(rng);
      v.v = 300.0f * unit(rng);
      v.frame = kNeverTransformed;
    }
    std::uniform_int_distribution<size_t> pick(0, vertices.size() - 1);
    for (size_t i = 0; i < faces.size(); ++i) {
      Face &f = faces[i];
      const size_t a = pick(rng);
      if (small) { // right and below neighbours, either winding
        const size_t b = (a + 1) % vertices.size(), c = (a + kRow) % vertices.size();
        f.vert[0] = &vertices[a];
        f.vert[1] = &vertices[i % 2 ? b : c];
        f.vert[2] = &vertices[i % 2 ? c : b];
      } else {
        for (int k = 0; k < 3; ++k) // neighbours in the pool, or anywhere
          f.vert[k] = &vertices[k == 0 || i % 3 == 0 ? pick(rng) : (a + k) % vertices.size()];
      }
      f.nx = unit(rng);
      f.ny = unit(rng);
      f.nz = unit(rng);
      f.mat = i % 50 == 0 ? 2 : 1; // slot 2 has no bitmap
      f.next = i + 1 < faces.size() ? &faces[i + 1] : nullptr;
      face_list.push_back(&f);
    }
    for (Vertex &v : vertices)
      vertex_list.push_back(&v);
    object.facecnt = static_cast<uint32_t>(faces.size());
    object.vertcnt = static_cast<uint32_t>(vertices.size());
    IdentityMatrix(object.matrix);
    object.active = 1;
    object.faces = face_list.data();
    object.verts = vertex_list.data();
  }
};

// What a frame leaves: the hand-over order, the counters, every record, and
// (when filled) the frame and depth buffer.
struct Outcome {
  std::vector<Face *> order;
  int32_t filed, objects, low, high;
  std::vector<uint8_t> records;
  std::vector<uint8_t> frame;
  std::vector<uint16_t> depth;

  bool operator==(const Outcome &) const = default;
};

// A scene of meshes drawn as one chain, restorable to its loaded state.
struct Scene {
  std::vector<std::unique_ptr<Mesh>> meshes;
  std::vector<std::vector<Vertex>> vertices;
  std::vector<std::vector<Face>> faces;

  void add(size_t count, unsigned seed, bool small = false) {
    meshes.push_back(std::make_unique<Mesh>(count, seed, small));
    if (meshes.size() > 1) meshes[meshes.size() - 2]->object.next = &meshes.back()->object;
  }
  void keep() {
    vertices.clear();
    faces.clear();
    for (const auto &m : meshes) {
      vertices.push_back(m->vertices);
      faces.push_back(m->faces);
    }
  }
  void restore() {
    for (size_t i = 0; i < meshes.size(); ++i) {
      meshes[i]->vertices = vertices[i];
      meshes[i]->faces = faces[i];
    }
  }
};

class TwoThreadDrawing : public testing::Test {
protected:
  void SetUp() override {
    engine_reset();
    init_3d();
    set_display_geometry();
    set_scene_view(0, ViewWindow{0, 0, kFrameWidth - 1, kFrameHeight - 1});
    IdentityMatrix(camera->matrix);
    camera->dirty = 0;
    auto *m = static_cast<Material *>(scene_alloc(sizeof(Material)));
    m->texture = static_cast<uint8_t *>(scene_alloc(kTextureBytes));
    material[1] = m;
    material[2] = static_cast<Material *>(scene_alloc(sizeof(Material))); // no bitmap
    matcnt = 2;
  }
  void TearDown() override {
    set_fill_threads_automatic();
    dblbuf = nullptr;
    Izbuf = nullptr;
    engine_reset();
  }

  // Two frames of the scene's chain, as `frames` below, each walked twice:
  // once handing the faces over in order, once filled (unless `fill` is
  // false) into the frame and depth buffer.
  // Adds the frame's counters to `out` and walks its buckets, recording the
  // order the faces are handed over in.
  static void record_filing(Outcome &out) {
    out.filed += visiblefacets;
    out.objects += visibleobjs;
    out.low += minz;
    out.high += maxz;
    handed.clear();
    drawpoly = record_face;
    dump_polygons2();
    drawpoly = drawtexturepoly;
    out.order.insert(out.order.end(), handed.begin(), handed.end());
  }

  static Outcome chain_frames(Scene &scene, int threads, bool fill) {
    set_fill_threads(threads);
    cframe = 0;
    Outcome out{};
    std::vector<uint8_t> frame(kFramePixels);
    std::vector<uint16_t> depth(kFramePixels);
    dblbuf = frame.data();
    Izbuf = depth.data();
    for (int f = 0; f < 2; ++f) {
      camera->matrix.m[3][2] = f * -3.0f;
      for (int pass = 0; pass < (fill ? 2 : 1); ++pass) {
        init_3Dframe();
        visiblefacets = 0;
        visibleobjs = 0;
        draw_objects(&scene.meshes[0]->object);
        if (pass == 0) {
          record_filing(out);
        } else {
          clear_frame_buffers();
          dump_polygons2();
          out.frame.insert(out.frame.end(), frame.begin(), frame.end());
          out.depth.insert(out.depth.end(), depth.begin(), depth.end());
        }
      }
    }
    for (const auto &m : scene.meshes) {
      const auto *v = reinterpret_cast<const uint8_t *>(m->vertices.data());
      const auto *r = reinterpret_cast<const uint8_t *>(m->faces.data());
      out.records.insert(out.records.end(), v, v + m->vertices.size() * sizeof(Vertex));
      out.records.insert(out.records.end(), r, r + m->faces.size() * sizeof(Face));
    }
    dblbuf = nullptr;
    Izbuf = nullptr;
    return out;
  }

  static void expect_same(const Outcome &one, const Outcome &two) {
    EXPECT_EQ(two.filed, one.filed);
    EXPECT_EQ(two.objects, one.objects);
    EXPECT_EQ(two.low, one.low);
    EXPECT_EQ(two.high, one.high);
    EXPECT_TRUE(two.order == one.order) << "hand-over order differs";
    EXPECT_TRUE(two.frame == one.frame) << "frames differ";
    EXPECT_TRUE(two.depth == one.depth) << "depth buffers differ";
    ASSERT_EQ(two.records.size(), one.records.size());
    size_t first = 0;
    while (first < one.records.size() && one.records[first] == two.records[first])
      ++first;
    EXPECT_EQ(first, one.records.size()) << "first differing byte of the records";
  }

  // Two frames: a small object first (so the large one's faces go in front
  // of faces already in the buckets), then the large one; the second frame
  // with the camera moved.
  static Outcome frames(Mesh &small, Mesh &large, int threads) {
    set_fill_threads(threads);
    cframe = 0; // the same frame stamps in both runs
    Outcome out{};
    for (int frame = 0; frame < 2; ++frame) {
      camera->matrix.m[3][2] = frame * -3.0f;
      init_3Dframe();
      visiblefacets = 0;
      visibleobjs = 0;
      draw_object(&small.object);
      draw_object(&large.object);
      record_filing(out);
    }
    for (const Mesh *m : {&small, &large}) {
      const auto *v = reinterpret_cast<const uint8_t *>(m->vertices.data());
      const auto *f = reinterpret_cast<const uint8_t *>(m->faces.data());
      out.records.insert(out.records.end(), v, v + m->vertices.size() * sizeof(Vertex));
      out.records.insert(out.records.end(), f, f + m->faces.size() * sizeof(Face));
    }
    return out;
  }
};

TEST_F(TwoThreadDrawing, FilesTheSameFacesInTheSameOrderWithTheSameRecords) {
  Mesh small(3000), large(90000);
  const Mesh pristine_small = small, pristine_large = large; // pointers into the originals
  const Outcome one = frames(small, large, 1);
  ASSERT_GT(one.filed, 10000);
  // Back to the loaded state: the copies hold the same bytes, pointers included.
  small.vertices = pristine_small.vertices;
  small.faces = pristine_small.faces;
  large.vertices = pristine_large.vertices;
  large.faces = pristine_large.faces;
  const Outcome two = frames(small, large, 2);
  EXPECT_EQ(two.filed, one.filed);
  EXPECT_EQ(two.objects, one.objects);
  EXPECT_EQ(two.low, one.low);
  EXPECT_EQ(two.high, one.high);
  EXPECT_TRUE(two.order == one.order);
  ASSERT_EQ(two.records.size(), one.records.size());
  size_t first = 0;
  while (first < one.records.size() && one.records[first] == two.records[first])
    ++first;
  EXPECT_EQ(first, one.records.size()) << "first differing byte of the records";
}

// The same, filled as well, for scenes of each shape: one large object split
// between the threads; many objects of a few thousand faces in two groups
// (the split falling inside one of them); a scene too small to split, whose
// fill alone runs in two bands. The meshes' faces cross the bands' split and
// the near plane.
TEST_F(TwoThreadDrawing, ScenesOfEveryShapeComeOutTheSameOnTwoThreads) {
  const struct {
    const char *name;
    std::vector<size_t> objects;
    bool small;
  } cases[] = {
      {"one large object", {120000}, false},
      {"one large object of small faces", {120000}, true},
      {"many small objects", std::vector<size_t>(30, 3001), false},
      {"many small objects of small faces", std::vector<size_t>(30, 3001), true},
      {"a small scene", {3000, 2000}, false},
      {"a small scene of small faces", {3000, 2000}, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    unsigned seed = 7;
    for (size_t n : c.objects)
      scene.add(n, seed++, c.small);
    scene.keep();
    const Outcome one = chain_frames(scene, 1, true);
    ASSERT_GT(one.filed, static_cast<int32_t>(c.objects.size() * c.objects[0] / 5));
    ASSERT_GT(std::count_if(one.depth.begin(), one.depth.end(),
                            [](uint16_t d) { return d != kEmptyDepth; }),
              1000)
        << "little was drawn";
    scene.restore();
    expect_same(one, chain_frames(scene, 2, true));
  }
}

// By default a frame takes two threads when its objects hold 100,000 faces
// or more, one below; the choice is made at the frame's first drawing.
TEST_F(TwoThreadDrawing, TheDefaultTakesTwoThreadsForLargeScenesOnly) {
  set_fill_threads(2);
  const int two = fill_threads(); // 1 on a build or machine without two
  const struct {
    size_t faces;
    int threads;
  } cases[] = {{5000, 1}, {99999, 1}, {100000, two}};
  for (const auto &c : cases) {
    Scene scene;
    scene.add(c.faces, 3);
    set_fill_threads_automatic();
    init_3Dframe();
    draw_objects(&scene.meshes[0]->object);
    EXPECT_EQ(fill_threads(), c.threads) << c.faces << " faces";
    drawpoly = record_face;
    dump_polygons2();
    drawpoly = drawtexturepoly;
  }
}

// A vertex whose stamp holds, from long ago, the value a vertex holds while
// one thread transforms it is found busy by both threads; the faces are then
// filed again after both passes, and it is transformed as on one thread.
TEST_F(TwoThreadDrawing, AVertexStampedBusyLongAgoIsStillTransformed) {
  Scene scene;
  scene.add(90000, 23);
  // Frame 1 is the first frame drawn (cframe 0, then init_3Dframe).
  for (size_t i = 0; i < scene.meshes[0]->vertices.size(); i += 97)
    scene.meshes[0]->vertices[i].frame = 1 ^ INT32_MIN;
  scene.keep();
  const Outcome one = chain_frames(scene, 1, false);
  scene.restore();
  expect_same(one, chain_frames(scene, 2, false));
}

// A large object whose faces do not link through `next` in array order is
// drawn by following the links, as on one thread.
TEST_F(TwoThreadDrawing, AnObjectWhoseLinksLeaveArrayOrderIsDrawnByItsLinks) {
  Scene scene;
  scene.add(60000, 31);
  Mesh &m = *scene.meshes[0];
  m.faces[40000].next = &m.faces[40010]; // ten faces are skipped
  scene.keep();
  const Outcome one = chain_frames(scene, 1, true);
  scene.restore();
  expect_same(one, chain_frames(scene, 2, true));
}

} // namespace
