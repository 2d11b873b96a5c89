// The whole import after reading, on models built here, its files read back
// by lib3ds (the scene) and the show's GIF decoder (the swatches): colour-only
// faces are shaded by the fixed light within their colour's ramp, each face's
// texture coordinates sample its own swatch, the material slots are counted
// as the scene file holds them, and a model without an area is refused.
#include <gtest/gtest.h>

#include <lib3ds/file.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/gif.h"
#include "import/data_set.h"
#include "import/materials.h"

namespace fs = std::filesystem;

namespace {

using import::Rgb8;
using import::Vec3;

// A cube of side 1 at `centre`, its faces counter-clockwise seen from outside.
import::Part cube(const std::string &name, Vec3 centre, int material,
                  std::optional<Rgb8> colour = std::nullopt){import::Part part{name, {}};
auto corner = [&](int i) {
  return centre + Vec3{(i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f};
};
// Each side as four corners counter-clockwise from outside.
const int sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                         {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
for (const auto &s : sides)
  for (const auto &tri : {std::array<int, 3>{s[0], s[1], s[2]}, {s[0], s[2], s[3]}})
    part.triangles.push_back(
        {{corner(tri[0]), corner(tri[1]), corner(tri[2])}, {}, material, colour});
return part;
} // namespace

import::Material plain(const std::string &name, Rgb8 base){return {name, base, std::nullopt};
}

import::Material textured(const std::string &name){
    return {name,
            {200, 200, 200},
            import::RgbImage{2, 2, {{250, 0, 0}, {0, 250, 0}, {0, 0, 250}, {9, 9, 9}}}};
}

import::DataSet made(import::ImportedModel model){
    auto result = import::make_data_set(std::move(model), {});
if (auto *why = std::get_if<std::string>(&result)) ADD_FAILURE() << *why;
return std::get<import::DataSet>(std::move(result));
}

const std::vector<uint8_t> &file_of(const import::DataSet &data, const std::string &name) {
  for (const auto &[n, bytes] : data.files)
    if (n == name) return bytes;
  static const std::vector<uint8_t> none;
  ADD_FAILURE() << "no " << name;
  return none;
}

struct Picture {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(256 * 256);
  std::array<uint8_t, 768> palette{}; // 6-bit
};

Picture decoded(const std::vector<uint8_t> &gif) {
  Picture p;
  std::FILE *f = fmemopen(const_cast<uint8_t *>(gif.data()), gif.size(), "rb");
  EXPECT_NE(f, nullptr);
  if (!f) return p;
  EXPECT_GE(decode(f, p.pixels, p.palette), 0);
  std::fclose(f);
  return p;
}

using Lib3ds = std::unique_ptr<Lib3dsFile, void (*)(Lib3dsFile *)>;

// The scene file as lib3ds reads it.
Lib3ds scene_of(const import::DataSet &data) {
  std::string path = (fs::temp_directory_path() / "snowfall-data-set-XXXXXX").string();
  const int fd = mkstemp(path.data());
  EXPECT_GE(fd, 0);
  close(fd);
  const std::vector<uint8_t> &bytes = file_of(data, "toot.3ds");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  Lib3ds file(lib3ds_file_load(path.c_str()), lib3ds_file_free);
  fs::remove(path);
  EXPECT_NE(file, nullptr);
  return file;
}

// A face of the model as the scene file holds it.
struct SceneFace {
  std::string mesh, material;
  Vec3 normal;
  std::array<int, 3> sampled; // swatch entry under each corner's coordinates
};

std::vector<SceneFace> model_faces(const Lib3dsFile &file, const Picture &swatches) {
  std::vector<SceneFace> out;
  for (const Lib3dsMesh *m = file.meshes; m; m = m->next) {
    if (std::string(m->name) == "SNOWFIELD") continue;
    for (Lib3dsDword f = 0; f < m->faces; ++f) {
      const Lib3dsFace &face = m->faceL[f];
      SceneFace s{m->name, face.material, {}, {}};
      Vec3 p[3];
      for (int k = 0; k < 3; ++k) {
        const auto &pos = m->pointL[face.points[k]].pos;
        p[k] = {pos[0], pos[1], pos[2]};
        // The show's loader takes u and v to 256 u and -256 v texels.
        const float *uv = m->texelL[face.points[k]];
        const int x = int(std::floor(uv[0] * 256)) & 255, y = int(std::floor(-uv[1] * 256)) & 255;
        s.sampled[k] = swatches.pixels[y * 256 + x];
      }
      const Vec3 a = p[1] - p[0], b = p[2] - p[0];
      s.normal = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
      out.push_back(s);
    }
  }
  return out;
}

double facing_light(Vec3 n) {
  const Vec3 l = import::kLightFrom;
  return (n.x * l.x + n.y * l.y + n.z * l.z) / (std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z) *
                                                std::sqrt(l.x * l.x + l.y * l.y + l.z * l.z));
}

struct LitCase {
  std::string name;
  std::vector<import::Material> materials;
  std::vector<import::Part> parts;
  // Per part: which of red, green and blue is strongest in its colour.
  std::vector<int> strongest;
};

std::ostream &operator<<(std::ostream &os, const LitCase &c) { return os << c.name; }

std::vector<LitCase> lit_cases() {
  return {
      {"one_red_cube", {plain("red", {190, 60, 40})}, {cube("a", {0, 0, 0.5f}, 0)}, {0}},
      {"red_and_blue_cubes",
       {plain("red", {190, 60, 40}), plain("blue", {40, 70, 200})},
       {cube("a", {-1, 0, 0.5f}, 0), cube("b", {1, 0, 0.5f}, 1)},
       {0, 2}},
      // Vertex colours stand in for a plain material's colour.
      {"vertex_coloured_cubes",
       {plain("white", {220, 220, 220})},
       {cube("a", {-1, 0, 0.5f}, 0, Rgb8{50, 180, 60}),
        cube("b", {1, 0, 0.5f}, 0, Rgb8{200, 50, 40})},
       {1, 0}},
  };
}

class BakedLight : public testing::TestWithParam<LitCase> {};

TEST_P(BakedLight, FacesTowardTheLightAreLighterWithinTheirColoursRamp) {
  const LitCase &c = GetParam();
  const import::DataSet data = made({c.parts, c.materials, std::nullopt, {}});
  const Picture swatches = decoded(file_of(data, "SWATCHES.GIF"));
  const Lib3ds file = scene_of(data);
  ASSERT_NE(file, nullptr);
  const std::vector<SceneFace> faces = model_faces(*file, swatches);
  ASSERT_EQ(faces.size(), 12 * c.parts.size());
  auto channel = [&](int entry, int k) { return swatches.palette[3 * entry + k]; };
  auto luma = [&](int e) {
    return 0.299 * channel(e, 0) + 0.587 * channel(e, 1) + 0.114 * channel(e, 2);
  };
  for (size_t part = 0; part < c.parts.size(); ++part) {
    std::vector<std::pair<double, int>> shades; // facing the light, entry
    for (size_t f = part * 12; f < part * 12 + 12; ++f) {
      const SceneFace &face = faces[f];
      EXPECT_EQ(face.material, "SWATCHES");
      ASSERT_EQ(face.sampled[0], face.sampled[1]) << "one swatch under the whole face " << f;
      ASSERT_EQ(face.sampled[0], face.sampled[2]) << "one swatch under the whole face " << f;
      const int e = face.sampled[0];
      // The model's ramps lie between the warm (0..11) and cold (191..254) ones.
      EXPECT_TRUE(e >= 12 && e < 191) << "entry " << e << " of face " << f;
      const int strongest = c.strongest[part];
      for (int k = 0; k < 3; ++k) {
        if (k != strongest) {
          EXPECT_GT(channel(e, strongest), channel(e, k)) << "face " << f << " entry " << e;
        }
      }
      shades.push_back({facing_light(face.normal), e});
    }
    // Faces toward the light are lighter than faces away from it, and the
    // more a face turns to the light, the lighter (or as light) it is.
    for (const auto &[lit, e] : shades) {
      for (const auto &[other_lit, other] : shades) {
        if (lit > 0 && other_lit < 0) {
          EXPECT_GT(luma(e), luma(other)) << c.name << " part " << part << ": facing the light "
                                          << lit << ", not lighter than facing " << other_lit;
        } else if (lit > other_lit) {
          EXPECT_GE(luma(e), luma(other)) << c.name << " part " << part << ": facing the light "
                                          << lit << ", darker than facing " << other_lit;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cubes, BakedLight, testing::ValuesIn(lit_cases()),
                         [](const auto &info) { return info.param.name; });

struct SlotCase {
  std::string name;
  std::vector<import::Material> materials;
  std::vector<int> part_materials; // one cube each
  size_t kept;                     // material slots of the model in the scene file
};

const SlotCase kSlotCases[] = {
    {"plain_only", {plain("a", {200, 10, 10}), plain("b", {10, 200, 10})}, {0, 1}, 1},
    {"textured_only", {textured("t")}, {0}, 1},
    {"textured_and_plain", {textured("t"), plain("a", {200, 10, 10})}, {0, 1}, 2},
    {"unused_material_not_kept", {textured("t"), plain("a", {200, 10, 10})}, {0}, 1},
};

TEST(MaterialSlots, KeptCountsEveryModelSlotOfTheSceneFileWithTheSwatches) {
  for (const SlotCase &c : kSlotCases) {
    std::vector<import::Part> parts;
    for (size_t i = 0; i < c.part_materials.size(); ++i)
      parts.push_back(cube("p" + std::to_string(i), {float(i) * 2, 0, 0.5f}, c.part_materials[i]));
    const import::DataSet data = made({parts, c.materials, std::nullopt, {}});
    const Lib3ds file = scene_of(data);
    ASSERT_NE(file, nullptr);
    size_t in_file = 0;
    for (const Lib3dsMaterial *m = file->materials; m; m = m->next)
      if (std::string(m->name) != "SNOW") ++in_file;
    EXPECT_EQ(in_file, c.kept) << c.name;
    EXPECT_EQ(data.report.materials_kept, c.kept) << c.name;
  }
}

TEST(DegenerateModel, AModelWhoseEveryFaceHasNoAreaIsRefused) {
  import::Part flat{"flat", {}};
  flat.triangles.push_back({{Vec3{0, 0, 0}, Vec3{1, 1, 1}, Vec3{2, 2, 2}}, {}, 0, {}});
  flat.triangles.push_back({{Vec3{0, 0, 0}, Vec3{0, 0, 0}, Vec3{0, 5, 0}}, {}, 0, {}});
  auto result = import::make_data_set({{flat}, {plain("a", {1, 2, 3})}, std::nullopt, {}}, {});
  ASSERT_TRUE(std::holds_alternative<std::string>(result)) << "made a data set of no faces";
  EXPECT_NE(std::get<std::string>(result).find("no triangles with an area"), std::string::npos);
}

} // namespace
