// The loader against an independent reader: lib3ds (1.3) reads the same
// files, the 3D Studio models of Debian's assimp-testmodels and files that
// lib3ds itself writes, and both must agree on what the show uses.
#include <gtest/gtest.h>

#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/light.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "scene_fixture.h"

using namespace fixture;
namespace fs = std::filesystem;

namespace {

// The folder searched for 3DS test models. Every file in it is compared with lib3ds.
const char kModels[] = "/usr/share/assimp/models/3DS";

using Lib3dsHandle = std::unique_ptr<Lib3dsFile, void (*)(Lib3dsFile *)>;

// lib3ds_file_load returns null when it cannot read the file. The handle is then empty, and
// unique_ptr does not call lib3ds_file_free on null.
Lib3dsHandle lib3ds_load(const std::string &path) {
  return Lib3dsHandle(lib3ds_file_load(path.c_str()), lib3ds_file_free);
}

std::vector<uint8_t> file_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file of the models folder that starts with the 3DS main chunk id,
// whatever its name (one of them has no extension).
std::vector<std::string> model_files() {
  std::vector<std::string> files;
  // The error_code overload turns a missing folder into an empty list instead of an exception. The
  // test then fails on its count check.
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator(kModels, ec)) {
    if (!entry.is_regular_file()) continue;
    // The whole file is read, but only its first two bytes decide whether it is kept.
    const std::vector<uint8_t> bytes = file_bytes(entry.path().string());
    if (bytes.size() >= 2 && bytes[0] == 0x4D && bytes[1] == 0x4D)
      files.push_back(entry.path().string());
  }
  // Directory order is unspecified, so sorting keeps the printed order and failure order the same
  // from run to run.
  std::sort(files.begin(), files.end());
  return files;
}

// Counts a lib3ds track's keys by walking its linked list from keyL. There is one copy for each of
// the three key types.
int count_lin3(const Lib3dsLin3Track &t) {
  int n = 0;
  for (const Lib3dsLin3Key *k = t.keyL; k; k = k->next)
    ++n;
  return n;
}
int count_lin1(const Lib3dsLin1Track &t) {
  int n = 0;
  for (const Lib3dsLin1Key *k = t.keyL; k; k = k->next)
    ++n;
  return n;
}
int count_quat(const Lib3dsQuatTrack &t) {
  int n = 0;
  for (const Lib3dsQuatKey *k = t.keyL; k; k = k->next)
    ++n;
  return n;
}

void expect_scaled(const Vector &ours, const Lib3dsVector theirs, const std::string &what) {
  // Our value must equal lib3ds's value times 0.05, within 1e-4 plus 1e-6 of the file value. For
  // example, a file value of 400 expects 20 with a tolerance of 5e-4.
  EXPECT_NEAR(ours.x, theirs[0] * 0.05, 1e-4 + 1e-6 * std::fabs(theirs[0])) << what;
  EXPECT_NEAR(ours.y, theirs[1] * 0.05, 1e-4 + 1e-6 * std::fabs(theirs[1])) << what;
  EXPECT_NEAR(ours.z, theirs[2] * 0.05, 1e-4 + 1e-6 * std::fabs(theirs[2])) << what;
}

bool all_zero(const Matrix &m) {
  for (const auto &row : m.m)
    for (float v : row)
      if (v != 0.0f) return false;
  return true;
}

