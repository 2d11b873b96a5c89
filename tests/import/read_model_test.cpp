// The reading edge on small models written here: a skinned figure is drawn
// whole in the pose it is said to be drawn in, and a skin that lies beside the
// model under the model's own name is found.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "import/read_model.h"
#include "support/temporary_folder.h"

namespace fs = std::filesystem;

namespace {

class ReadModel : public testing::Test {
protected:
  void SetUp() override {
    work = owned_temporary_folder("snowfall-read-model");
    ASSERT_FALSE(work.empty());
  }
  fs::path work;
};

std::string base64(const std::vector<uint8_t> &bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const uint32_t n = uint32_t{bytes[i]} << 16 |
                       (i + 1 < bytes.size() ? uint32_t{bytes[i + 1]} << 8 : 0) |
                       (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out += kDigits[n >> 18 & 63];
    out += kDigits[n >> 12 & 63];
    out += i + 1 < bytes.size() ? kDigits[n >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

struct Buffer {
  std::vector<uint8_t> bytes;
  std::string views;
  int count = 0;
  // Appends the values as one buffer view; returns its index.
  template <typename T> int add(std::initializer_list<T> values) {
    while (bytes.size() % 4 != 0)
      bytes.push_back(0);
    const size_t at = bytes.size();
    for (T v : values) {
      uint8_t raw[sizeof(T)];
      std::memcpy(raw, &v, sizeof(T));
      bytes.insert(bytes.end(), raw, raw + sizeof(T));
    }
    views += std::string(count ? "," : "") + "{\"buffer\":0,\"byteOffset\":" + std::to_string(at) +
             ",\"byteLength\":" + std::to_string(bytes.size() - at) + "}";
    return count++;
  }
};

// A strip two units tall standing on y = 0 (glTF is y up): its lower corners
// held by the root bone, its upper right corner by the tip bone one unit up,
// its upper left corner by both, half each. The mesh node stands 5 units
// along x, which a skinned mesh ignores. With `turned`, the first animation
// turns the tip bone 90 degrees about z at its start (and 180 a second on).
std::string two_bone_strip(bool turned) {
  Buffer b;
  b.add<float>({-0.5f, 0, 0, 0.5f, 0, 0, 0.5f, 2, 0, -0.5f, 2, 0});
  b.add<uint16_t>({0, 1, 2, 0, 2, 3});
  b.add<uint8_t>({0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0});
  b.add<float>({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0.5f, 0.5f, 0, 0});
  // Inverse bind matrices, column-major: the root at the origin, the tip at y = 1.
  b.add<float>({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0,  0, 1, //
                1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1});
  const float h = std::sqrt(0.5f);
  b.add<float>({0, 1});
  b.add<float>({0, 0, h, h, 0, 0, 1, 0});
  const std::string animation =
      turned
          ? R"(,"animations":[{"name":"wave","channels":[{"sampler":0,"target":{"node":1,"path":"rotation"}}],
                 "samplers":[{"input":5,"output":6}]}])"
          : "";
  return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0,2]}],
  "nodes":[{"name":"root","children":[1]},{"name":"tip","translation":[0,1,0]},
           {"name":"strip","mesh":0,"skin":0,"translation":[5,0,0]}],
  "skins":[{"joints":[0,1],"inverseBindMatrices":4}],
  "meshes":[{"primitives":[{"attributes":{"POSITION":0,"JOINTS_0":2,"WEIGHTS_0":3},"indices":1}]}],
  "accessors":[
    {"bufferView":0,"componentType":5126,"count":4,"type":"VEC3","min":[-0.5,0,0],"max":[0.5,2,0]},
    {"bufferView":1,"componentType":5123,"count":6,"type":"SCALAR"},
    {"bufferView":2,"componentType":5121,"count":4,"type":"VEC4"},
    {"bufferView":3,"componentType":5126,"count":4,"type":"VEC4"},
    {"bufferView":4,"componentType":5126,"count":2,"type":"MAT4"},
    {"bufferView":5,"componentType":5126,"count":2,"type":"SCALAR","min":[0],"max":[1]},
    {"bufferView":6,"componentType":5126,"count":2,"type":"VEC4"}],
  "bufferViews":[)" +
         b.views + R"(],
  "buffers":[{"byteLength":)" +
         std::to_string(b.bytes.size()) + R"(,"uri":"data:application/octet-stream;base64,)" +
         base64(b.bytes) + R"("}])" + animation + "}";
}

struct SkinCase {
  std::string name;
  bool turned;
  // The corners by hand, in the import's z-up world (x, -z, y of glTF's).
  std::array<import::Vec3, 4> corners;
  std::string pose; // part of the warning
};

std::ostream &operator<<(std::ostream &os, const SkinCase &c) { return os << c.name; }

const SkinCase kSkinCases[] = {
    // Bind pose: the strip as written, not moved by its node.
    {"bind_pose", false, {{{-0.5f, 0, 0}, {0.5f, 0, 0}, {0.5f, 0, 2}, {-0.5f, 0, 2}}}, "bind pose"},
    // The tip bone turned 90 degrees about z at (0, 1): (0.5, 2) goes to
    // (-1, 1.5); (-0.5, 2) goes to (-1, 0.5) under the tip and stays under
    // the root, half each: (-0.75, 1.25).
    {"first_animation_at_its_start",
     true,
     {{{-0.5f, 0, 0}, {0.5f, 0, 0}, {-1, 0, 1.5f}, {-0.75f, 0, 1.25f}}},
     "'wave' holds at its start"},
};

