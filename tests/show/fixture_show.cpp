#include "fixture_show.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <vector>

#include "datagen/threeds/threeds_writer.h"
#include "datagen/tune/tune.h"
#include "support/giflib_write.h"
#include "support/temporary_folder.h"

namespace {

namespace fs = std::filesystem;
using threeds::ChunkWriter;
using threeds::Vec3;

// Scene units to file units: the show scales every length by 0.05.
Vec3 file_units(Vec3 v) { return {v.x * 20, v.y * 20, v.z * 20}; }

// A grey ramp: entry i is i / 4 in every component, so that averaging two
// indices averages their brightness.
GifColorType grey(int i) {
  const auto c = static_cast<GifByteType>(((i / 4) << 2) | ((i / 4) >> 4));
  return GifColorType{c, c, c};
}

void write_bytes(const fs::path &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A square of `cells` x `cells` quads centred on `centre`, spanning `size` along
// the axes `u` and `v`, its texture repeated once per quad.
threeds::Mesh grid(Vec3 centre, Vec3 u, Vec3 v, float size, int cells) {
  threeds::Mesh m;
  for (int j = 0; j <= cells; ++j) {
    for (int i = 0; i <= cells; ++i) {
      const float a = size * (static_cast<float>(i) / cells - 0.5f);
      const float b = size * (static_cast<float>(j) / cells - 0.5f);
      m.vertices.push_back(file_units({centre.x + a * u.x + b * v.x, centre.y + a * u.y + b * v.y,
                                       centre.z + a * u.z + b * v.z}));
      m.mapping.push_back({static_cast<float>(i), static_cast<float>(j)});
    }
  }
  threeds::MaterialGroup group{"CHECKER", {}};
  const int row = cells + 1;
  for (int j = 0; j < cells; ++j) {
    for (int i = 0; i < cells; ++i) {
      const auto corner = static_cast<uint16_t>(j * row + i);
      group.faces.push_back(static_cast<uint16_t>(m.faces.size()));
      m.faces.push_back({corner, static_cast<uint16_t>(corner + 1),
                         static_cast<uint16_t>(corner + row + 1), 0x07});
      group.faces.push_back(static_cast<uint16_t>(m.faces.size()));
      m.faces.push_back({corner, static_cast<uint16_t>(corner + row + 1),
                         static_cast<uint16_t>(corner + row), 0x07});
    }
  }
  m.groups.push_back(group);
  return m;
}

threeds::Key position_key(uint32_t frame, Vec3 p) {
  const Vec3 f = file_units(p);
  return {frame, {f.x, f.y, f.z}, 0, {}};
}

struct CameraPath {
  const char *name;
  Vec3 from, to; // position at the first and the last keyframe
  Vec3 target_from, target_to;
};

std::vector<uint8_t> scene_file(const FixtureShow &show) {
  const int lastframe = show.lastframe;
  const CameraPath cameras[] = {
      {"OVERVIEW", {0, -40, 12}, {0, -40, 12}, {0, 0, 0}, {0, 0, 0}},
      {"SIDE", {30, -10, 6}, {30, -10, 6}, {0, 0, 2}, {0, 0, 2}},
      {"FLIGHT", {-6, -30, 5}, {6, -18, 3}, {0, 0, 3}, {2, 4, 2}},
  };
  ChunkWriter w;
  threeds::begin_file(w);
  threeds::begin_editor(w);
  threeds::write_material(w, "CHECKER", "checker.gif");
  std::vector<std::string> meshes{"FLOOR", show.wall_name};
  if (show.twin_wall) meshes.emplace_back("WALL2");
  threeds::write_mesh_object(w, meshes[0], grid({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 40, 4));
  for (size_t i = 1; i < meshes.size(); ++i)
    threeds::write_mesh_object(w, meshes[i], grid({0, 12, 6}, {1, 0, 0}, {0, 0, 1}, 24, 2));
  for (const CameraPath &c : cameras)
    threeds::write_camera_object(w, c.name, file_units(c.from), file_units(c.target_from), 0, 35);
  w.end(); // editor

  threeds::begin_keyframer(w, 0, lastframe);
  uint16_t id = 0;
  for (const std::string &mesh : meshes) {
    threeds::begin_node(w, threeds::kObjectNode, id++, mesh);
    threeds::write_pivot(w, {0, 0, 0});
    threeds::Track pos, rot, scale;
    pos.keys.push_back(position_key(0, {0, 0, 0}));
    rot.keys.push_back({0, {0, 0, 0, 1}, 0, {}});
    scale.keys.push_back({0, {1, 1, 1}, 0, {}});
    threeds::write_track(w, threeds::kPositionTrack, pos);
    threeds::write_track(w, threeds::kRotationTrack, rot);
    threeds::write_track(w, threeds::kScaleTrack, scale);
    w.end();
  }
  for (const CameraPath &c : cameras) {
    threeds::Track pos, target, roll;
    pos.keys = {position_key(0, c.from), position_key(static_cast<uint32_t>(lastframe), c.to)};
    target.keys = {position_key(0, c.target_from),
                   position_key(static_cast<uint32_t>(lastframe), c.target_to)};
    roll.keys = {{0, {0}, 0, {}}};
    threeds::begin_node(w, threeds::kCameraNode, id++, c.name);
    threeds::write_track(w, threeds::kPositionTrack, pos);
    threeds::write_track(w, threeds::kRollTrack, roll);
    w.end();
    threeds::begin_node(w, threeds::kCameraTargetNode, id++, c.name);
    threeds::write_track(w, threeds::kPositionTrack, target);
    w.end();
  }
  w.end(); // keyframer
  w.end(); // main
  return w.data();
}

// 240 x 100 with background 0 and, unless empty, a frame of `colour` around a
// small block: a few hundred parts.
void write_picture(const fs::path &path, int colour, int left, bool empty) {
  write_gif(
      path.string(), 240, 100,
      [&](int x, int y) {
        if (empty) return 0;
        const bool block = x >= left && x < left + 30 && y >= 40 && y < 52;
        const bool border = x == 10 || x == 229 || y == 10 || y == 89;
        return block || (border && x >= 10 && x <= 229 && y >= 10 && y <= 89) ? colour : 0;
      },
      grey);
}

} // namespace

void write_fixture_show(const fs::path &dir, const FixtureShow &show) {
  fs::create_directories(dir);
  write_bytes(dir / "toot.3ds", scene_file(show));
  write_bytes(dir / "poppi.xm", make_tune_module());
  std::vector<uint8_t> colormap(65536);
  for (size_t i = 0; i < colormap.size(); ++i)
    colormap[i] = static_cast<uint8_t>(i * 31);
  write_bytes(dir / "colormap.dat", colormap);
  // The shading table: column v at depth row r darkens towards black as the
  // row grows; the grey ramp makes that a fade into the night.
  write_gif((dir / "paletti8.gif").string(), 512, 512,
            [](int x, int y) { return (x % 256) * (512 - y) / 512; }, grey);
  // Checks of two greys for the scene's material, and the built-in materials'
  // textures, which the show loads whether or not a face uses them.
  const auto checker = [](int light, int dark) {
    return [=](int x, int y) { return ((x / 32) + (y / 32)) % 2 ? light : dark; };
  };
  write_gif((dir / "checker.gif").string(), 256, 256, checker(220, 120), grey);
  for (const char *name : {"DEFAULT.LBM", "FLARE.LBM", "SECREF.TGA"})
    write_gif((dir / name).string(), 256, 256, checker(90, 60), grey);
  write_picture(dir / "code.gif", 250, 20, show.empty_pictures);
  write_picture(dir / "gfx.gif", 200, 100, show.empty_pictures);
  write_picture(dir / "tune.gif", 160, 180, show.empty_pictures);
}

fs::path fresh_folder(const std::string &stem) { return owned_temporary_folder(stem); }

const fs::path &fixture_show() {
  static const fs::path dir = [] {
    fs::path d = fresh_folder("snowfall-show");
    write_fixture_show(d);
    return d;
  }();
  return dir;
}
