// snowfall-tool scene, run as a program: its JSON line, --at, the data
// folder, and its exit statuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "gif_fixture.h"
#include "scene_fixture.h"
#include "support/tool_run.h"

using namespace fixture;
namespace fs = std::filesystem;

namespace {

// Prepends the "scene" subcommand, so each test passes only the subcommand's own arguments; the
// returned ToolRun carries the exit status and the captured stdout and stderr.
ToolRun run_scene_tool(std::vector<std::string> args) {
  args.insert(args.begin(), "scene");
  return run_tool(args);
}

// A camera flying along x from 0 to 10 scene units over frames 0 to 10, its
// target still, a mesh, a light; DEFAULT.LBM beside it.
std::string write_scene(const std::string &name) {
  // Each test gets its own folder named after it and wiped first, so files left by an earlier run
  // cannot change the result; the empty "elsewhere" folder is the --data target that makes every
  // texture lookup fail.
  const fs::path dir = fs::path(testing::TempDir()) / ("tool_" + name);
  fs::remove_all(dir);
  fs::create_directories(dir / "elsewhere");
  // The texture is written in lower case, while the material names DEFAULT.LBM; the first test
  // still expects "texture":true for the default folder.
  write_gif((dir / "default.lbm").string(), 256, 4);
  const auto bytes = scene_file(
      [](ChunkWriter &w) {
        threeds::write_mesh_object(w, "Box",
                                   mesh({{0, 0, 0}, {20, 0, 0}, {0, 20, 0}}, {{0, 1, 2}}));
        // The camera sits at (0,-100,0) in file units, which kCameraAsLoaded shows as [0,-5,0]:
        // 0.05 scene units per file unit. A 50 mm lens appears as fov 46.
        threeds::write_camera_object(w, "Cam", {0, -100, 0}, {0, 0, 0}, 0, 50);
        // (20,40,60) in file units becomes the light's "pos":[1,2,3] in the JSON.
        threeds::write_light_object(w, "Lamp", {20, 40, 60});
      },
      [](ChunkWriter &w) {
        threeds::begin_node(w, threeds::kCameraNode, 1, "Cam");
        // x runs from 0 to 200 file units between frames 0 and 10, which is 0 to 10 scene units.
        threeds::write_track(w, threeds::kPositionTrack,
                             {0, {{0, {0, -100, 0}}, {10, {200, -100, 0}}}});
        // Roll 0 to 20 over the same frames; it shows up as the camera's "bank" when --at picks a
        // frame.
        threeds::write_track(w, threeds::kRollTrack, {0, {{0, {0}}, {10, {20}}}});
        w.end();
        // Both headers carry the name Cam; the JSON lists a single Cam node with id 2, two
        // position keys, one target key and two roll keys.
        threeds::begin_node(w, threeds::kCameraTargetNode, 2, "Cam");
        threeds::write_track(w, threeds::kPositionTrack, {0, {{0, {0, 0, 0}}}});
        w.end();
      },
      0, 10);
  ChunkWriter file;
  file.bytes(bytes);
  const std::string path = (dir / "scene.3ds").string();
  // EXPECT, not ASSERT: googletest's ASSERT macros cannot be used in a function that returns a
  // value.
  EXPECT_TRUE(file.save(path));
  return path;
}

// The nodes come out newest first (Lamp, Cam, Box). Box's bbmax [1,1,0] is 20 file units times
// 0.05. Nodes that no keyframer header names keep id and parent 65535. Only DEFAULT's texture flag
// differs between calls.
std::string expected_json(const std::string &camera, bool default_texture) {
  return std::string(R"({"firstframe":0,"lastframe":10,"materials":[)") +
         R"({"slot":1,"name":"DEFAULT","map":"DEFAULT.LBM","texture":)" +
         (default_texture ? "true" : "false") + "}," +
         R"({"slot":2,"name":"FLARE","map":"FLARE.LBM","texture":false},)" +
         R"({"slot":3,"name":"REFLECTION","map":"SECREF.TGA","texture":false}],)" +
         R"("nodes":[{"name":"Lamp","id":65535,"parent":65535,"kind":"light",)" +
         R"("keys":{"pos":0,"rot":0,"scale":0,"target":0,"roll":0}},)" +
         R"({"name":"Cam","id":2,"parent":65535,"kind":"camera",)" +
         R"("keys":{"pos":2,"rot":0,"scale":0,"target":1,"roll":2}},)" +
         R"({"name":"Box","id":65535,"parent":65535,"kind":"mesh","vertices":3,"faces":1,)" +
         R"("bbmin":[0,0,0],"bbmax":[1,1,0],)" +
         R"("keys":{"pos":0,"rot":0,"scale":0,"target":0,"roll":0}}],)" + R"("cameras":[)" +
         camera + R"(],"lights":[{"pos":[1,2,3]}]})" + "\n";
}

// The camera's frame-0 values: the file position scaled, target at the origin, no bank.
const char kCameraAsLoaded[] =
    R"({"slot":0,"pos":[0,-5,0],"target":[0,0,0],"bank":0,"lens":50,"fov":46})";

} // namespace

