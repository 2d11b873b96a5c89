// snowfall-tool render, run as a program: assimp's test models and a scene
// that lib3ds writes rendered through each of their cameras, the outputs read
// back with libpng, the options, the errors and their exit statuses, and two
// reference images whose pixels a checksum pins.
#include <gtest/gtest.h>
#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/matrix.h>
#include <lib3ds/mesh.h>
#include <png.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "show/smooth.h"
#include "support/giflib_write.h"
#include "support/png_read.h"
#include "support/tool_run.h"

namespace fs = std::filesystem;

namespace {

constexpr int kW = 320, kH = 200;
const std::string kModels = "/usr/share/assimp/models/3DS/";

// A file name of the running test's own: ctest runs the tests of this
// program side by side.
std::string scratch(const std::string &name) {
  const auto *info = testing::UnitTest::GetInstance()->current_test_info();
  return testing::TempDir() + "render_" + (info ? info->name() : "any") + "_" + name;
}

ToolRun render(std::vector<std::string> args) {
  args.insert(args.begin(), "render");
  return run_tool(args);
}

// The JSON line {"objects":O,"faces":A,"pixels":P}, keys in that order.
struct Counts {
  long objects = -1, faces = -1, pixels = -1;
};
Counts parse_counts(const std::string &line) {
  Counts c;
  if (std::sscanf(line.c_str(), "{\"objects\":%ld,\"faces\":%ld,\"pixels\":%ld}\n", &c.objects,
                  &c.faces, &c.pixels) != 3)
    return Counts{};
  return c;
}

// The test texture: 32-texel checks with a ramp inside each, indices 16 to
// 197, never the background 255. Pixel (x, y) of the picture is texel (u, v).
int texel(int u, int v) { return 16 + ((u / 32 + v / 32) % 2) * 120 + u % 32 + v % 32; }

// A data folder with the test texture as DEFAULT.LBM, and, when asked, a
// shading picture as paletti8.gif: 512 x 514, pixel (x, y) = (x + y) mod 255,
// palette entry i = 6-bit (i / 4, i / 4, 63 - i / 4) in the GIF's 8 bits.
std::string data_folder(bool with_shading) {
  const std::string dir = scratch(with_shading ? "data_shading" : "data");
  fs::create_directories(dir);
  const auto grey = [](int i) {
    const auto c = static_cast<GifByteType>(i);
    return GifColorType{c, c, c};
  };
  write_gif(dir + "/DEFAULT.LBM", 256, 256, texel, grey);
  if (with_shading)
    write_gif(
        dir + "/paletti8.gif", 512, 514, [](int x, int y) { return (x + y) % 255; },
        [](int i) {
          const auto c = static_cast<GifByteType>(i / 4 * 4);
          return GifColorType{c, c, static_cast<GifByteType>(252 - c)};
        });
  return dir;
}

struct Rendered {
  ToolRun run;
  Counts counts;
  Png frame, depth;
};

Rendered render_model(const std::string &scene, int camera, const std::string &frame,
                      const std::vector<std::string> &more = {}) {
  Rendered r;
  const std::string out = scratch("out.png");
  const std::string depth = scratch("depth.png");
  fs::remove(out);
  fs::remove(depth);
  std::vector<std::string> args = {
      scene, "--camera", std::to_string(camera), "--frame", frame, "--out", out, "--depth", depth};
  args.insert(args.end(), more.begin(), more.end());
  r.run = render(args);
  r.counts = parse_counts(r.run.out);
  r.frame = read_png(out);
  r.depth = read_png(depth);
  return r;
}

// What every rendered frame must show: a 320 x 200 indexed picture in the
// grey ramp with entry 255 black, a 16-bit depth picture, the JSON pixel count
// equal to the depths below 511, and exactly those pixels holding a texel.
void expect_consistent(const Rendered &r) {
  ASSERT_EQ(r.run.status, 0) << r.run.err;
  ASSERT_GE(r.counts.pixels, 0) << "JSON line: " << r.run.out;
  ASSERT_EQ(r.frame.width, kW);
  ASSERT_EQ(r.frame.height, kH);
  ASSERT_EQ(r.frame.color_type, PNG_COLOR_TYPE_PALETTE);
  ASSERT_EQ(r.frame.palette.size(), 256u);
  EXPECT_EQ(r.frame.palette[255].red | r.frame.palette[255].green | r.frame.palette[255].blue, 0);
  EXPECT_EQ(r.frame.palette[128].red, (32 << 2) | (32 >> 4)); // grey ramp, 6-bit level 32
  ASSERT_EQ(r.depth.width, kW);
  ASSERT_EQ(r.depth.bit_depth, 16);
  ASSERT_EQ(r.depth.color_type, PNG_COLOR_TYPE_GRAY);
  long drawn = 0;
  for (int i = 0; i < kW * kH; ++i) {
    const bool has_depth = r.depth.values[i] < 511;
    drawn += has_depth;
    ASSERT_EQ(r.frame.values[i] != 255, has_depth) << "pixel " << i;
  }
  EXPECT_EQ(drawn, r.counts.pixels);
}

TEST(RenderTool, AssimpModelsRenderThroughEachOfTheirCameras) {
  const std::string data = data_folder(false);
  const char *models[] = {"CameraRollAnim.3ds", "CameraRollAnimWithChildObject.3ds",
                          "TargetCameraAnim.3ds"};
  for (const char *model : models) {
    for (const char *frame : {"0", "75.5", "150", "300"}) {
      SCOPED_TRACE(testing::Message() << model << " frame " << frame);
      const Rendered r = render_model(kModels + model, 0, frame, {"--data", data});
      expect_consistent(r);
      EXPECT_GE(r.counts.objects, 1);
      EXPECT_GE(r.counts.faces, 2);
      EXPECT_GT(r.counts.pixels, 2000); // the model is in view
    }
  }
}

TEST(RenderTool, MissingCameraSlotIsAClearFailure) {
  struct Case {
    const char *model;
    int camera;
    const char *says;
  } cases[] = {
      {"fels.3ds", 0, "has no camera 0 (it has no cameras)"},
      {"cube_with_diffuse_texture.3DS", 2, "has no camera 2 (it has no cameras)"},
      {"TargetCameraAnim.3ds", 1, "has no camera 1 (it has camera 0 only)"},
      {"CameraRollAnim.3ds", 3, "has no camera 3 (it has camera 0 only)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.model);
    const Rendered r = render_model(kModels + c.model, c.camera, "0");
    EXPECT_EQ(r.run.status, 1);
    EXPECT_NE(r.run.err.find(c.says), std::string::npos) << r.run.err;
    EXPECT_EQ(r.run.out, "");
    EXPECT_FALSE(fs::exists(scratch("out.png")));
  }
}

TEST(RenderTool, UsageErrorsAndHelp) {
  const std::string scene = kModels + "TargetCameraAnim.3ds", out = scratch("u.png");
  struct Case {
    std::vector<std::string> args;
    const char *says;
  } cases[] = {
      {{}, "missing SCENE"},
      {{scene, "--frame", "0", "--out", out}, "missing --camera N"},
      {{scene, "--camera", "0", "--out", out}, "missing --frame F"},
      {{scene, "--camera", "0", "--frame", "0"}, "missing --out"},
      {{scene, "--camera", "4", "--frame", "0", "--out", out}, "--camera needs a slot"},
      {{scene, "--camera", "x", "--frame", "0", "--out", out}, "--camera needs a slot"},
      {{scene, "--camera", "0", "--frame", "1e3", "--out", out}, "--frame needs a finite"},
      {{scene, "--camera", "0", "--frame", "inf", "--out", out}, "--frame needs a finite"},
      {{scene, "--camera", "0", "--frame", "0", "--out", out, "--scale", "0"}, "--scale needs"},
      {{scene, "--camera", "0", "--frame", "0", "--out", out, "--scale", "17"}, "--scale needs"},
      {{scene, "--camera", "0", "--frame", "0", "--out", out, "--window", "0,0,320,199"},
       "--window needs"},
      {{scene, "--camera", "0", "--frame", "0", "--out", out, "--window", "0,0,319"},
       "--window needs"},
      {{scene, "--camera", "0", "--frame", "0", "--out", out, "--window", "-1,0,319,199"},
       "--window needs"},
      {{scene, "--camera", "0", "--frame", "0", "--out", out, "--bogus"}, "unknown option"},
      {{scene, scene, "--camera", "0", "--frame", "0", "--out", out}, "more than one SCENE"},
      {{scene, "--camera", "0", "--frame", "0", "--out"}, "--out needs a value"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.says);
    const ToolRun r = render(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  const ToolRun help = render({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: snowfall-tool render SCENE", 0), 0u);
}

TEST(RenderTool, UnreadableSceneAndUnwritableOutputFail) {
  const std::string garbage = scratch("garbage.3ds");
  std::ofstream(garbage) << "not a scene at all";
  struct Case {
    std::vector<std::string> args;
    const char *says;
  } cases[] = {
      {{"/nonexistent/scene.3ds", "--camera", "0", "--frame", "0", "--out", "x.png"},
       "/nonexistent/scene.3ds"},
      {{garbage, "--camera", "0", "--frame", "0", "--out", "x.png"}, "garbage.3ds"},
      {{kModels + "TargetCameraAnim.3ds", "--camera", "0", "--frame", "0", "--out",
        "/nonexistent/dir/x.png"},
       "/nonexistent/dir/x.png"},
      {{kModels + "TargetCameraAnim.3ds", "--camera", "0", "--frame", "0", "--out",
        scratch("ok.png"), "--shade", "--data", "/nonexistent"},
       "--shade needs the shading table"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.says);
    const ToolRun r = render(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

TEST(RenderTool, ScaleWindowAndShade) {
  const std::string scene = kModels + "TargetCameraAnim.3ds";
  const std::string data = data_folder(true);
  const Rendered plain = render_model(scene, 0, "0", {"--data", data});
  ASSERT_EQ(plain.run.status, 0) << plain.run.err;
  // The show's palette now: paletti8.gif's, 6-bit components widened, 255 black.
  EXPECT_EQ(plain.frame.palette[100].red, (25 << 2) | (25 >> 4));
  EXPECT_EQ(plain.frame.palette[100].blue, ((63 - 25) << 2) | ((63 - 25) >> 4));
  EXPECT_EQ(plain.frame.palette[255].blue, 0);

  // --scale 3: each pixel a 3 x 3 block of the same index.
  const Rendered big = render_model(scene, 0, "0", {"--data", data, "--scale", "3"});
  ASSERT_EQ(big.frame.width, 3 * kW);
  ASSERT_EQ(big.frame.height, 3 * kH);
  for (int y = 0; y < 3 * kH; ++y)
    for (int x = 0; x < 3 * kW; ++x)
      ASSERT_EQ(big.frame.at(x, y), plain.frame.at(x / 3, y / 3)) << x << "," << y;
  EXPECT_EQ(big.counts.pixels, plain.counts.pixels);

  // --window: nothing outside columns 40..279 and rows 30..169.
  const Rendered win = render_model(scene, 0, "0", {"--data", data, "--window", "40,30,280,170"});
  ASSERT_EQ(win.run.status, 0) << win.run.err;
  EXPECT_GT(win.counts.pixels, 0);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if (x < 40 || x >= 280 || y < 30 || y >= 170) {
        ASSERT_EQ(win.depth.at(x, y), 511u) << x << "," << y;
      }

  // --shade: the smoothing pass over the plain frame and its depths, rows
  // 25 to 175; the letterbox rows stay 255.
  const Rendered shaded = render_model(scene, 0, "0", {"--data", data, "--shade"});
  ASSERT_EQ(shaded.run.status, 0) << shaded.run.err;
  std::vector<uint8_t> src(plain.frame.values.begin(), plain.frame.values.end());
  std::vector<uint16_t> depth(plain.depth.values.begin(), plain.depth.values.end());
  std::vector<uint8_t> table(kIntensityBytes), expected(kW * kH, 255);
  for (int i = 0; i < kIntensityBytes; ++i)
    table[i] = static_cast<uint8_t>((i % 512 + i / 512) % 255);
  ASSERT_TRUE(smooth_pass(SmoothVariant::letterbox, expected, src, depth, table, kW, kH));
  for (int i = 0; i < kW * kH; ++i)
    ASSERT_EQ(shaded.frame.values[i], expected[i]) << "pixel " << i;
  EXPECT_EQ(shaded.frame.at(10, 24), 255u);
  EXPECT_EQ(shaded.frame.at(10, 176), 255u);
}

// A scene that lib3ds writes: a ground quad and a box, three cameras.
std::string write_lib3ds_scene() {
  Lib3dsFile *file = lib3ds_file_new();
  file->segment_from = 0;
  file->segment_to = 100;
  const auto add_mesh = [&](const char *name, std::vector<std::array<float, 3>> points,
                            std::vector<std::array<int, 3>> faces) {
    Lib3dsMesh *mesh = lib3ds_mesh_new(name);
    lib3ds_mesh_new_point_list(mesh, static_cast<int>(points.size()));
    lib3ds_mesh_new_texel_list(mesh, static_cast<int>(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i) {
      std::memcpy(mesh->pointL[i].pos, points[i].data(), sizeof(float) * 3);
      mesh->texelL[i][0] = points[i][0] / 100.0f;
      mesh->texelL[i][1] = (points[i][1] + points[i][2]) / 100.0f;
    }
    lib3ds_mesh_new_face_list(mesh, static_cast<int>(faces.size()));
    for (std::size_t i = 0; i < faces.size(); ++i)
      for (int k = 0; k < 3; ++k)
        mesh->faceL[i].points[k] = static_cast<Lib3dsWord>(faces[i][k]);
    lib3ds_matrix_identity(mesh->matrix);
    lib3ds_file_insert_mesh(file, mesh);
  };
  // Both sides of the ground, so every camera sees it.
  add_mesh("Ground", {{-400, -400, 0}, {400, -400, 0}, {400, 400, 0}, {-400, 400, 0}},
           {{0, 1, 2}, {0, 2, 3}, {0, 2, 1}, {0, 3, 2}});
  std::vector<std::array<float, 3>> box;
  for (int i = 0; i < 8; ++i)
    box.push_back({i & 1 ? 60.0f : -60.0f, i & 2 ? 60.0f : -60.0f, i & 4 ? 120.0f : 0.0f});
  add_mesh("Box", box,
           {{0, 2, 1},
            {1, 2, 3},
            {4, 5, 6},
            {5, 7, 6},
            {0, 1, 4},
            {1, 5, 4},
            {2, 6, 3},
            {3, 6, 7},
            {0, 4, 2},
            {2, 4, 6},
            {1, 3, 5},
            {3, 7, 5}});
  const float cams[3][6] = {
      {0, -500, 150, 0, 0, 50}, {500, 0, 300, 0, 0, 0}, {-300, -300, 80, 0, 0, 60}};
  for (int i = 0; i < 3; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Cam%d", i);
    Lib3dsCamera *cam = lib3ds_camera_new(name);
    std::memcpy(cam->position, cams[i], sizeof(float) * 3);
    std::memcpy(cam->target, cams[i] + 3, sizeof(float) * 3);
    cam->fov = 45.0f;
    lib3ds_file_insert_camera(file, cam);
  }
  const std::string path = scratch("lib3ds.3ds");
  EXPECT_TRUE(lib3ds_file_save(file, path.c_str()));
  lib3ds_file_free(file);
  return path;
}

TEST(RenderTool, SceneWrittenByLib3dsRendersThroughEveryCamera) {
  const std::string scene = write_lib3ds_scene();
  const std::string data = data_folder(false);
  for (int camera = 0; camera < 3; ++camera) {
    SCOPED_TRACE(camera);
    const Rendered r = render_model(scene, camera, "0", {"--data", data});
    expect_consistent(r);
    EXPECT_EQ(r.counts.objects, 2);
    EXPECT_GT(r.counts.pixels, 10000);
  }
  const Rendered r = render_model(scene, 3, "0", {"--data", data});
  EXPECT_EQ(r.run.status, 1);
  EXPECT_NE(r.run.err.find("has no camera 3 (it has cameras 0 to 2)"), std::string::npos)
      << r.run.err;
}

// Two pinned pictures: a change to any pixel or depth shows here. Both builds
// (g++, and clang with the sanitizers) must give these same values.
TEST(RenderTool, ReferenceImagesKeepTheirPixels) {
  const std::string data = data_folder(false);
  struct Case {
    const char *model;
    const char *frame;
    uint64_t frame_sum, depth_sum;
  } cases[] = {
      {"TargetCameraAnim.3ds", "0", 0x19e508dff1f060eaull, 0x7a572b72211a67cbull},
      {"CameraRollAnimWithChildObject.3ds", "150", 0x1323716d1662831full, 0x7b799698d178c4faull},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.model);
    const Rendered r = render_model(kModels + c.model, 0, c.frame, {"--data", data});
    expect_consistent(r);
    EXPECT_EQ(checksum(r.frame), c.frame_sum) << std::hex << checksum(r.frame);
    EXPECT_EQ(checksum(r.depth), c.depth_sum) << std::hex << checksum(r.depth);
  }
}

} // namespace
