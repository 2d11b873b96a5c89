// Models nobody here made (Debian's assimp-testmodels) imported and played:
// the show plays each to its end, the model is in most scene frames, its
// texture's colours appear, and an animated camera is followed where assimp
// says it stands.
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "import/lsan_assimp.h"
#include "support/png_read.h"
#include "support/temporary_folder.h"
#include "support/tool_run.h"

namespace fs = std::filesystem;

namespace {

// The folder that holds the test models; every case's file and texture path is relative to it.
const std::string kModels = "/usr/share/assimp/models/";

// A model to import and play. Its texture, when given, is checked for its main colours in the
// frames, and flight is the "flight" value the import must report.
struct ModelCase {
  std::string name;
  std::string file;
  std::string texture; // a picture the model's material uses, or ""
  std::string flight;  // the flight the import chooses
};

std::ostream &operator<<(std::ostream &os, const ModelCase &c) { return os << c.name; }

const ModelCase kCases[] = {
    {"gltf2_box_textured", "glTF2/BoxTextured-glTF/BoxTextured.gltf",
     "glTF2/BoxTextured-glTF/CesiumLogoFlat.png", "orbit"},
    {"gltf2_binary_engine", "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb", "", "orbit"},
    {"collada_duck", "Collada/duck.dae", "Collada/duckCM.tga", "orbit"},
    {"obj_spider", "OBJ/spider.obj", "OBJ/SpiderTex.jpg", "orbit"},
    {"fbx_spider", "FBX/spider.fbx", "", "orbit"},
    // assimp reads the camera of a 3DS file whose camera moves without its
    // target (it looks along its node's own axis, straight up): the flight
    // is the orbit.
    {"threeds_target_camera", "3DS/TargetCameraAnim.3ds", "", "orbit"},
};

// SetUp treats an empty result as failure.
std::string temp_dir(const std::string &tag) {
  return owned_temporary_folder("snowfall-import-" + tag).string();
}

// Returns the first number written as "key": anywhere in the text, at any depth, or nullopt when
// the key is absent. For example, "lastframe":120 gives 120.0.
std::optional<double> number_after(const std::string &json, const std::string &key) {
  std::smatch m;
  if (!std::regex_search(json, m, std::regex("\"" + key + "\":(-?[0-9.eE+-]+)")))
    return std::nullopt;
  return std::stod(m[1]);
}

// Returns the text between the quotes after "key":, or "" when the key is absent.
std::string string_after(const std::string &json, const std::string &key) {
  std::smatch m;
  if (!std::regex_search(json, m, std::regex("\"" + key + "\":\"([^\"]*)\""))) return "";
  return m[1];
}

// The few most common colours of a picture, by ImageMagick.
std::vector<std::array<int, 3>> main_colours(const std::string &picture) {
  // Shrinks the picture to 64x64 and cuts it to 3 colours, then gathers each "(r,g,b" triple in
  // the histogram text.
  const ToolRun run = run_shell("convert " + quoted(picture) +
                                " -resize 64x64 -colors 3 -depth 8 -format %c histogram:info:-");
  std::vector<std::array<int, 3>> colours;
  const std::regex rgb(R"(\(\s*(\d+),\s*(\d+),\s*(\d+))");
  for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), rgb);
       it != std::sregex_iterator(); ++it)
    colours.push_back({std::stoi((*it)[1]), std::stoi((*it)[2]), std::stoi((*it)[3])});
  return colours;
}

// Each case gets its own work folder, removed in TearDown even when an assertion stops the test.
class ImportedModelTest : public testing::TestWithParam<ModelCase> {
protected:
  void SetUp() override {
    work = temp_dir(GetParam().name);
    ASSERT_FALSE(work.empty());
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing during teardown.
    fs::remove_all(work, ec);
  }
  std::string work;
};