// The mesh as both readers see it: names, counts, corner indices, texture
// coordinates, material per face, and the vertices, which the show keeps in
// object space: mapped back by the scaled matrix they must land on the file's
// points times 0.05.
void compare_mesh(const Lib3dsMesh &mesh, SceneNode *head, const std::string &file) {
  const std::string what = file + " mesh " + mesh.name;
  // Meshes are matched by name to the first scene node that carries it.
  SceneNode *node = node_named(head, mesh.name);
  ASSERT_NE(node, nullptr) << what;
  ASSERT_NE(node->object, nullptr) << what;
  const Object &obj = *node->object;
  ASSERT_EQ(obj.vertcnt, mesh.points) << what;
  ASSERT_EQ(obj.facecnt, mesh.faces) << what;
  for (uint32_t i = 0; i < mesh.faces; ++i) {
    const Lib3dsFace &f = mesh.faceL[i];
    EXPECT_EQ(obj.faces[i]->ia, f.points[0]) << what << " face " << i;
    EXPECT_EQ(obj.faces[i]->ib, f.points[1]) << what << " face " << i;
    EXPECT_EQ(obj.faces[i]->ic, f.points[2]) << what << " face " << i;
    // lib3ds leaves the material name empty on faces with no material, and those faces must use
    // our DEFAULT material. Our names are compared to the first 19 characters only.
    std::string expected = f.material;
    if (expected.empty()) expected = "DEFAULT";
    EXPECT_EQ(std::string(material[obj.faces[i]->mat]->name), expected.substr(0, 19))
        << what << " face " << i;
  }
  // Texture coordinates are compared only for vertices that have both a texel and a point.
  for (uint32_t i = 0; i < mesh.texels && i < mesh.points; ++i) {
    // u is scaled by 256 and v by -256, then truncated toward zero. For example, a texel of (0.25,
    // 0.3) gives u 64 and v -76.
    EXPECT_EQ(obj.verts[i]->u, std::trunc(mesh.texelL[i][0] * 256.0f)) << what << " texel " << i;
    EXPECT_EQ(obj.verts[i]->v, std::trunc(mesh.texelL[i][1] * -256.0f)) << what << " texel " << i;
  }
  if (all_zero(obj.matrix)) return; // no local system: every vertex sits at 0
  const Matrix &m = obj.matrix;
  for (uint32_t i = 0; i < mesh.points; ++i) {
    const Vertex &v = *obj.verts[i];
    // Row-vector convention: each vertex is multiplied by the first three rows, and row 3 adds the
    // translation. The result is compared with the file point times 0.05.
    const Vector world{v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + m.m[3][0],
                       v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + m.m[3][1],
                       v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + m.m[3][2], 0};
    expect_scaled(world, mesh.pointL[i].pos, what + " vertex " + std::to_string(i));
  }
}

void compare_node_keys(const Lib3dsNode *n, SceneNode *head, const std::string &file) {
  // Walks siblings through next and children through childs, so every node in the keyframer tree
  // is checked.
  for (; n; n = n->next) {
    std::string name = n->name;
    if (n->type == LIB3DS_OBJECT_NODE && n->data.object.instance[0])
      name = n->data.object.instance; // the instance name renames the node
    const std::string what = file + " node " + name + " type " + std::to_string(n->type);
    // A camera node and its target node share one name, so both are checked against the same scene
    // node.
    SceneNode *ours = node_named(head, name);
    ASSERT_NE(ours, nullptr) << what;
    ASSERT_NE(ours->track, nullptr) << what;
    const Track &t = *ours->track;
    switch (n->type) {
    case LIB3DS_OBJECT_NODE:
      // Each lib3ds track must have the same number of keys as the matching key list on our node.
      // Target and spot positions are counted against targetkeys.
      EXPECT_EQ(key_count(t.poskeys), count_lin3(n->data.object.pos_track)) << what;
      EXPECT_EQ(key_count(t.rotkeys), count_quat(n->data.object.rot_track)) << what;
      EXPECT_EQ(key_count(t.scalekeys), count_lin3(n->data.object.scl_track)) << what;
      break;
    case LIB3DS_CAMERA_NODE:
      EXPECT_EQ(key_count(t.poskeys), count_lin3(n->data.camera.pos_track)) << what;
      EXPECT_EQ(key_count(t.rollkeys), count_lin1(n->data.camera.roll_track)) << what;
      break;
    case LIB3DS_TARGET_NODE:
      EXPECT_EQ(key_count(t.targetkeys), count_lin3(n->data.target.pos_track)) << what;
      break;
    case LIB3DS_LIGHT_NODE:
      EXPECT_EQ(key_count(t.poskeys), count_lin3(n->data.light.pos_track)) << what;
      break;
    case LIB3DS_SPOT_NODE:
      EXPECT_EQ(key_count(t.targetkeys), count_lin3(n->data.spot.pos_track)) << what;
      break;
    default:
      break;
    }
    // A target node later overwrites the parent of the node it shares.
    if (n->type != LIB3DS_CAMERA_NODE && n->type != LIB3DS_LIGHT_NODE) {
      EXPECT_EQ(ours->parent, n->parent_id) << what;
    }
    compare_node_keys(n->childs, head, file);
  }
}

