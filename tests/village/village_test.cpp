// The show's scene file: other readers accept it, the show's loader reads it
// cleanly, and the flight camera keeps a sound view all the way.
#include <gtest/gtest.h>

#include <assimp/cimport.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/light.h>
#include <lib3ds/mesh.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "datagen/art/textures.h"
#include "datagen/village/ground.h"
#include "datagen/village/model.h"
#include "datagen/village/village.h"
#include "engine/anim/anim.h"
#include "engine/draw/draw.h"
#include "engine/draw/scene_frame.h"
#include "engine/loader/loader.h"
#include "engine/reset.h"
#include "raster/raster.h"
#include "support/temporary_folder.h"

namespace {

const std::vector<uint8_t> &scene_bytes() {
  static const std::vector<uint8_t> bytes = make_village_scene();
  return bytes;
}

std::string scene_path() {
  static const std::string path = [] {
    const auto p = owned_temporary_folder("village") / "village.3ds";
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char *>(scene_bytes().data()),
               static_cast<std::streamsize>(scene_bytes().size()));
    return p.string();
  }();
  return path;
}

std::vector<std::string> loader_warnings;
void collect_warning(std::string_view line) { loader_warnings.emplace_back(line); }

// A folder holding the show's textures, as make-data writes them.
std::string texture_dir() {
  static const std::string dir = [] {
    const auto d = owned_temporary_folder("village-textures");
    for (const art::TextureInfo &t : art::kTextures) {
      const std::vector<uint8_t> gif = art::make_texture_gif(t.file);
      std::ofstream(d / std::string(t.file), std::ios::binary)
          .write(reinterpret_cast<const char *>(gif.data()),
                 static_cast<std::streamsize>(gif.size()));
    }
    return d.string();
  }();
  return dir;
}

// Loads the scene with the show's loader and the show's textures; a texture
// problem would be a warning.
SceneNode *load_scene() {
  engine_reset();
  SceneLoadOptions options;
  options.data_dir = texture_dir();
  options.texture_failure = TextureFailure::blank;
  options.warn = collect_warning;
  std::string reason;
  SceneNode *head = load_3ds_scene_bytes(scene_bytes(), "toot.3ds", options, &reason);
  EXPECT_NE(head, nullptr) << reason;
  return head;
}

class VillageScene : public testing::Test {
protected:
  void TearDown() override { engine_reset(); }
};

} // namespace

TEST_F(VillageScene, IsTheSameOnEveryCall) { EXPECT_EQ(make_village_scene(), scene_bytes()); }

TEST_F(VillageScene, Lib3dsReadsItsMeshesCamerasLightAndFrameRange) {
  const village::Model model = village::build_village();
  Lib3dsFile *file = lib3ds_file_load(scene_path().c_str());
  ASSERT_NE(file, nullptr);
  int meshes = 0, faces = 0, cameras = 0, lights = 0;
  for (Lib3dsMesh *m = file->meshes; m; m = m->next) {
    ++meshes;
    faces += static_cast<int>(m->faces);
  }
  for (Lib3dsCamera *c = file->cameras; c; c = c->next)
    ++cameras;
  for (Lib3dsLight *l = file->lights; l; l = l->next)
    ++lights;
  EXPECT_EQ(meshes, static_cast<int>(model.meshes.size()));
  EXPECT_GE(faces, 2000);
  EXPECT_LE(faces, 20000);
  EXPECT_GE(cameras, 3);
  EXPECT_EQ(lights, 1);
  EXPECT_EQ(file->segment_from, 0);
  EXPECT_GE(file->segment_to, 790);
  EXPECT_LE(file->segment_to, 980);
  lib3ds_file_free(file);
}

TEST_F(VillageScene, AssimpReadsItsCamerasAndLight) {
  const aiScene *scene = aiImportFileFromMemory(
      reinterpret_cast<const char *>(scene_bytes().data()),
      static_cast<unsigned>(scene_bytes().size()), aiProcess_ValidateDataStructure, "3ds");
  ASSERT_NE(scene, nullptr) << aiGetErrorString();
  EXPECT_GE(scene->mNumMeshes, village::build_village().meshes.size()); // split per material
  EXPECT_EQ(scene->mNumCameras, 3u);
  EXPECT_EQ(scene->mNumLights, 1u);
  aiReleaseImport(scene);
}