TEST_P(ImportedModelTest, ImportsAndPlaysToTheEndWithTheModelInView) {
  const ModelCase &c = GetParam();
  const std::string data = work + "/data", frames = work + "/frames";
  // A camera flight keeps its own length; any other flight is given 6 seconds.
  const std::string seconds = c.flight == "camera" ? "" : " --seconds 6";
  const ToolRun import = run_shell(with_assimp_leaks_suppressed(SNOWFALL_TOOL) + " import " +
                                   quoted(kModels + c.file) + " " + quoted(data) + seconds);
  ASSERT_EQ(import.status, 0) << import.err;
  EXPECT_EQ(string_after(import.out, "flight"), c.flight) << import.out;
  // A missing "lastframe" becomes 0, which the next assertion catches.
  const int lastframe = static_cast<int>(number_after(import.out, "lastframe").value_or(0));
  ASSERT_GT(lastframe, 0);
  // The files the show's data folder must hold after an import.
  for (const char *file : {"toot.3ds", "poppi.xm", "paletti8.gif", "colormap.dat", "code.gif",
                           "gfx.gif", "tune.gif", "DEFAULT.LBM", "FLARE.LBM", "SECREF.TGA"})
    EXPECT_TRUE(fs::exists(fs::path(data) / file)) << file;

  // Plays the imported data to the end, writing each frame as a PNG into the frames folder.
  const ToolRun play = run_shell(with_assimp_leaks_suppressed(SNOWFALL_SHOW) + " --data " +
                                 quoted(data) + " --frames " + quoted(frames));
  ASSERT_EQ(play.status, 0) << play.err;
  std::vector<fs::path> pngs;
  for (const auto &e : fs::directory_iterator(frames))
    pngs.push_back(e.path());
  // The window below counts back from the end of this sorted list.
  std::sort(pngs.begin(), pngs.end());
  // The scene stage: four ticks a keyframe; the last frames close the window.
  const size_t scene_frames = static_cast<size_t>(lastframe) * 4;
  ASSERT_GT(pngs.size(), scene_frames);
  // The window starts 30 frames before the scene stage and ends 60 frames before the last frame.
  // For example, 300 frames with lastframe 50 give scene_frames 200, first 70 and last 240.
  const size_t first = pngs.size() - scene_frames - 30, last = pngs.size() - 60;
  const auto wanted =
      c.texture.empty() ? std::vector<std::array<int, 3>>{} : main_colours(kModels + c.texture);
  std::vector<bool> colour_seen(wanted.size(), false);
  int with_model = 0, looked = 0;
  // Every fifth frame: with the numbers above, frames 70 to 235, so 34 frames are looked at.
  for (size_t i = first; i < last; i += 5, ++looked) {
    const Png png = read_png(pngs[i].string());
    ASSERT_EQ(png.width, 320);
    int model_pixels = 0;
    // Each value is a palette index of the frame.
    for (uint32_t v : png.values) {
      // The model's ramps lie between the warm ramp (0..11) and the cold one
      // (191..254) that the snow, the haze and the sky use.
      if (v >= 12 && v < 191) ++model_pixels;
      const png_color &p = png.palette[v];
      for (size_t k = 0; k < wanted.size(); ++k)
        if (std::abs(p.red - wanted[k][0]) <= 40 && std::abs(p.green - wanted[k][1]) <= 40 &&
            std::abs(p.blue - wanted[k][2]) <= 40)
          colour_seen[k] = true;
    }
    // 320 * 200 / 200 = 320 pixels, that is 0.5% of a 320 by 200 frame.
    if (model_pixels >= 320 * 200 / 200) ++with_model;
  }
  // The model must show in more than half of the frames looked at.
  EXPECT_GT(with_model * 2, looked)
      << "the model shows in " << with_model << " of " << looked << " frames";
  // Only one of the three main colours has to appear somewhere in the window.
  if (!wanted.empty()) {
    EXPECT_TRUE(std::count(colour_seen.begin(), colour_seen.end(), true) >= 1)
        << "none of the texture's main colours appears";
  }
}