// Loads `path` with both readers and compares everything they share.
void compare_with_lib3ds(const std::string &path) {
  Lib3dsHandle theirs = lib3ds_load(path);
  ASSERT_NE(theirs, nullptr) << path;
  // The default data folder does not exist, so every texture falls back to blank with a "texture "
  // warning. scene_warnings leaves those out.
  const Loaded ours = load(file_bytes(path));
  ASSERT_NE(ours.head, nullptr) << path << ": " << ours.reason;
  EXPECT_TRUE(scene_warnings().empty()) << path << ": " << scene_warnings().front();

  int meshes = 0;
  // lib3ds lists meshes in its own order, and each one is looked up in our scene by name.
  for (const Lib3dsMesh *m = theirs->meshes; m; m = m->next, ++meshes)
    compare_mesh(*m, ours.head, path);
  int cams = 0;
  // Cameras are matched by position in the list. The assertion makes sure our array has an entry
  // at that index before it is read.
  for (const Lib3dsCamera *c = theirs->cameras; c; c = c->next, ++cams) {
    const std::string what = path + " camera " + c->name;
    ASSERT_LT(cams, camcnt) << what;
    expect_scaled(cameras[cams].pos, c->position, what + " position");
    expect_scaled(cameras[cams].target, c->target, what + " target");
    EXPECT_FLOAT_EQ(cameras[cams].bank, c->roll) << what;
    // The scene node named after the camera must point at that same entry in our cameras array.
    EXPECT_EQ(node_named(ours.head, c->name)->camera, &cameras[cams]) << what;
  }
  // Our camera count is capped at kMaxCameras, while lib3ds keeps every camera.
  EXPECT_EQ(camcnt, std::min(cams, kMaxCameras)) << path;
  int lights = 0;
  for (const Lib3dsLight *l = theirs->lights; l; l = l->next, ++lights) {
    const std::string what = path + " light " + l->name;
    // Lights past kMaxLights are still counted for the check below, but they are not compared.
    if (lights >= kMaxLights) continue;
    expect_scaled(light[lights].pos, l->position, what);
    EXPECT_EQ(node_named(ours.head, l->name)->light, &light[lights]) << what;
  }
  EXPECT_EQ(lightcnt, std::min(lights, kMaxLights)) << path;
  // Without keyframer data lib3ds reports its own default range, 0 to 100.
  if (theirs->nodes) {
    EXPECT_EQ(Firstframe, theirs->segment_from) << path;
    EXPECT_EQ(Lastframe, theirs->segment_to) << path;
  }
  compare_node_keys(theirs->nodes, ours.head, path);
  std::printf("  %s: %d meshes, %d cameras, %d lights, frames %d..%d\n",
              fs::path(path).filename().c_str(), meshes, cams, lights, Firstframe, Lastframe);
}

} // namespace

TEST(Lib3dsOracle, AgreesOnEveryAssimpTestModel) {
  const std::vector<std::string> files = model_files();
  // With fewer than ten model files the test fails, rather than passing with nothing compared.
  ASSERT_GE(files.size(), 10u) << "assimp-testmodels is not installed";
  for (const std::string &path : files)
    compare_with_lib3ds(path);
}