TEST_F(VillageScene, LoadsWithoutWarningsAndWithItsMaterialsAndSeams) {
  loader_warnings.clear();
  SceneNode *head = load_scene();
  ASSERT_NE(head, nullptr);
  for (const std::string &w : loader_warnings)
    ADD_FAILURE() << "loader warning: " << w;
  EXPECT_EQ(camcnt, 3);
  EXPECT_EQ(lightcnt, 1);
  EXPECT_GE(Lastframe, 790);
  EXPECT_LE(Lastframe, 980);
  std::set<int> materials_used;
  int seam_faces = 0, faces = 0;
  for (SceneNode *n = head; n; n = n->next) {
    if (!n->object) continue;
    for (uint32_t i = 0; i < n->object->facecnt; ++i) {
      const Face &f = *n->object->faces[i];
      materials_used.insert(f.mat);
      seam_faces += (f.wrap & kWrapU) && f.uwrap == 1;
      ++faces;
      for (float t : {f.ua, f.va, f.ub, f.vb, f.uc, f.vc})
        ASSERT_LT(std::abs(t), 20000.0f); // 1/z-scaled coordinates stay in 32-bit fixed point
    }
  }
  EXPECT_GE(faces, 2000);
  EXPECT_LE(faces, 20000);
  EXPECT_GE(materials_used.size(), 8u);
  EXPECT_EQ(materials_used.count(1), 0u) << "a face fell back to the default material";
  EXPECT_GT(seam_faces, 100);
}

TEST_F(VillageScene, FlightCameraKeepsASoundViewAtEveryQuarterKeyframe) {
  SceneNode *head = load_scene();
  ASSERT_NE(head, nullptr);
  start_anim(head);
  // The meshes the camera must keep clear of, by their boxes (the ground aside).
  std::vector<std::pair<std::string, const Object *>> solids;
  const Object *ground = nullptr;
  for (SceneNode *n = head; n; n = n->next)
    if (n->object && n->object->facecnt > 0) {
      if (std::string(n->name) == "GROUND")
        ground = n->object;
      else
        solids.emplace_back(n->name, n->object);
    }
  ASSERT_NE(ground, nullptr);
  for (int q = 0; q <= 4 * Lastframe; ++q) {
    fr = q * 0.25f;
    next_frame(head);
    const Camera &c = cameras[2];
    const float dx = c.target.x - c.pos.x, dy = c.target.y - c.pos.y, dz = c.target.z - c.pos.z;
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    ASSERT_GT(length, 5.0f) << "at keyframe " << fr;
    ASSERT_LT(std::abs(dz / length), 0.95f) << "at keyframe " << fr;
    for (const auto &[name, o] : solids) {
      const bool inside = c.pos.x > o->bbmin.x - 1.5f && c.pos.x < o->bbmax.x + 1.5f &&
                          c.pos.y > o->bbmin.y - 1.5f && c.pos.y < o->bbmax.y + 1.5f &&
                          c.pos.z > o->bbmin.z - 1.5f && c.pos.z < o->bbmax.z + 1.5f;
      ASSERT_FALSE(inside) << "camera inside the box of " << name << " at keyframe " << fr
                           << ", at (" << c.pos.x << ", " << c.pos.y << ", " << c.pos.z << ")";
    }
    // Above the snow: no ground vertex within 12 units sideways is less than 2 below.
    for (uint32_t i = 0; i < ground->vertcnt; ++i) {
      const Vertex &v = *ground->verts[i];
      if (std::abs(v.x - c.pos.x) < 12 && std::abs(v.y - c.pos.y) < 12) {
        ASSERT_LT(v.z, c.pos.z - 2.0f) << "camera in the ground at keyframe " << fr;
      }
    }
  }
}

// The object drawing transforms the corners only of faces its pre-test passes
// (the eye not clearly behind the face's plane). Over every scene frame of
// the show (each quarter keyframe), no face the pre-test skips would have
// been filed: transformed, its corners wind the wrong way or lie beyond the
// far plane. The pre-test skips a good share of the faces past the
// back-face test, or it would not pay.
TEST_F(VillageScene, ObjectDrawingPreTestSkipsNoFaceTheFilingWouldFile) {
  SceneNode *head = load_scene();
  ASSERT_NE(head, nullptr);
  set_display_geometry();
  Object *chain = link_draw_chain(head);
  activate_all(head);
  start_anim(head);
  zclip = kSceneZclip;
  FARCLIP = kSceneFarclip;
  set_scene_view(2);
  pre_test_audit = PreTestAudit{.on = true};
  drawpoly = [](Face *) {};
  for (int q = 0; q <= 4 * Lastframe; ++q) {
    draw_scene_geometry(head, chain, 2, static_cast<float>(q) * 0.25f);
    const int64_t missed = pre_test_audit.missed;
    dump_polygons2(); // hands the faces to no filler and empties the buckets
    ASSERT_EQ(missed, 0) << "at keyframe " << q * 0.25f;
  }
  const PreTestAudit audit = pre_test_audit;
  pre_test_audit = PreTestAudit{};
  drawpoly = drawtexturepoly;
  EXPECT_GT(audit.faces, 1000 * Lastframe);
  EXPECT_GT(audit.skipped, audit.faces / 5);
}