INSTANTIATE_TEST_SUITE_P(TestModels, ImportedModelTest, testing::ValuesIn(kCases),
                         [](const auto &info) { return info.param.name; });

// assimp's own camera position at `ticks`: its keys, linear between them as
// assimp documents, placed by the node's (still) parents.
aiVector3D assimp_camera_at(const aiScene &scene, const aiNodeAnim &channel, double ticks) {
  // Multiplies the parents' transforms, nearest first, up to the root. The node's own transform is
  // left out because the animation's keys take its place.
  const aiNode *node = scene.mRootNode->FindNode(channel.mNodeName);
  aiMatrix4x4 parents;
  for (const aiNode *p = node ? node->mParent : nullptr; p; p = p->mParent)
    parents = p->mTransformation * parents;
  const aiVectorKey *keys = channel.mPositionKeys;
  unsigned i = 0;
  // Stops at the segment holding ticks, but never past the last pair of keys. With keys at 0, 10
  // and 20 and ticks 15, i is 1 and w is 0.5; ticks before the first key or after the last clamp w
  // to 0 or 1.
  while (i + 2 < channel.mNumPositionKeys && keys[i + 1].mTime <= ticks)
    ++i;
  const double w =
      std::clamp((ticks - keys[i].mTime) / (keys[i + 1].mTime - keys[i].mTime), 0.0, 1.0);
  // Only position keys are used; rotation and scale keys do not move the camera's position.
  return parents * (keys[i].mValue + (keys[i + 1].mValue - keys[i].mValue) * static_cast<float>(w));
}

TEST(ImportedCamera, TheFlightFollowsTheModelsAnimatedCamera) {
  const std::string model = kModels + "3DS/TargetCameraAnim.3ds";
  Assimp::Importer importer;
  // Flags 0: the scene is read with no post-processing.
  const aiScene *scene = importer.ReadFile(model, 0);
  ASSERT_TRUE(scene && scene->mNumAnimations > 0 && scene->mNumCameras > 0);
  const aiAnimation &anim = *scene->mAnimations[0];
  const aiNodeAnim *channel = nullptr;
  for (unsigned c = 0; c < anim.mNumChannels; ++c)
    if (anim.mChannels[c]->mNodeName == scene->mCameras[0]->mName) channel = anim.mChannels[c];
  ASSERT_NE(channel, nullptr);
  // At least two keys are needed for one segment to interpolate.
  ASSERT_GE(channel->mNumPositionKeys, 2u);

  const std::string work = temp_dir("camera");
  const std::string data = work + "/data";
  const ToolRun import = run_shell(with_assimp_leaks_suppressed(SNOWFALL_TOOL) + " import " +
                                   quoted(model) + " " + quoted(data) + " --flight camera");
  ASSERT_EQ(import.status, 0) << import.err;
  // .value() throws when the import printed no scale, which fails the test.
  const double scale = number_after(import.out, "scale").value();
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(import.out, m, std::regex(R"("offset":\[([^,]+),([^,]+),([^\]]+)\])")));
  const double offset[3] = {std::stod(m[1]), std::stod(m[2]), std::stod(m[3])};
  const double lastframe = number_after(import.out, "lastframe").value();
  // The animation's length in ticks, which the keyframes below are spread over.
  const double duration = anim.mDuration;

  // Three keyframes: the start, a third of the way, and the last. For example, lastframe 90 gives
  // 0, 30 and 90.
  for (int frame : {0, static_cast<int>(lastframe / 3), static_cast<int>(lastframe)}) {
    // The flight stretches the camera's animation over keyframes 0 to lastframe.
    const aiVector3D p = assimp_camera_at(*scene, *channel, frame / lastframe * duration);
    // The import's world: assimp's y-up world turned about x, then fitted.
    const double expected[3] = {p.x * scale + offset[0], -p.z * scale + offset[1],
                                p.y * scale + offset[2]};
    // The show rewinds at the last keyframe; a hair before it shows the last key.
    const double at = frame == lastframe ? lastframe - 0.001 : frame;
    // The tool's scene subcommand prints each slot's position at the given keyframe; slot 2 is the
    // flight's camera.
    const ToolRun shown = run_shell(with_assimp_leaks_suppressed(SNOWFALL_TOOL) + " scene " +
                                    quoted(data + "/toot.3ds") + " --at " + std::to_string(at));
    ASSERT_EQ(shown.status, 0) << shown.err;
    std::smatch c;
    ASSERT_TRUE(std::regex_search(shown.out, c,
                                  std::regex(R"("slot":2,"pos":\[([^,]+),([^,]+),([^\]]+)\])")))
        << shown.out;
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(std::stod(c[k + 1]), expected[k], 0.5) << "keyframe " << frame << " axis " << k;
  }
  std::error_code ec;
  // Reached only when every assertion passed; a failed one leaves the folder behind.
  fs::remove_all(work, ec);
}

