#include "import/data_set.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

#include "datagen/art/pictures.h"
#include "datagen/art/textures.h"
#include "datagen/gifwrite/gif_writer.h"
#include "datagen/threeds/threeds_writer.h"
#include "import/flight.h"
#include "import/materials.h"
#include "import/palette_builder.h"

namespace import {
namespace {

// Scene units to file units: the loader scales every length by 0.05.
constexpr float kFileUnits = 20.0f;
constexpr float kGroundHalf = 900.0f; // out past the haze and the far clip
constexpr int kGroundTiles = 12;
constexpr float kGroundRepeat = 37.5f; // scene units per repeat of the snow texture
constexpr float kEngineFov = 84.0f;    // what the flight camera's lens gives

threeds::Vec3 to_file(Vec3 v) { return {v.x * kFileUnits, v.y * kFileUnits, v.z * kFileUnits}; }

std::string numbered(const char *prefix, size_t n, const char *suffix = "") {
  char name[32];
  std::snprintf(name, sizeof name, "%s%02zu%s", prefix, n, suffix);
  return name;
}

std::vector<uint8_t> gif_of(const std::vector<uint8_t> &pixels, int w, int h,
                            const PaletteLayout &layout) {
  const std::vector<uint8_t> rgb = palette_rgb(layout);
  std::string error;
  std::vector<uint8_t> gif = gifwrite::encode({w, h, pixels, rgb}, error);
  return gif;
}

std::vector<uint8_t> remapped(std::vector<uint8_t> pixels, const std::vector<uint8_t> &map) {
  for (uint8_t &p : pixels)
    p = map[p];
  return pixels;
}

// Vertices shared between faces with the same position and coordinates.
struct MeshBuilder {
  threeds::Mesh mesh;
  std::map<std::tuple<float, float, float, float, float>, uint16_t> index;