TEST(SceneTool, PrintsWhatTheShowSeesAsOneJsonLine) {
  const std::string scene = write_scene("json");
  ToolRun r = run_scene_tool({scene});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected_json(kCameraAsLoaded, true));
  // FLARE.LBM is never written, so this warning appears even on a run that succeeds.
  EXPECT_NE(r.err.find("warning: texture FLARE.LBM"), std::string::npos) << r.err;

  // --data points the textures elsewhere.
  r = run_scene_tool({scene, "--data", (fs::path(scene).parent_path() / "elsewhere").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected_json(kCameraAsLoaded, false));
  EXPECT_NE(r.err.find("warning: texture DEFAULT.LBM"), std::string::npos) << r.err;
}

TEST(SceneTool, AtMovesTheCamerasWithTheShowsStep) {
  const std::string scene = write_scene("at");
  struct Case {
    const char *at;
    const char *camera;
    bool rewinds;
  };
  // "-3" lies before the first frame and gives the frame-0 camera. "10.25" lies past the last
  // frame and also gives the frame-0 camera, with "rewinds" on stderr. "10.0" shows that a decimal
  // form is accepted.
  const Case cases[] = {
      // Half-way the Hermite tangents cancel: x = 5; roll 0 -> 20 gives 10.
      {"5", R"({"slot":0,"pos":[5,-5,0],"target":[0,0,0],"bank":10,"lens":50,"fov":46})", false},
      {"10.0", R"({"slot":0,"pos":[10,-5,0],"target":[0,0,0],"bank":20,"lens":50,"fov":46})",
       false},
      {"-3", R"({"slot":0,"pos":[0,-5,0],"target":[0,0,0],"bank":0,"lens":50,"fov":46})", false},
      {"10.25", kCameraAsLoaded, true},
  };
  for (const Case &c : cases) {
    const ToolRun r = run_scene_tool({scene, "--at", c.at});
    EXPECT_EQ(r.status, 0) << c.at << ": " << r.err;
    EXPECT_EQ(r.out, expected_json(c.camera, true)) << c.at;
    EXPECT_EQ(r.err.find("rewinds") != std::string::npos, c.rewinds) << c.at << ": " << r.err;
  }
}

TEST(SceneTool, UsageErrorsExitWith2AndHelpWith0) {
  const std::string scene = write_scene("usage");
  // No file, an option without its value, an unknown option, two files, and every --at value that
  // is not a plain finite decimal: exponents, inf, nan, empty, hex, a comma, two dots, and 1e40.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {scene, "--at"},
      {scene, "--at", "abc"},
      {scene, "--at", "1e3"},
      {scene, "--at", "inf"},
      {scene, "--at", "nan"},
      {scene, "--at", ""},
      {scene, "--at", "0x10"},
      {scene, "--at", "2,5"},
      {scene, "--at", "1.2.3"},
      {scene, "--at", "1e40"},
      {scene, "--data"},
      {scene, "--bogus"},
      {scene, scene},
  };
  for (const auto &args : bad) {
    const ToolRun r = run_scene_tool(args);
    // args[2] is the --at value when there is one, so a failure names the rejected text.
    EXPECT_EQ(r.status, 2) << (args.size() > 2 ? args[2] : "");
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find("snowfall-tool scene: "), std::string::npos) << r.err;
  }
  const ToolRun help = run_scene_tool({"--help"});
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 is a prefix test: the help text must begin with the usage line.
  EXPECT_EQ(help.out.rfind("usage: snowfall-tool scene FILE", 0), 0u) << help.out;
}

TEST(SceneTool, ScenesThatDoNotLoadExitWith1AndSayWhy) {
  const fs::path dir = fs::path(testing::TempDir()) / "tool_refused";
  fs::create_directories(dir);
  ChunkWriter w;
  threeds::begin_file(w);
  threeds::begin_editor(w);
  // The mesh has one vertex, but its face names vertex 7, so the loader refuses the file.
  w.begin(threeds::kNamedObject).str("M").begin(threeds::kTriangleMesh);
  threeds::write_vertex_list(w, std::vector<threeds::Vec3>{{0, 0, 0}});
  // The size before the face list is written is where its chunk starts, and that is the offset the
  // error message reports.
  const std::size_t faces_at = w.size();
  threeds::write_face_list(w, std::vector<threeds::Triangle>{{0, 0, 7}});
  // The four ends close the mesh, the named object, the editor chunk and the main chunk.
  w.end().end().end().end();
  const std::string damaged = (dir / "damaged.3ds").string();
  ASSERT_TRUE(w.save(damaged));

  ToolRun r = run_scene_tool({damaged});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ(r.err, "snowfall-tool scene: " + damaged + ": chunk 0x4120 at offset " +
                       std::to_string(faces_at) +
                       ": face 0 names vertex 7 of a mesh with 1 vertices\n");

  // A file that is not there also exits with status 1.
  r = run_scene_tool({(dir / "missing.3ds").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing.3ds: no such file"), std::string::npos) << r.err;
}