// The model's box in assimp's world: every vertex under its node's transforms.
struct AssimpBox {
  // The bounds start at opposite extremes, so the first vertex sets both lo and hi.
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
};

// Composes the transforms root first, so world places this node's vertices and is handed on to its
// children.
void add_node(const aiScene &scene, const aiNode &node, const aiMatrix4x4 &parent, AssimpBox &box) {
  const aiMatrix4x4 world = parent * node.mTransformation;
  for (unsigned m = 0; m < node.mNumMeshes; ++m) {
    const aiMesh &mesh = *scene.mMeshes[node.mMeshes[m]];
    // Meshes with no triangles are skipped, so points and lines never widen the box.
    if (!(mesh.mPrimitiveTypes & aiPrimitiveType_TRIANGLE)) continue;
    for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
      const aiVector3D p = world * mesh.mVertices[v];
      const double c[3] = {p.x, p.y, p.z};
      for (int k = 0; k < 3; ++k)
        box.lo[k] = std::min(box.lo[k], c[k]), box.hi[k] = std::max(box.hi[k], c[k]);
    }
  }
  for (unsigned c = 0; c < node.mNumChildren; ++c)
    add_node(scene, *node.mChildren[c], world, box);
}

// SortByPType splits mixed meshes, so the triangle test in add_node drops only points and lines.
// If the file fails to load, the box keeps its starting extremes.
AssimpBox assimp_box(const std::string &file) {
  Assimp::Importer importer;
  const aiScene *scene = importer.ReadFile(file, aiProcess_Triangulate | aiProcess_SortByPType);
  AssimpBox box;
  if (scene && scene->mRootNode) add_node(*scene, *scene->mRootNode, aiMatrix4x4(), box);
  return box;
}

// A house on a ground plate, with a pointed roof, as OBJ text: its height
// along y or along z.
std::string house_obj(bool z_up) {
  std::string text;
  int count = 0;
  // Returns the 1-based index that OBJ faces use. A y-up house writes (a, b, h) as (a, h, -b),
  // which turns it about x so that h becomes its height.
  auto vertex = [&](double a, double b, double h) {
    char line[96];
    if (z_up)
      std::snprintf(line, sizeof line, "v %g %g %g\n", a, b, h);
    else
      std::snprintf(line, sizeof line, "v %g %g %g\n", a, h, -b);
    text += line;
    return ++count;
  };
  // Corner bits pick the low or high value on each axis, and the table lists each side's four
  // corners counter-clockwise from outside.
  auto box = [&](double a0, double b0, double h0, double a1, double b1, double h1) {
    int c[8];
    for (int i = 0; i < 8; ++i)
      c[i] = vertex(i & 1 ? a1 : a0, i & 2 ? b1 : b0, i & 4 ? h1 : h0);
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto &q : quads)
      text += "f " + std::to_string(c[q[0]]) + " " + std::to_string(c[q[1]]) + " " +
              std::to_string(c[q[2]]) + " " + std::to_string(c[q[3]]) + "\n";
  };
  // A 20 by 20 ground plate, 0.5 thick, on height 0, so the lowest point is at height 0 in both
  // orientations.
  box(-10, -10, 0, 10, 10, 0.5);
  // The walls rise from the plate to height 8; the roof's apex is at 13, above the middle of the
  // eaves.
  box(-6, -5, 0.5, 6, 5, 8);
  const int apex = vertex(0, 0, 13);
  const int eaves[4] = {vertex(-6, -5, 8), vertex(6, -5, 8), vertex(6, 5, 8), vertex(-6, 5, 8)};
  // Four roof triangles, each from one eave edge to the apex.
  for (int i = 0; i < 4; ++i)
    text += "f " + std::to_string(eaves[i]) + " " + std::to_string(eaves[(i + 1) % 4]) + " " +
            std::to_string(apex) + "\n";
  return text;
}