  uint16_t vertex(Vec3 p, UV uv) {
    const auto key = std::make_tuple(p.x, p.y, p.z, uv[0], uv[1]);
    auto [it, added] = index.try_emplace(key, static_cast<uint16_t>(mesh.vertices.size()));
    if (added) {
      mesh.vertices.push_back(to_file(p));
      mesh.mapping.push_back({uv[0], uv[1]});
    }
    return it->second;
  }
};

threeds::Mesh ground_mesh() {
  MeshBuilder b;
  const float tile = 2 * kGroundHalf / kGroundTiles;
  const float z = -0.25f;
  for (int j = 0; j < kGroundTiles; ++j)
    for (int i = 0; i < kGroundTiles; ++i) {
      const float x0 = -kGroundHalf + i * tile, y0 = -kGroundHalf + j * tile;
      const float r = tile / kGroundRepeat;
      const uint16_t a = b.vertex({x0, y0, z}, {0, 0}), c = b.vertex({x0 + tile, y0, z}, {r, 0});
      const uint16_t d = b.vertex({x0 + tile, y0 + tile, z}, {r, r}),
                     e = b.vertex({x0, y0 + tile, z}, {0, r});
      b.mesh.faces.push_back({a, c, d, 0x07});
      b.mesh.faces.push_back({a, d, e, 0x07});
    }
  std::vector<uint16_t> all(b.mesh.faces.size());
  for (size_t i = 0; i < all.size(); ++i)
    all[i] = static_cast<uint16_t>(i);
  b.mesh.groups.push_back({"SNOW", all});
  return b.mesh;
}

threeds::Key position_key(int frame, Vec3 p) {
  const threeds::Vec3 f = to_file(p);
  return {static_cast<uint32_t>(frame), {f.x, f.y, f.z}, 0, {}};
}

struct CameraDef {
  std::string name;
  std::vector<FlightKey> keys; // at least one
};

void write_camera_node(threeds::ChunkWriter &w, uint16_t &next_id, const CameraDef &c) {
  threeds::Track pos, roll, target;
  for (const FlightKey &k : c.keys) {
    pos.keys.push_back(position_key(k.frame, k.position));
    target.keys.push_back(position_key(k.frame, k.target));
    roll.keys.push_back({static_cast<uint32_t>(k.frame), {k.roll}, 0, {}});
  }
  threeds::begin_node(w, threeds::kCameraNode, next_id++, c.name);
  threeds::write_track(w, threeds::kPositionTrack, pos);
  threeds::write_track(w, threeds::kRollTrack, roll);
  w.end();
  threeds::begin_node(w, threeds::kCameraTargetNode, next_id++, c.name);
  threeds::write_track(w, threeds::kPositionTrack, target);
  w.end();
}

struct Scene {
  std::vector<std::string> material_names, material_maps; // written after the built-in three
  std::vector<std::pair<std::string, threeds::Mesh>> meshes;
  std::vector<CameraDef> cameras;
  int last_frame = 0;
};

std::vector<uint8_t> scene_file(const Scene &s) {
  threeds::ChunkWriter w;
  threeds::begin_file(w);
  threeds::begin_editor(w);
  for (size_t i = 0; i < s.material_names.size(); ++i)
    threeds::write_material(w, s.material_names[i], s.material_maps[i]);
  for (const auto &[name, mesh] : s.meshes)
    threeds::write_mesh_object(w, name, mesh);
  for (const CameraDef &c : s.cameras)
    threeds::write_camera_object(w, c.name, to_file(c.keys.front().position),
                                 to_file(c.keys.front().target), c.keys.front().roll, 24);
  const Vec3 light{60, -45, 300};
  threeds::write_light_object(w, "LIGHT", to_file(light));
  w.end();
  threeds::begin_keyframer(w, 0, s.last_frame);
  uint16_t next_id = 0;
  for (const auto &entry : s.meshes)
    threeds::write_static_object_node(w, next_id++, entry.first);
  for (const CameraDef &c : s.cameras)
    write_camera_node(w, next_id, c);
  threeds::begin_node(w, threeds::kLightNode, next_id++, "LIGHT");
  threeds::Track track;
  track.keys.push_back(position_key(0, light));
  threeds::write_track(w, threeds::kPositionTrack, track);
  w.end();
  w.end(); // keyframer
  w.end(); // main
  return w.data();
}

std::vector<double> area_per_material(const std::vector<Part> &parts, size_t materials) {
  std::vector<double> area(materials, 0.0);
  for (const Part &part : parts)
    for (const Triangle &t : part.triangles) {
      const Vec3 a = t.p[1] - t.p[0], b = t.p[2] - t.p[0];
      const double x = double(a.y) * b.z - double(a.z) * b.y,
                   y = double(a.z) * b.x - double(a.x) * b.z,
                   z = double(a.x) * b.y - double(a.y) * b.x;
      if (t.material >= 0 && size_t(t.material) < materials)
        area[t.material] += std::sqrt(x * x + y * y + z * z) / 2;
    }
  return area;
}

// The two cameras the show does not fly through: one overlooking the model,
// one at its side; both stand still.
std::vector<CameraDef> still_cameras(const Box &all) {
  const Vec3 centre{(all.lo.x + all.hi.x) / 2, (all.lo.y + all.hi.y) / 2, all.hi.z * 0.4f};
  return {{"OVERVIEW", {{0, centre + Vec3{-220, -220, 180}, centre, 0}}},
          {"SIDE", {{0, centre + Vec3{260, 0, 40}, centre, 0}}}};
}

} // namespace

std::variant<DataSet, std::string> make_data_set(ImportedModel model,
                                                 const ImportOptions &options) {
  DataSet out;
  ImportReport &report = out.report;
  report.warnings = model.warnings;

  // Geometry.
  report.fit = fit_for(model.parts);
  apply_fit(model.parts, report.fit);
  const CleanCounts counts = clean_triangles(model.parts);
  report.degenerate = counts.degenerate;
  if (model.parts.empty()) return std::string("no triangles with an area");
  if (counts.degenerate > 0)
    report.warnings.push_back(std::to_string(counts.degenerate) + " faces without area dropped");
  if (counts.clamped > 0)
    report.warnings.push_back(std::to_string(counts.clamped) +
                              " faces repeat their texture more than 64 times: coordinates cut");
  split_parts(model.parts);

  // Materials: slots, textures, swatches.
  const std::vector<double> area = area_per_material(model.parts, model.materials.size());
  const SlotPlan plan = plan_slots(model.materials, area);
  std::vector<RgbImage> textures;
  for (int m : plan.own)
    textures.push_back(resample_texture(*model.materials[m].texture));
  std::vector<Rgb8> swatch_colours;
  for (int m : plan.swatched) {
    const Material &mat = model.materials[m];
    swatch_colours.push_back(mat.texture ? mean_colour(*mat.texture) : mat.base);
  }
  report.materials_kept = plan.own.size() + (plan.swatched.empty() ? 0 : 1);
  report.materials_merged = plan.swatched.size();
  report.textures = plan.own.size();
  size_t merged_textured = 0;
  for (int m : plan.swatched)
    if (model.materials[m].texture) ++merged_textured;
  if (merged_textured > 0)
    report.warnings.push_back(std::to_string(merged_textured) +
                              " textured materials beyond the slots drawn in their average colour");

  // The palette from every colour the scene shows, weighted by area.
  PaletteSources sources;
  sources.textures.resize(plan.own.size());
  for (size_t i = 0; i < plan.own.size(); ++i)
    sources.textures[i].add_picture(textures[i], area[plan.own[i]]);
  ColourHistogram &histogram = sources.colours;
  for (size_t i = 0; i < plan.swatched.size(); ++i)
    histogram.add(swatch_colours[i], area[plan.swatched[i]]);
  const PaletteLayout layout = build_palette(sources);
  report.palette_ramps = static_cast<int>(layout.ramps.size());
  PaletteMapper mapper(layout);
  const std::vector<uint8_t> from_show = show_to_layout(layout);

  // The scene file.
  Scene scene;
  scene.material_names.push_back("SNOW");
  scene.material_maps.push_back(std::string(art::kTexSnowGround));
  std::vector<std::string> slot_name(model.materials.size());
  for (size_t i = 0; i < plan.own.size(); ++i) {
    scene.material_names.push_back(numbered("MAT", i + 1));
    scene.material_maps.push_back(numbered("TEX", i + 1, ".GIF"));
    slot_name[plan.own[i]] = scene.material_names.back();
  }
  if (!plan.swatched.empty()) {
    scene.material_names.push_back("SWATCHES");
    scene.material_maps.push_back("SWATCHES.GIF");
  }
  scene.meshes.push_back({"SNOWFIELD", ground_mesh()});
  const int swatches = static_cast<int>(plan.swatched.size());
  std::vector<Box> boxes;
  for (size_t p = 0; p < model.parts.size(); ++p) {
    const Part &part = model.parts[p];
    boxes.push_back(box_of(part.triangles));
    MeshBuilder b;
    std::map<std::string, std::vector<uint16_t>> groups;
    for (const Triangle &t : part.triangles) {
      const int place = plan.place[t.material];
      std::array<UV, 3> uv = t.uv;
      std::string group;
      if (place >= 0) {
        group = slot_name[t.material];
      } else {
        const auto texel = swatch_texel(-1 - place, swatches);
        uv.fill({(texel[0] + 0.5f) / kTextureSize, -(texel[1] + 0.5f) / kTextureSize});
        group = "SWATCHES";
      }
      const uint16_t a = b.vertex(t.p[0], uv[0]), c = b.vertex(t.p[1], uv[1]),
                     d = b.vertex(t.p[2], uv[2]);
      groups[group].push_back(static_cast<uint16_t>(b.mesh.faces.size()));
      b.mesh.faces.push_back({a, c, d, 0x07});
    }
    for (auto &[name, faces] : groups)
      b.mesh.groups.push_back({name, std::move(faces)});
    report.faces += b.mesh.faces.size();
    report.vertices += b.mesh.vertices.size();
    scene.meshes.push_back({numbered("OBJ", p + 1), std::move(b.mesh)});
  }
  report.objects = scene.meshes.size();

  // The flight.
  FlightChoice flight = options.flight;
  if (flight == FlightChoice::automatic)
    flight = model.camera ? FlightChoice::camera : FlightChoice::orbit;
  if (flight == FlightChoice::camera && !model.camera)
    return std::string("the model has no camera to follow");
  double seconds = kDefaultSeconds;
  if (flight == FlightChoice::camera && model.camera->seconds > 0)
    seconds = std::clamp(model.camera->seconds, double(kMinSeconds), double(kMaxSeconds));
  if (options.seconds) seconds = *options.seconds;
  report.lastframe = last_frame_for(seconds);
  scene.last_frame = report.lastframe;
  Box all;
  for (const Box &b : boxes)
    all.add(b.lo), all.add(b.hi);
  scene.cameras = still_cameras(all);
  if (flight == FlightChoice::camera) {
    report.flight = "camera";
    scene.cameras.push_back({"FLIGHT", follow_camera(*model.camera, report.fit, report.lastframe)});
    if (std::abs(model.camera->fov_degrees - kEngineFov) > 15)
      report.warnings.push_back("the model's camera sees " +
                                std::to_string(std::lround(model.camera->fov_degrees)) +
                                " degrees across; the engine's view stays 84 degrees");
  } else {
    report.flight = "orbit";
    scene.cameras.push_back({"FLIGHT", orbit_flight(boxes, report.lastframe)});
  }

  // The files.
  out.files.push_back({"toot.3ds", scene_file(scene)});
  out.files.push_back({"paletti8.gif", gif_of(make_shading_table_for(layout), 512, 512, layout)});
  out.files.push_back({"colormap.dat", make_colormap_for(layout)});
  for (const art::CreditPicture &p : art::kCreditPictures)
    out.files.push_back(
        {std::string(p.file), gif_of(remapped(art::make_credit_pixels(p.word), from_show),
                                     art::kPictureWidth, art::kPictureHeight, layout)});
  for (std::string_view name :
       {art::kTexDefault, art::kTexFlare, art::kTexReflection, art::kTexSnowGround})
    out.files.push_back(
        {std::string(name), gif_of(remapped(art::make_texture_pixels(name), from_show),
                                   kTextureSize, kTextureSize, layout)});
  for (size_t i = 0; i < plan.own.size(); ++i)
    out.files.push_back(
        {numbered("TEX", i + 1, ".GIF"),
         gif_of(mapper.map_texture(i, textures[i]), kTextureSize, kTextureSize, layout)});
  if (!plan.swatched.empty()) {
    std::vector<uint8_t> entries;
    for (const Rgb8 &c : swatch_colours)
      entries.push_back(mapper.nearest(c));
    out.files.push_back(
        {"SWATCHES.GIF", gif_of(swatch_pixels(entries), kTextureSize, kTextureSize, layout)});
  }
  for (const auto &[name, bytes] : out.files)
    if (bytes.empty()) return "cannot encode " + name;
  return out;
}

} // namespace import
