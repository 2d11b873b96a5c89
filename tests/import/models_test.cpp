// Models nobody here made (Debian's assimp-testmodels) imported and played:
// the show plays each to its end, the model is in most scene frames, its
// texture's colours appear, and an animated camera is followed where assimp
// says it stands.
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <cmath>
#include <filesystem>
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

const std::string kModels = "/usr/share/assimp/models/";

struct ModelCase {
  std::string name;
  std::string file;
  std::string texture; // a picture the model's material uses, or ""
  std::string flight;  // the flight the import chooses
  // Whether the flight looks at the model. assimp reads TargetCameraAnim.3ds
  // without its camera's target track (its camera looks straight up in
  // assimp's scene), and the flight follows what assimp read.
  bool faces_model = true;
};

std::ostream &operator<<(std::ostream &os, const ModelCase &c) { return os << c.name; }

const ModelCase kCases[] = {
    {"gltf2_box_textured", "glTF2/BoxTextured-glTF/BoxTextured.gltf",
     "glTF2/BoxTextured-glTF/CesiumLogoFlat.png", "orbit"},
    {"gltf2_binary_engine", "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb", "", "orbit"},
    {"collada_duck", "Collada/duck.dae", "Collada/duckCM.tga", "orbit"},
    {"obj_spider", "OBJ/spider.obj", "OBJ/SpiderTex.jpg", "orbit"},
    {"fbx_spider", "FBX/spider.fbx", "", "orbit"},
    {"threeds_target_camera", "3DS/TargetCameraAnim.3ds", "", "camera", false},
};

std::string temp_dir(const std::string &tag) {
  return owned_temporary_folder("snowfall-import-" + tag).string();
}

std::optional<double> number_after(const std::string &json, const std::string &key) {
  std::smatch m;
  if (!std::regex_search(json, m, std::regex("\"" + key + "\":(-?[0-9.eE+-]+)")))
    return std::nullopt;
  return std::stod(m[1]);
}

std::string string_after(const std::string &json, const std::string &key) {
  std::smatch m;
  if (!std::regex_search(json, m, std::regex("\"" + key + "\":\"([^\"]*)\""))) return "";
  return m[1];
}

// The few most common colours of a picture, by ImageMagick.
std::vector<std::array<int, 3>> main_colours(const std::string &picture) {
  const ToolRun run = run_shell("convert " + quoted(picture) +
                                " -resize 64x64 -colors 3 -depth 8 -format %c histogram:info:-");
  std::vector<std::array<int, 3>> colours;
  const std::regex rgb(R"(\(\s*(\d+),\s*(\d+),\s*(\d+))");
  for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), rgb);
       it != std::sregex_iterator(); ++it)
    colours.push_back({std::stoi((*it)[1]), std::stoi((*it)[2]), std::stoi((*it)[3])});
  return colours;
}

class ImportedModelTest : public testing::TestWithParam<ModelCase> {
protected:
  void SetUp() override {
    work = temp_dir(GetParam().name);
    ASSERT_FALSE(work.empty());
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(work, ec);
  }
  std::string work;
};