// axis is the up axis the import must report, and why the reason it gives for it.
struct UpCase {
  std::string name;
  std::string file; // under the test models, or @house_y / @house_z written by the test
  std::string options;
  std::string axis, why;
};

std::ostream &operator<<(std::ostream &os, const UpCase &c) { return os << c.name; }

// Each case gives the up axis and the reason the import must give: the format, the file, a guess
// from the geometry, or the option.
const UpCase kUpCases[] = {
    {"gltf_is_y_up", "glTF2/BoxTextured-glTF/BoxTextured.gltf", "", "y", "format"},
    {"blender_is_z_up", "BLEND/HUMAN.blend", "", "z", "format"},
    {"fbx_says_its_axes", "FBX/huesitos.fbx", "", "y", "file"},
    // assimp turns a Z_UP Collada file and a Quake model to y up itself.
    {"collada_turned_by_assimp", "Collada/teapots.DAE", "", "y", "file"},
    {"md2_turned_by_assimp", "MD2/sydney.md2", "", "y", "format"},
    {"obj_house_y_up", "@house_y", "", "y", "guess"},
    {"obj_house_z_up", "@house_z", "", "z", "guess"},
    {"obj_z_up_house_of_the_test_models", "OBJ/regr01.obj", "", "z", "guess"},
    {"stl_y_up", "STL/Wuson.stl", "", "y", "guess"},
    // A spider on the tips of its legs has no flat base: STL files stand on z.
    {"stl_without_a_flat_base_is_z_up", "STL/Spider_ascii.stl", "", "z", "guess"},
    {"option_overrides_the_guess", "@house_z", "--up y", "y", "option"},
    {"option_overrides_the_format", "BLEND/HUMAN.blend", "--up -x", "-x", "option"},
};

class ImportedUpAxis : public testing::TestWithParam<UpCase> {};

TEST_P(ImportedUpAxis, TheModelStandsOnTheAxisItsFileFormatGeometryOrOptionGives) {
  const UpCase &c = GetParam();
  const std::string work = temp_dir("up");
  ASSERT_FALSE(work.empty());
  // A leading '@' means the test writes the house model itself.
  const bool written = c.file[0] == '@';
  const std::string model = written ? work + "/house.obj" : kModels + c.file;
  if (written) std::ofstream(model) << house_obj(c.file == "@house_z");
  const ToolRun import = run_shell(with_assimp_leaks_suppressed(SNOWFALL_TOOL) + " import " +
                                   quoted(model) + " " + quoted(work + "/data") + " " + c.options);
  ASSERT_EQ(import.status, 0) << import.err;
  // The "up" object must match exactly, axis and reason together.
  EXPECT_NE(import.out.find("\"up\":{\"axis\":\"" + c.axis + "\",\"why\":\"" + c.why + "\"}"),
            std::string::npos)
      << import.out;
  // The fit stands the turned model on z = 0: the offset lifts the model's
  // lowest point along its up axis, in assimp's own world, to the snow.
  const double scale = number_after(import.out, "scale").value();
  std::smatch m;
  // Only the third offset value, the one along the snow's z, is taken.
  ASSERT_TRUE(std::regex_search(import.out, m, std::regex(R"("offset":\[[^,]+,[^,]+,([^\]]+)\])")));
  const AssimpBox box = assimp_box(model);
  // Turns the axis letter into an index, x 0, y 1, z 2; the last character skips any minus sign.
  const int axis = c.axis.back() - 'x';
  // Along a negative axis the lowest point is the highest coordinate, negated. For example, an x
  // range of -3 to 5 with up -x gives lowest -5, so the expected offset is 5 * scale.
  const double lowest = c.axis[0] == '-' ? -box.hi[axis] : box.lo[axis];
  EXPECT_NEAR(std::stod(m[1]), -lowest * scale, 0.01) << import.out;
  std::error_code ec;
  fs::remove_all(work, ec);
}

