// An imported texture of a few colours keeps them through the smoothing pass:
// a small cube whose one texture holds olive panels, brick red and a light
// grey, imported and played; over its scene frames in the raw view, the share
// of pixels whose index average strays from their colours (`snowfall-tool
// measure averaging`) stays clearly below what nearest entries over every
// ramp gave.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "import/lsan_assimp.h"
#include "support/png_read.h"
#include "support/tool_run.h"

namespace fs = std::filesystem;

namespace {

using Colour = std::array<int, 3>;

// The texture's three colours; the olive panels shade from dark to light.
constexpr Colour kOlive{104, 122, 58}, kBrick{164, 64, 44}, kGrey{206, 204, 194};

Colour texel(int x, int y) {
  if (y < 40) {
    const double shade = 0.7 + 0.5 * (x + y % 8) / 72.0; // panels lit from one side
    return {static_cast<int>(kOlive[0] * shade), static_cast<int>(kOlive[1] * shade),
            static_cast<int>(kOlive[2] * shade)};
  }
  return x < 32 ? kBrick : kGrey;
}

// A 64 x 64 24-bit BMP, rows bottom first.
void write_bmp(const fs::path &path) {
  constexpr int size = 64, row = size * 3, pixels = row * size;
  std::vector<uint8_t> b(54 + pixels, 0);
  auto put32 = [&](int at, uint32_t v) {
    for (int k = 0; k < 4; ++k)
      b[at + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  b[0] = 'B', b[1] = 'M';
  put32(2, static_cast<uint32_t>(b.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, size);
  put32(22, size);
  b[26] = 1, b[28] = 24;
  put32(34, pixels);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const Colour c = texel(x, size - 1 - y);
      uint8_t *p = &b[54 + y * row + x * 3];
      p[0] = static_cast<uint8_t>(c[2]), p[1] = static_cast<uint8_t>(c[1]);
      p[2] = static_cast<uint8_t>(c[0]);
    }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), b.size());
}

// A cube with the whole texture on every face.
void write_cube(const fs::path &dir) {
  write_bmp(dir / "panels.bmp");
  std::ofstream(dir / "cube.mtl") << "newmtl panels\nKd 1 1 1\nmap_Kd panels.bmp\n";
  std::ofstream obj(dir / "cube.obj");
  obj << "mtllib cube.mtl\n";
  for (int i = 0; i < 8; ++i)
    obj << "v " << (i & 1) << " " << (i >> 1 & 1) << " " << (i >> 2 & 1) << "\n";
  obj << "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl panels\n";
  const int faces[6][4] = {{1, 3, 4, 2}, {5, 6, 8, 7}, {1, 2, 6, 5},
                           {3, 7, 8, 4}, {1, 5, 7, 3}, {2, 4, 8, 6}};
  for (const auto &f : faces)
    obj << "f " << f[0] << "/1 " << f[1] << "/2 " << f[2] << "/3 " << f[3] << "/4\n";
}

// The number after `key` in the tool's output (a JSON member or a line
// "key value"), or infinity.
double number_after(const std::string &out, const std::string &key) {
  std::smatch m;
  if (!std::regex_search(out, m, std::regex("\"?" + key + "\"?[: ]([0-9.]+)"))) return INFINITY;
  return std::stod(m[1]);
}

TEST(ImportedTexture, KeepsItsColoursThroughTheSmoothingPass) {
  std::string path = (fs::temp_directory_path() / "snowfall-import-colours-XXXXXX").string();
  ASSERT_NE(mkdtemp(path.data()), nullptr);
  const fs::path work = path;
  write_cube(work);
  const std::string tool = with_assimp_leaks_suppressed(SNOWFALL_TOOL);
  const ToolRun import = run_shell(tool + " import " + quoted((work / "cube.obj").string()) + " " +
                                   quoted((work / "data").string()) + " --seconds 6");
  ASSERT_EQ(import.status, 0) << import.err;
  ASSERT_NE(import.out.find("\"textures\":1"), std::string::npos) << import.out;
  const ToolRun play = run_shell(with_assimp_leaks_suppressed(SNOWFALL_SHOW) + " --data " +
                                 quoted((work / "data").string()) + " --view raw --frames " +
                                 quoted((work / "frames").string()));
  ASSERT_EQ(play.status, 0) << play.err;

  std::vector<std::string> pngs;
  for (const auto &e : fs::directory_iterator(work / "frames"))
    pngs.push_back(e.path().string());
  std::sort(pngs.begin(), pngs.end());
  // The scene stage: four ticks a keyframe; the last frames close the window.
  const size_t scene_frames = static_cast<size_t>(number_after(import.out, "lastframe")) * 4;
  ASSERT_GT(pngs.size(), scene_frames + 30);
  std::string sampled;
  std::array<bool, 3> seen{};
  const std::array<Colour, 3> wanted{kOlive, kBrick, kGrey};
  for (size_t i = pngs.size() - scene_frames - 30; i < pngs.size() - 60; i += 12) {
    sampled += " " + ::quoted(pngs[i]);
    const Png png = read_png(pngs[i]);
    for (uint32_t v : png.values)
      for (size_t k = 0; k < wanted.size(); ++k) {
        const png_color &p = png.palette[v];
        seen[k] = seen[k] ||
                  (std::abs(p.red - wanted[k][0]) <= 24 && std::abs(p.green - wanted[k][1]) <= 24 &&
                   std::abs(p.blue - wanted[k][2]) <= 24);
      }
  }
  EXPECT_EQ(seen, (std::array<bool, 3>{true, true, true}))
      << "olive, brick and grey each show in the frames";
  const ToolRun measured = run_shell(tool + " measure averaging" + sampled);
  ASSERT_EQ(measured.status, 0) << measured.err;
  // Nearest entries over all ramps measured 0.101 on this cube, its own
  // ramps 0.084 (our own village's frames: about 0.05, with far less of the
  // picture in front of the falling snow). Red beside green of one brightness
  // takes two ramps; their borders and the snow dots over the second cost most.
  EXPECT_LE(number_after(measured.out, "median"), 0.092) << measured.out;
  std::error_code ec;
  fs::remove_all(work, ec);
}

} // namespace