// A scene that lib3ds writes: a textured mesh in a turned local system, a
// material, a target camera with roll, a light, a dummy parented to the mesh,
// and position, rotation, scale, roll and target tracks.
TEST(Lib3dsOracle, AgreesOnAFileThatLib3dsWrites) {
  Lib3dsFile *file = lib3ds_file_new();
  // A frame range other than lib3ds's default 0 to 100 shows whether Firstframe and Lastframe come
  // from the file.
  file->segment_from = 5;
  file->segment_to = 240;

  Lib3dsMaterial *red = lib3ds_material_new();
  std::strcpy(red->name, "RED_PAINT");
  // The texture map name must come back as material slot 4's mapname, which is checked after the
  // comparison.
  std::strcpy(red->texture1_map.name, "red.gif");
  lib3ds_file_insert_material(file, red);

  Lib3dsMesh *mesh = lib3ds_mesh_new("Shed");
  lib3ds_mesh_new_point_list(mesh, 4);
  lib3ds_mesh_new_texel_list(mesh, 4);
  const float points[4][3] = {{100, 20, 0}, {140, 20, 0}, {100, 60, 10}, {140, 60, 30}};
  for (int i = 0; i < 4; ++i) {
    std::memcpy(mesh->pointL[i].pos, points[i], sizeof points[i]);
    // The texels run from (0, 0) to (0.75, 0.9), so the u/v scaling and truncation are exercised
    // with fractions.
    mesh->texelL[i][0] = 0.25f * i;
    mesh->texelL[i][1] = 0.3f * i;
  }
  lib3ds_mesh_new_face_list(mesh, 2);
  const Lib3dsWord corners[2][3] = {{0, 1, 2}, {1, 3, 2}};
  for (int i = 0; i < 2; ++i) {
    std::memcpy(mesh->faceL[i].points, corners[i], sizeof corners[i]);
    mesh->faceL[i].flags = 0x7;
  }
  // Face 0 has no material, so the comparison expects DEFAULT for it.
  std::strcpy(mesh->faceL[1].material, "RED_PAINT");
  // Axes turned about z, origin at the shed's corner.
  const float local[4][4] = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {100, 20, 0, 1}};
  std::memcpy(mesh->matrix, local, sizeof local);
  lib3ds_file_insert_mesh(file, mesh);

  Lib3dsCamera *cam = lib3ds_camera_new("Cam");
  const Lib3dsVector cam_pos = {0, -400, 120}, cam_target = {120, 40, 10};
  std::memcpy(cam->position, cam_pos, sizeof cam_pos);
  std::memcpy(cam->target, cam_target, sizeof cam_target);
  cam->roll = 15.0f;
  cam->fov = 45.0f;
  lib3ds_file_insert_camera(file, cam);

  Lib3dsLight *lamp = lib3ds_light_new("Lamp");
  const Lib3dsVector lamp_pos = {-60, 80, 200};
  std::memcpy(lamp->position, lamp_pos, sizeof lamp_pos);
  lib3ds_file_insert_light(file, lamp);

  // Creates a key at `frame` holding the three values and inserts it into `track`.
  const auto add_lin3 = [](Lib3dsLin3Track &track, int frame, float x, float y, float z) {
    Lib3dsLin3Key *k = lib3ds_lin3_key_new();
    k->tcb.frame = frame;
    k->value[0] = x;
    k->value[1] = y;
    k->value[2] = z;
    lib3ds_lin3_track_insert(&track, k);
  };

  Lib3dsNode *shed = lib3ds_node_new_object();
  shed->node_id = 0;
  shed->parent_id = LIB3DS_NO_PARENT;
  std::strcpy(shed->name, "Shed");
  add_lin3(shed->data.object.pos_track, 0, 100, 20, 0);
  add_lin3(shed->data.object.pos_track, 120, 100, 40, 0);
  add_lin3(shed->data.object.scl_track, 0, 1, 1, 1);
  // Three rotation keys, each turning 0.5 about the z axis.
  for (int frame : {0, 60, 120}) {
    Lib3dsQuatKey *k = lib3ds_quat_key_new();
    k->tcb.frame = frame;
    k->angle = 0.5f;
    k->axis[2] = 1.0f;
    lib3ds_quat_track_insert(&shed->data.object.rot_track, k);
  }
  lib3ds_file_insert_node(file, shed);

  Lib3dsNode *dummy = lib3ds_node_new_object();
  dummy->node_id = 1;
  // The dummy's parent is the shed, node 0. Its instance name Helper becomes the name of our node.
  dummy->parent_id = 0;
  std::strcpy(dummy->name, "$$$DUMMY");
  std::strcpy(dummy->data.object.instance, "Helper");
  add_lin3(dummy->data.object.pos_track, 0, 5, 5, 5);
  lib3ds_file_insert_node(file, dummy);

  Lib3dsNode *cam_node = lib3ds_node_new_camera();
  cam_node->node_id = 2;
  cam_node->parent_id = LIB3DS_NO_PARENT;
  std::strcpy(cam_node->name, "Cam");
  add_lin3(cam_node->data.camera.pos_track, 0, 0, -400, 120);
  add_lin3(cam_node->data.camera.pos_track, 100, 200, -300, 120);
  add_lin3(cam_node->data.camera.pos_track, 240, 400, 0, 150);
  // The roll keys are frame / 8, so the key at frame 240 holds 30.
  for (int frame : {0, 240}) {
    Lib3dsLin1Key *k = lib3ds_lin1_key_new();
    k->tcb.frame = frame;
    k->value = frame / 8.0f;
    lib3ds_lin1_track_insert(&cam_node->data.camera.roll_track, k);
  }
  lib3ds_file_insert_node(file, cam_node);

  Lib3dsNode *target = lib3ds_node_new_target();
  target->node_id = 3;
  target->parent_id = LIB3DS_NO_PARENT;
  // The target node shares the camera's name, so our single Cam node takes its id, 3.
  std::strcpy(target->name, "Cam");
  add_lin3(target->data.target.pos_track, 0, 120, 40, 10);
  add_lin3(target->data.target.pos_track, 240, 0, 0, 0);
  lib3ds_file_insert_node(file, target);

  const std::string path = testing::TempDir() + "lib3ds_written.3ds";
  // The file is freed once saved, so lib3ds reads it back from disk in the comparison.
  ASSERT_TRUE(lib3ds_file_save(file, path.c_str()));
  lib3ds_file_free(file);

  compare_with_lib3ds(path);

  // What the comparison cannot see: our own reading of the same file.
  const Loaded r = load(file_bytes(path));
  ASSERT_NE(r.head, nullptr) << r.reason;
  // The camera and its target make up one node, which leaves four in all.
  EXPECT_EQ(list_length(r.head), 4) << "Shed, Cam, Lamp and the dummy";
  SceneNode *helper = node_named(r.head, "Helper");
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(helper->object->facecnt, 0u);
  EXPECT_EQ(helper->parent, 0);
  EXPECT_STREQ(material[4]->mapname, "red.gif");
  SceneNode *camnode = node_named(r.head, "Cam");
  EXPECT_EQ(camnode->id, 3) << "the target node's id";
  EXPECT_FLOAT_EQ(camnode->track->rollkeys->next->roll, 30.0f);
  // lib3ds saved the lens derived from the 45 degree fov, which comes to about 53.33.
  EXPECT_NEAR(cameras[0].lens, 2400.0f / 45.0f, 0.01f) << "lib3ds writes the lens from the fov";
}