TEST_P(ImportedModelTest, ImportsAndPlaysToTheEndWithTheModelInView) {
  const ModelCase &c = GetParam();
  const std::string data = work + "/data", frames = work + "/frames";
  const std::string seconds = c.flight == "camera" ? "" : " --seconds 6";
  const ToolRun import = run_shell(with_assimp_leaks_suppressed(SNOWFALL_TOOL) + " import " +
                                   quoted(kModels + c.file) + " " + quoted(data) + seconds);
  ASSERT_EQ(import.status, 0) << import.err;
  EXPECT_EQ(string_after(import.out, "flight"), c.flight) << import.out;
  const int lastframe = static_cast<int>(number_after(import.out, "lastframe").value_or(0));
  ASSERT_GT(lastframe, 0);
  for (const char *file : {"toot.3ds", "poppi.xm", "paletti8.gif", "colormap.dat", "code.gif",
                           "gfx.gif", "tune.gif", "DEFAULT.LBM", "FLARE.LBM", "SECREF.TGA"})
    EXPECT_TRUE(fs::exists(fs::path(data) / file)) << file;

  const ToolRun play = run_shell(with_assimp_leaks_suppressed(SNOWFALL_SHOW) + " --data " +
                                 quoted(data) + " --frames " + quoted(frames));
  ASSERT_EQ(play.status, 0) << play.err;
  std::vector<fs::path> pngs;
  for (const auto &e : fs::directory_iterator(frames))
    pngs.push_back(e.path());
  std::sort(pngs.begin(), pngs.end());
  // The scene stage: four ticks a keyframe; the last frames close the window.
  const size_t scene_frames = static_cast<size_t>(lastframe) * 4;
  ASSERT_GT(pngs.size(), scene_frames);
  const size_t first = pngs.size() - scene_frames - 30, last = pngs.size() - 60;
  const auto wanted =
      c.texture.empty() ? std::vector<std::array<int, 3>>{} : main_colours(kModels + c.texture);
  std::vector<bool> colour_seen(wanted.size(), false);
  int with_model = 0, looked = 0;
  for (size_t i = first; i < last; i += 5, ++looked) {
    const Png png = read_png(pngs[i].string());
    ASSERT_EQ(png.width, 320);
    int model_pixels = 0;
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
    if (model_pixels >= 320 * 200 / 200) ++with_model;
  }
  if (c.faces_model) {
    EXPECT_GT(with_model * 2, looked)
        << "the model shows in " << with_model << " of " << looked << " frames";
  }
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
  const aiNode *node = scene.mRootNode->FindNode(channel.mNodeName);
  aiMatrix4x4 parents;
  for (const aiNode *p = node ? node->mParent : nullptr; p; p = p->mParent)
    parents = p->mTransformation * parents;
  const aiVectorKey *keys = channel.mPositionKeys;
  unsigned i = 0;
  while (i + 2 < channel.mNumPositionKeys && keys[i + 1].mTime <= ticks)
    ++i;
  const double w =
      std::clamp((ticks - keys[i].mTime) / (keys[i + 1].mTime - keys[i].mTime), 0.0, 1.0);
  return parents * (keys[i].mValue + (keys[i + 1].mValue - keys[i].mValue) * static_cast<float>(w));
}

TEST(ImportedCamera, TheFlightFollowsTheModelsAnimatedCamera) {
  const std::string model = kModels + "3DS/TargetCameraAnim.3ds";
  Assimp::Importer importer;
  const aiScene *scene = importer.ReadFile(model, 0);
  ASSERT_TRUE(scene && scene->mNumAnimations > 0 && scene->mNumCameras > 0);
  const aiAnimation &anim = *scene->mAnimations[0];
  const aiNodeAnim *channel = nullptr;
  for (unsigned c = 0; c < anim.mNumChannels; ++c)
    if (anim.mChannels[c]->mNodeName == scene->mCameras[0]->mName) channel = anim.mChannels[c];
  ASSERT_NE(channel, nullptr);
  ASSERT_GE(channel->mNumPositionKeys, 2u);

  const std::string work = temp_dir("camera");
  const std::string data = work + "/data";
  const ToolRun import = run_shell(with_assimp_leaks_suppressed(SNOWFALL_TOOL) + " import " +
                                   quoted(model) + " " + quoted(data));
  ASSERT_EQ(import.status, 0) << import.err;
  const double scale = number_after(import.out, "scale").value();
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(import.out, m, std::regex(R"("offset":\[([^,]+),([^,]+),([^\]]+)\])")));
  const double offset[3] = {std::stod(m[1]), std::stod(m[2]), std::stod(m[3])};
  const double lastframe = number_after(import.out, "lastframe").value();
  const double duration = anim.mDuration;

  for (int frame : {0, static_cast<int>(lastframe / 3), static_cast<int>(lastframe)}) {
    // The flight stretches the camera's animation over keyframes 0 to lastframe.
    const aiVector3D p = assimp_camera_at(*scene, *channel, frame / lastframe * duration);
    // The import's world: assimp's y-up world turned about x, then fitted.
    const double expected[3] = {p.x * scale + offset[0], -p.z * scale + offset[1],
                                p.y * scale + offset[2]};
    // The show rewinds at the last keyframe; a hair before it shows the last key.
    const double at = frame == lastframe ? lastframe - 0.001 : frame;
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
  fs::remove_all(work, ec);
}

} // namespace