// Every house, shed and the church is a set of closed solids: each edge joins
// exactly two faces that run along it opposite ways, so no view finds a gap
// or looks into a wall from inside.
TEST_F(VillageScene, BuildingsAreClosedSolids) {
  const village::Model model = village::build_village();
  int buildings = 0;
  for (const village::Mesh &mesh : model.meshes) {
    const std::string &name = mesh.name;
    if (name.rfind("HOUSE", 0) != 0 && name.rfind("SHED", 0) != 0 && name != "CHURCH") continue;
    ++buildings;
    using Point = std::tuple<float, float, float>;
    std::map<std::pair<Point, Point>, int> edges;
    auto point = [&](uint16_t i) {
      const village::Vec3 &p = mesh.positions[i];
      return Point{p.x, p.y, p.z};
    };
    for (const village::Triangle &t : mesh.triangles) {
      const uint16_t v[3] = {t.a, t.b, t.c};
      for (int k = 0; k < 3; ++k)
        ++edges[{point(v[k]), point(v[(k + 1) % 3])}];
    }
    for (const auto &[edge, count] : edges) {
      const auto back = edges.find({edge.second, edge.first});
      ASSERT_EQ(count, 1) << name << ": an edge runs the same way in two faces";
      ASSERT_TRUE(back != edges.end() && back->second == 1)
          << name << ": an open edge from (" << std::get<0>(edge.first) << ", "
          << std::get<1>(edge.first) << ", " << std::get<2>(edge.first) << ") to ("
          << std::get<0>(edge.second) << ", " << std::get<1>(edge.second) << ", "
          << std::get<2>(edge.second) << ")";
    }
  }
  EXPECT_GE(buildings, 20);
}

// The things out in the fields stand on the snow as it rolls there: none
// floats above it and none is sunk deeper than its foot; and nothing stands
// on the tracks, the stream or the lane's and road's strips of trodden snow.
TEST_F(VillageScene, FieldThingsStandOnTheSnowAndOffTheTracks) {
  const village::Model model = village::build_village();
  const char *kFieldThings[] = {"BUSH", "ROCK", "POLE", "SIGN", "HEDGE", "FFENCE", "WOODPILE03"};
  const char *kStanding[] = {"PINE", "BUSH", "ROCK", "POLE", "SIGN", "WOODPILE"};
  auto starts_with_any = [](const std::string &name, const auto &stems) {
    for (const char *stem : stems)
      if (name.rfind(stem, 0) == 0) return true;
    return false;
  };
  int field_things = 0, standing = 0;
  for (const village::Mesh &mesh : model.meshes) {
    if (starts_with_any(mesh.name, kFieldThings)) {
      ++field_things;
      double lowest = 1e9;
      for (const village::Vec3 &p : mesh.positions) {
        const double above = p.z - village::ground_height(p.x, p.y);
        EXPECT_GE(above, -0.65) << mesh.name << " sunk at (" << p.x << ", " << p.y << ")";
        lowest = std::min(lowest, above);
      }
      EXPECT_LE(lowest, 0.05) << mesh.name << " floats above the snow";
    }
    if (starts_with_any(mesh.name, kStanding)) {
      ++standing;
      float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
      for (const village::Vec3 &p : mesh.positions) {
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
      }
      const double x = (x0 + x1) / 2, y = (y0 + y1) / 2;
      EXPECT_FALSE(village::on_ground_strip(x, y)) << mesh.name << " at (" << x << ", " << y << ")";
      const bool on_street = std::abs(y) < village::kStreetNorth && std::abs(x) > 140;
      EXPECT_FALSE(on_street) << mesh.name << " on the road at (" << x << ", " << y << ")";
    }
  }
  EXPECT_GE(field_things, 30);
  EXPECT_GE(standing, 100);
}