// The other direction: lib3ds reads what the chunk writer writes, so the
// writer's files are real 3DS files and not only files this loader accepts.
TEST(Lib3dsOracle, AgreesOnAFileTheChunkWriterWrites) {
  const auto bytes = scene_file(
      [](ChunkWriter &w) {
        threeds::write_material(w, "BRICK", "brick.gif");
        threeds::write_material(w, "SNOW", "snow.gif");
        threeds::Mesh m = mesh({{0, 0, 0}, {20, 0, 0}, {0, 20, 0}, {20, 20, 5}},
                               {{0, 1, 2, 0x18}, {1, 3, 2, 0x08}, {0, 3, 1}});
        m.mapping = {{0.05f, 0.1f}, {0.9f, 0.95f}, {0.5f, 0.2f}, {1, 1}};
        // BRICK covers face 1 and SNOW covers faces 0 and 2.
        m.groups = {{"BRICK", {1}}, {"SNOW", {0, 2}}};
        // A turned local system with origin (10, 20, 30). lib3ds must read back 20 in the matrix's
        // translation row.
        m.local = threeds::LocalSystem{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {10, 20, 30}};
        threeds::write_mesh_object(w, "Box", m);
        threeds::write_camera_object(w, "Cam", {0, -100, 50}, {0, 0, 0}, 5, 35);
        threeds::write_camera_object(w, "Cam2", {10, -100, 50}, {0, 0, 0}, 0, 85);
        threeds::write_light_object(w, "Lamp", {10, 10, 10});
      },
      [](ChunkWriter &w) {
        using threeds::Key;
        threeds::begin_node(w, threeds::kObjectNode, 0, "Box");
        threeds::write_pivot(w, {1, 2, 3});
        threeds::write_track(w, threeds::kPositionTrack,
                             {0, {Key{0, {0, 0, 0}, 0x3, {0.5f, 0.5f}}, Key{50, {20, 0, 0}}}});
        threeds::write_track(w, threeds::kRotationTrack,
                             {0, {Key{0, {0, 0, 0, 1}}, Key{50, {1.5f, 0, 0, 1}, 0x8, {1}}}});
        threeds::write_track(w, threeds::kScaleTrack, {0, {Key{0, {1, 1, 1}}}});
        w.end();
        // The dummy has parent 0, the Box node, and the name Helper from its instance chunk.
        threeds::begin_node(w, threeds::kObjectNode, 1, "$$$DUMMY", 0);
        threeds::write_instance_name(w, "Helper");
        threeds::write_track(w, threeds::kPositionTrack, {0, {Key{0, {5, 5, 5}}}});
        w.end();
        threeds::begin_node(w, threeds::kCameraNode, 2, "Cam");
        threeds::write_track(w, threeds::kPositionTrack,
                             {0, {Key{0, {0, -100, 50}}, Key{100, {0, 100, 50}}}});
        threeds::write_track(w, threeds::kRollTrack, {0, {Key{0, {0}}, Key{50, {30}}}});
        w.end();
        threeds::begin_node(w, threeds::kCameraTargetNode, 3, "Cam");
        threeds::write_track(w, threeds::kPositionTrack,
                             {0, {Key{0, {0, 0, 0}}, Key{100, {10, 0, 0}}}});
        w.end();
        threeds::begin_node(w, threeds::kLightNode, 4, "Lamp");
        threeds::write_track(w, threeds::kPositionTrack, {0, {Key{0, {10, 10, 10}}}});
        w.end();
      },
      0, 100);
  const std::string path = testing::TempDir() + "writer_written.3ds";
  ChunkWriter file;
  file.bytes(bytes);
  ASSERT_TRUE(file.save(path));
  compare_with_lib3ds(path);

  // Reading the file a second time checks fields the comparison does not cover: the texture name,
  // the face flags, the matrix translation, a texel, the instance name, the parent id and the
  // frame range.
  Lib3dsHandle theirs = lib3ds_load(path);
  ASSERT_NE(theirs, nullptr);
  const Lib3dsMaterial *brick = lib3ds_file_material_by_name(theirs.get(), "BRICK");
  ASSERT_NE(brick, nullptr);
  EXPECT_STREQ(brick->texture1_map.name, "brick.gif");
  const Lib3dsMesh *box = lib3ds_file_mesh_by_name(theirs.get(), "Box");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->faceL[0].flags, 0x18);
  EXPECT_FLOAT_EQ(box->matrix[3][1], 20.0f);
  EXPECT_FLOAT_EQ(box->texelL[1][1], 0.95f);
  const Lib3dsNode *helper = lib3ds_file_node_by_id(theirs.get(), 1);
  ASSERT_NE(helper, nullptr);
  EXPECT_STREQ(helper->data.object.instance, "Helper");
  EXPECT_EQ(helper->parent_id, 0);
  EXPECT_EQ(theirs->segment_to, 100);
}

TEST(ChunkWriter, LengthsAreBackPatchedAndFixedHeadersKept) {
  ChunkWriter w;
  // The string "ab" takes three bytes with its terminating zero, so the named object is 6 + 3 = 9
  // bytes. header() writes 99 as given and is not back-patched, so only the two begin() calls need
  // end() calls. Lengths are little-endian.
  w.begin(0x4D4D).begin(0x4000).str("ab").end().header(0x1234, 99).u16(0xBEEF).end();
  const std::vector<uint8_t> expected = {0x4D, 0x4D, 23, 0, 0, 0,               // main: 6 + 9 + 8
                                         0x00, 0x40, 9,  0, 0, 0, 'a',  'b', 0, // named object
                                         0x34, 0x12, 99, 0, 0, 0, 0xEF, 0xBE};  // fixed length kept
  EXPECT_EQ(w.data(), expected);
  EXPECT_EQ(w.open_chunks(), 0u);
}