INSTANTIATE_TEST_SUITE_P(Formats, ImportedUpAxis, testing::ValuesIn(kUpCases),
                         [](const auto &info) { return info.param.name; });

// The camera slot 2's position at keyframe `at` as the show loads it.
std::optional<std::array<double, 3>> shown_flight_position(const std::string &data, double at) {
  const ToolRun shown = run_shell(with_assimp_leaks_suppressed(SNOWFALL_TOOL) + " scene " +
                                  quoted(data + "/toot.3ds") + " --at " + std::to_string(at));
  std::smatch c;
  if (shown.status != 0 ||
      !std::regex_search(shown.out, c,
                         std::regex(R"("slot":2,"pos":\[([^,]+),([^,]+),([^\]]+)\])")))
    return std::nullopt;
  return std::array<double, 3>{std::stod(c[1]), std::stod(c[2]), std::stod(c[3])};
}

TEST(ImportedCamera, AStillCameraStandsWhereItsNodePlacesIt) {
  const std::string model = kModels + "glTF2/cameras/Cameras.gltf";
  Assimp::Importer importer;
  const aiScene *scene = importer.ReadFile(model, 0);
  ASSERT_TRUE(scene && scene->mNumCameras > 0);
  const aiNode *node = scene->mRootNode->FindNode(scene->mCameras[0]->mName);
  ASSERT_NE(node, nullptr);
  aiMatrix4x4 world;
  // Unlike the animated case, the node's own transform is included, because a still camera keeps
  // it.
  for (const aiNode *n = node; n; n = n->mParent)
    world = n->mTransformation * world;
  // The camera stands at its node's origin in assimp's world.
  const aiVector3D p = world * aiVector3D(0, 0, 0);

  const std::string work = temp_dir("still-camera");
  const std::string data = work + "/data";
  const ToolRun import = run_shell(with_assimp_leaks_suppressed(SNOWFALL_TOOL) + " import " +
                                   quoted(model) + " " + quoted(data) + " --flight camera");
  ASSERT_EQ(import.status, 0) << import.err;
  EXPECT_EQ(string_after(import.out, "flight"), "camera");
  const double scale = number_after(import.out, "scale").value();
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(import.out, m, std::regex(R"("offset":\[([^,]+),([^,]+),([^\]]+)\])")));
  // glTF is y up: (x, -z, y), then the fit.
  const double expected[3] = {p.x * scale + std::stod(m[1]), -p.z * scale + std::stod(m[2]),
                              p.y * scale + std::stod(m[3])};
  // At keyframe 0; a still camera should give the same position at any keyframe.
  const auto shown = shown_flight_position(data, 0);
  ASSERT_TRUE(shown);
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR((*shown)[k], expected[k], 0.5) << "axis " << k;
  std::error_code ec;
  fs::remove_all(work, ec);
}

struct BlindCase {
  std::string name;
  std::string options;
  std::string flight;
};

std::ostream &operator<<(std::ostream &os, const BlindCase &c) { return os << c.name; }