class SkinnedPose : public ReadModel, public testing::WithParamInterface<SkinCase> {};

TEST_P(SkinnedPose, EachVertexMovesWithItsBonesWeightedTransforms) {
  const SkinCase &c = GetParam();
  const fs::path file = work / "strip.gltf";
  std::ofstream(file) << two_bone_strip(c.turned);
  auto read = import::read_model(file.string(), false);
  ASSERT_TRUE(std::holds_alternative<import::ImportedModel>(read)) << std::get<std::string>(read);
  const import::ImportedModel &model = std::get<import::ImportedModel>(read);
  ASSERT_EQ(model.parts.size(), 1u);
  ASSERT_EQ(model.parts[0].triangles.size(), 2u);
  const auto &t = model.parts[0].triangles;
  const std::array<import::Vec3, 6> got{t[0].p[0], t[0].p[1], t[0].p[2],
                                        t[1].p[0], t[1].p[1], t[1].p[2]};
  const int corner_of[6] = {0, 1, 2, 0, 2, 3};
  for (int i = 0; i < 6; ++i) {
    const import::Vec3 want = c.corners[corner_of[i]];
    EXPECT_NEAR(got[i].x, want.x, 1e-4f) << "corner " << corner_of[i];
    EXPECT_NEAR(got[i].y, want.y, 1e-4f) << "corner " << corner_of[i];
    EXPECT_NEAR(got[i].z, want.z, 1e-4f) << "corner " << corner_of[i];
  }
  bool said = false;
  for (const std::string &w : model.warnings)
    said = said || (w.find("skinned") != std::string::npos && w.find(c.pose) != std::string::npos);
  EXPECT_TRUE(said) << "no warning names the pose drawn";
}

INSTANTIATE_TEST_SUITE_P(TwoBoneStrip, SkinnedPose, testing::ValuesIn(kSkinCases),
                         [](const auto &info) { return info.param.name; });

struct SkinFileCase {
  std::string name;
  std::string picture; // written beside the model, figure.md2
  bool drawn;          // whether the picture becomes the skin
  std::string says;    // part of a warning
};

std::ostream &operator<<(std::ostream &os, const SkinFileCase &c) { return os << c.name; }

const SkinFileCase kSkinFiles[] = {
    {"png_of_the_models_name", "figure.png", true, "figure.png, of the model's own name"},
    {"bmp_named_in_another_case", "FIGURE.bmp", true, "FIGURE.bmp, of the model's own name"},
    {"picture_of_another_name", "skin.png", false, "drawn in its base colour"},
    {"pcx_of_the_models_name", "figure.pcx", true, "figure.pcx, of the model's own name"},
};

class SkinByName : public ReadModel, public testing::WithParamInterface<SkinFileCase> {};

// An MD2 figure whose skin entry names a file that is not there.
TEST_P(SkinByName, APictureOfTheModelsNameBesideItIsItsSkin) {
  const SkinFileCase &c = GetParam();
  const fs::path model = work / "figure.md2";
  fs::copy_file("/usr/share/assimp/models/MD2/sydney.md2", model);
  const std::string convert =
      "convert -size 4x4 xc:'rgb(192,48,32)' " + (work / c.picture).string();
  ASSERT_EQ(std::system(convert.c_str()), 0);
  auto read = import::read_model(model.string(), false);
  ASSERT_TRUE(std::holds_alternative<import::ImportedModel>(read)) << std::get<std::string>(read);
  const import::ImportedModel &m = std::get<import::ImportedModel>(read);
  ASSERT_EQ(m.materials.size(), 1u);
  if (c.drawn) {
    ASSERT_TRUE(m.materials[0].texture.has_value());
    for (const import::Rgb8 &p : m.materials[0].texture->pixels)
      ASSERT_EQ(p, (import::Rgb8{192, 48, 32}));
  } else {
    EXPECT_FALSE(m.materials[0].texture.has_value());
  }
  std::string all;
  for (const std::string &w : m.warnings)
    all += w + "\n";
  EXPECT_NE(all.find(c.says), std::string::npos) << all;
}

INSTANTIATE_TEST_SUITE_P(BesideTheModel, SkinByName, testing::ValuesIn(kSkinFiles),
                         [](const auto &info) { return info.param.name; });

TEST_F(ReadModel, VertexColoursAreAveragedPerFace) {
  const fs::path file = work / "coloured.obj";
  std::ofstream(file) << "v 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 0 1 0 0 0 1\n"
                         "v 0 0 1 1 0.5 0\nv 1 0 1 1 0.5 0\nv 0 1 1 1 0.5 0\n"
                         "f 1 2 3\nf 4 5 6\n";
  auto read = import::read_model(file.string(), false);
  ASSERT_TRUE(std::holds_alternative<import::ImportedModel>(read)) << std::get<std::string>(read);
  const import::ImportedModel &m = std::get<import::ImportedModel>(read);
  ASSERT_EQ(m.parts.size(), 1u);
  ASSERT_EQ(m.parts[0].triangles.size(), 2u);
  const std::optional<import::Rgb8> first = m.parts[0].triangles[0].colour,
                                    second = m.parts[0].triangles[1].colour;
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, (import::Rgb8{85, 85, 85})) << "red, green and blue corners";
  EXPECT_EQ(*second, (import::Rgb8{255, 128, 0}));
}

} // namespace