// Without an option the camera flight is dropped for the orbit; when asked for, it is kept. Either
// way the import must warn that the camera sees none of the model.
const BlindCase kBlindCases[] = {
    {"chosen_by_default_gives_way_to_the_orbit", "", "orbit"},
    {"asked_for_is_kept", "--flight camera", "camera"},
};

class BlindCamera : public testing::TestWithParam<BlindCase> {};

// CameraRollAnim.3ds's camera moves; assimp reads it without its target, so
// it looks along its node's own axis, straight up, and sees none of the box.
TEST_P(BlindCamera, AModelCameraThatSeesNoneOfTheModelIsSaidSo) {
  const std::string work = temp_dir("blind");
  const ToolRun import = run_shell(with_assimp_leaks_suppressed(SNOWFALL_TOOL) + " import " +
                                   quoted(kModels + "3DS/CameraRollAnim.3ds") + " " +
                                   quoted(work + "/data") + " " + GetParam().options);
  ASSERT_EQ(import.status, 0) << import.err;
  EXPECT_EQ(string_after(import.out, "flight"), GetParam().flight);
  EXPECT_NE(import.out.find("the model's camera sees none of the model at"), std::string::npos)
      << import.out;
  std::error_code ec;
  fs::remove_all(work, ec);
}

INSTANTIATE_TEST_SUITE_P(Flights, BlindCamera, testing::ValuesIn(kBlindCases),
                         [](const auto &info) { return info.param.name; });

TEST(ImportReport, CountsTheModelAloneAndNamesBothLengths) {
  const std::string model = kModels + "glTF2/BoxTextured-glTF/BoxTextured.gltf";
  Assimp::Importer importer;
  // Triangulated, so the face count is in triangles, as the import counts them.
  const aiScene *scene = importer.ReadFile(model, aiProcess_Triangulate);
  ASSERT_TRUE(scene);
  unsigned faces = 0;
  for (unsigned m = 0; m < scene->mNumMeshes; ++m)
    faces += scene->mMeshes[m]->mNumFaces;
  const std::string work = temp_dir("report");
  const ToolRun import = run_shell(with_assimp_leaks_suppressed(SNOWFALL_TOOL) + " import " +
                                   quoted(model) + " " + quoted(work + "/data") + " --seconds 7");
  ASSERT_EQ(import.status, 0) << import.err;
  // The import's object count must equal the model's meshes, with the snow field left out.
  EXPECT_EQ(number_after(import.out, "objects"), scene->mNumMeshes) << "the snow field not counted";
  EXPECT_EQ(number_after(import.out, "faces"), faces);
  // The flight must last the 7 seconds asked for, within 1/17.5 of a second.
  EXPECT_NEAR(number_after(import.out, "flight_seconds").value_or(0), 7.0, 1.0 / 17.5);
  EXPECT_TRUE(number_after(import.out, "import_seconds"));
  // A bare "seconds" key must not appear, so that neither length can be mistaken for the other.
  EXPECT_EQ(import.out.find("\"seconds\""), std::string::npos)
      << "a name that reads as the flight's";
  std::error_code ec;
  fs::remove_all(work, ec);
}

TEST(ImportReport, CutCoordinatesAreWarnedOnlyWhereATextureShows) {
  // regr01.obj's faces carry coordinates far beyond 64 repeats, but its
  // materials name no texture.
  const std::string work = temp_dir("repeats");
  const ToolRun import =
      run_shell(with_assimp_leaks_suppressed(SNOWFALL_TOOL) + " import " +
                quoted(kModels + "OBJ/regr01.obj") + " " + quoted(work + "/data") + " --seconds 5");
  ASSERT_EQ(import.status, 0) << import.err;
  // No warning about repeated texture coordinates may appear when no texture is shown.
  EXPECT_EQ(import.out.find("repeat their texture"), std::string::npos) << import.out;
  std::error_code ec;
  fs::remove_all(work, ec);
}

} // namespace
