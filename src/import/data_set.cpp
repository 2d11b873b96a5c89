/*
 * Turns an imported model into the show's data set: the files the show loads, plus a report of
 * what was kept, merged and warned about. make_data_set fits, cleans, simplifies and splits the
 * geometry. It then plans which materials get their own texture slot and which are merged into one
 * swatch texture, and builds a single palette from the textures and the lit face colours. From
 * these it assembles a Scene of meshes, cameras and a light, which scene_file writes as a 3DS
 * chunk stream. The palette layout then governs every GIF, including the built-in pictures and
 * textures, which are remapped into it. A stage that leaves nothing usable returns a message
 * instead.
 */
#include "import/data_set.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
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
// The ground is a square 1,800 units across, centred on the origin; with 12 tiles a side, each
// tile is 150 units wide.
constexpr float kGroundHalf = 900.0f; // out past the haze and the far clip
constexpr int kGroundTiles = 12;
// With 150-unit tiles, the texture repeats 150 / 37.5 = 4 times across each tile.
constexpr float kGroundRepeat = 37.5f; // scene units per repeat of the snow texture
constexpr float kEngineFov = 84.0f;    // what the flight camera's lens gives

// One scene unit becomes 20 file units, which the loader's 0.05 scale undoes.
threeds::Vec3 to_file(Vec3 v) { return {v.x * kFileUnits, v.y * kFileUnits, v.z * kFileUnits}; }

// At least two digits: ("MAT", 3) gives "MAT03", and ("TEX", 12, ".GIF") gives "TEX12.GIF".
std::string numbered(const char *prefix, size_t n, const char *suffix = "") {
  char name[32];
  std::snprintf(name, sizeof name, "%s%02zu%s", prefix, n, suffix);
  return name;
}

// The encoder's error text is dropped. make_data_set refuses the whole data set if any file's
// bytes come out empty.
std::vector<uint8_t> gif_of(const std::vector<uint8_t> &pixels, int w, int h,
                            const PaletteLayout &layout) {
  const std::vector<uint8_t> rgb = palette_rgb(layout);
  std::string error;
  std::vector<uint8_t> gif = gifwrite::encode({w, h, pixels, rgb}, error);
  return gif;
}

// Every index p is replaced by map[p], so `map` needs an entry for each index that occurs.
std::vector<uint8_t> remapped(std::vector<uint8_t> pixels, const std::vector<uint8_t> &map) {
  for (uint8_t &p : pixels)
    p = map[p];
  return pixels;
}

// Vertices shared between faces with the same position and coordinates.
struct MeshBuilder {
  threeds::Mesh mesh;
  // Keys compare by value, so two corners merge only when all five numbers are equal. The mapped
  // value is the vertex's index in mesh.vertices.
  std::map<std::tuple<float, float, float, float, float>, uint16_t> index;

  // A repeated key returns the existing index. A new key gets the current vertex count, read
  // before the push, so `vertices` and `mapping` stay the same length.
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

// Each tile's coordinates start afresh at 0, so corners of neighbouring tiles differ in uv and are
// never merged. The 144 tiles give 576 vertices and 288 faces.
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
      // Both triangles wind the same way round the tile: a, c, d and then a, d, e.
      b.mesh.faces.push_back({a, c, d, 0x07});
      b.mesh.faces.push_back({a, d, e, 0x07});
    }
  // Every face goes into the one SNOW group, so the whole field uses the SNOW material.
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

// Each camera takes two consecutive node ids: one for the camera, with position and roll tracks,
// and one for its target, with a position track. next_id is advanced past both for the caller.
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

// The editor section comes first: materials, meshes, cameras at their first key, then the light.
// The keyframer follows, with node ids in the same order. With the snow field, three parts and
// three cameras, meshes take ids 0 to 3, cameras 4 to 9, and the light 10.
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
  // The same position serves the light object and its single keyframe at frame 0.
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

// Faces with a negative material, or one past the list, add to no total. Unused materials keep 0.
std::vector<double> area_per_material(const std::vector<Part> &parts, size_t materials) {
  std::vector<double> area(materials, 0.0);
  for (const Part &part : parts)
    for (const Triangle &t : part.triangles)
      if (t.material >= 0 && size_t(t.material) < materials) area[t.material] += face_area(t);
  return area;
}

// Each channel is multiplied, rounded and clamped to 0..255: 200 at factor 1.4 gives 280, which is
// held at 255.
Rgb8 scaled(Rgb8 c, float f) {
  auto s = [f](uint8_t v) {
    return static_cast<uint8_t>(std::clamp(std::lround(v * double(f)), 0L, 255L));
  };
  return {s(c.r), s(c.g), s(c.b)};
}

// Colour-only faces: each face's colour before the light is its vertex
// colours where its material has no texture, else its material's colour (a
// texture's average for a textured material beyond the slots).
struct SwatchColours {
  const std::vector<Material> &materials;
  const SlotPlan &plan;
  std::vector<Rgb8> of_material;

  SwatchColours(const std::vector<Material> &m, const SlotPlan &p)
      : materials(m), plan(p), of_material(m.size()) {
    for (int i : plan.swatched)
      of_material[i] =
          materials[i].texture ? mean_colour(*materials[i].texture) : materials[i].base;
  }
  // Merged materials are those whose plan.place is negative but not SlotPlan::kUnused. t.material
  // must index plan.place.
  bool swatched(const Triangle &t) const {
    const int place = plan.place[t.material];
    return place < 0 && place != SlotPlan::kUnused;
  }
  // A vertex colour wins only when the material is untextured. of_material is filled only for
  // swatched materials, and every caller asks only about faces that swatched() accepts.
  Rgb8 unlit(const Triangle &t) const {
    if (t.colour && !materials[t.material].texture) return *t.colour;
    return of_material[t.material];
  }
};

// Each colour-only face's palette entry: the shade, along the ramp its colour
// maps to, that the fixed light gives its normal. Its swatch cell is keyed by
// that entry, so the cells never outnumber the palette.
struct ShadedFaces {
  std::vector<std::vector<uint8_t>> entry; // per part, per swatched face in order
  std::vector<uint8_t> cells;              // the entry of each swatch cell
  // Indexed by palette entry; -1 means that entry has no cell yet.
  std::array<int, 256> cell_of{};

  ShadedFaces(const std::vector<Part> &parts, const SwatchColours &colours, PaletteMapper &mapper,
              const RampWalk &walk) {
    cell_of.fill(-1);
    for (const Part &part : parts) {
      entry.emplace_back();
      for (const Triangle &t : part.triangles) {
        if (!colours.swatched(t)) continue;
        const uint8_t unlit = mapper.nearest(colours.unlit(t));
        // The face's colour is matched to its nearest palette entry. That entry is then moved
        // along its ramp to its own brightness times the light factor of the face's normal.
        const uint8_t e = walk.shade(unlit, walk.brightness(unlit) * light_factor(face_cross(t)));
        entry.back().push_back(e);
        // Cells are numbered in first-seen order. Faces that land on the same entry share a cell.
        if (cell_of[e] < 0) {
          cell_of[e] = static_cast<int>(cells.size());
          cells.push_back(e);
        }
      }
    }
  }
};

// The two cameras the show does not fly through: one overlooking the model,
// one at its side; both stand still.
std::vector<CameraDef> still_cameras(const Box &all) {
  // The look-at point is the middle of the box in x and y, at 0.4 of its top height in z.
  const Vec3 centre{(all.lo.x + all.hi.x) / 2, (all.lo.y + all.hi.y) / 2, all.hi.z * 0.4f};
  // Each camera has a single key at frame 0, with roll 0.
  return {{"OVERVIEW", {{0, centre + Vec3{-220, -220, 180}, centre, 0}}},
          {"SIDE", {{0, centre + Vec3{260, 0, 40}, centre, 0}}}};
}

// When the model's camera sees none of the model at most of the flight's
// keyframes, a warning that says so; else "".
std::string blind_camera_warning(std::span<const FlightKey> keys, const std::vector<Part> &parts) {
  std::vector<Vec3> points;
  size_t faces = 0;
  for (const Part &part : parts)
    faces += part.triangles.size();
  // Up to a few thousand corners stand for the model.
  const size_t step = std::max<size_t>(1, faces / 2048);
  size_t n = 0;
  for (const Part &part : parts)
    for (const Triangle &t : part.triangles)
      if (n++ % step == 0) points.insert(points.end(), t.p.begin(), t.p.end());
  const auto blind = static_cast<size_t>(std::count_if(
      keys.begin(), keys.end(), [&](const FlightKey &k) { return !sees_any(k, points); }));
  // A camera blind at half the keys or fewer gives no warning: 5 of 10 passes, 6 of 10 warns.
  if (blind * 2 <= keys.size()) return "";
  return "the model's camera sees none of the model at " + std::to_string(blind) + " of " +
         std::to_string(keys.size()) + " keyframes";
}

} // namespace

std::variant<DataSet, std::string> make_data_set(ImportedModel model,
                                                 const ImportOptions &options) {
  DataSet out;
  ImportReport &report = out.report;
  report.warnings = model.warnings;
  report.up = model.up;
  report.up_why = model.up_why;

  // Geometry.
  report.fit = fit_for(model.parts);
  apply_fit(model.parts, report.fit);
  // One flag per material, telling clean_triangles which faces are textured, since the cut at 64
  // repeats applies to textured faces.
  std::vector<uint8_t> textured;
  for (const Material &m : model.materials)
    textured.push_back(m.texture.has_value());
  const CleanCounts counts = clean_triangles(model.parts, textured);
  report.degenerate = counts.degenerate;
  // Checked after cleaning, so a model that lost every face for lack of area is refused here.
  if (model.parts.empty()) return std::string("no triangles with an area");
  if (counts.degenerate > 0)
    report.warnings.push_back(std::to_string(counts.degenerate) + " faces without area dropped");
  if (counts.clamped > 0)
    report.warnings.push_back(std::to_string(counts.clamped) +
                              " textured faces repeat their texture more than 64 times: their "
                              "coordinates are cut there");
  report.face_budget = options.face_budget;
  // Without a budget, the limit is the largest size_t, so nothing is simplified.
  const SimplifyCounts simplify = simplify_to_budget(
      model.parts, options.face_budget.value_or(std::numeric_limits<size_t>::max()));
  report.faces_read = simplify.before;
  report.faces_simplified = simplify.after;
  if (simplify.after < simplify.before) {
    // A second cleaning, without texture flags. faces_simplified is recounted from what remains,
    // because the count that simplification returned includes faces this pass may drop.
    clean_triangles(model.parts); // what simplification left without area
    if (model.parts.empty()) return std::string("no triangles with an area after simplification");
    report.faces_simplified = 0;
    for (const Part &part : model.parts)
      report.faces_simplified += part.triangles.size();
  }
  // value_or(before) makes this false when no budget was given, so the warning appears only when a
  // budget was exceeded. `met` is false when the shapes could not be reduced enough.
  if (simplify.before > options.face_budget.value_or(simplify.before)) {
    const bool met = report.faces_simplified <= *options.face_budget;
    report.warnings.push_back("simplified from " + std::to_string(simplify.before) + " faces to " +
                              std::to_string(report.faces_simplified) +
                              (met ? " to stay within" : ", as near as its shapes allow to") +
                              " the budget of " + std::to_string(*options.face_budget) +
                              " (--faces)");
  }
  // Parts are split before the areas and meshes below are worked out, so both see the final parts.
  split_parts(model.parts);

  // Materials: slots, textures, swatches.
  const std::vector<double> area = area_per_material(model.parts, model.materials.size());
  const SlotPlan plan = plan_slots(model.materials, area);
  std::vector<RgbImage> textures;
  for (int m : plan.own)
    textures.push_back(resample_texture(*model.materials[m].texture));
  const SwatchColours swatch_colours(model.materials, plan);
  // The swatch texture counts as one kept material when any material was merged: 5 own slots and 3
  // merged materials give 6 kept and 3 merged.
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
  for (const Part &part : model.parts)
    for (const Triangle &t : part.triangles)
      if (swatch_colours.swatched(t))
        histogram.add(scaled(swatch_colours.unlit(t), light_factor(face_cross(t))), face_area(t));
  const PaletteLayout layout = build_palette(sources);
  report.palette_ramps = static_cast<int>(layout.ramps.size());
  PaletteMapper mapper(layout);
  // Maps each index of the show's palette to this layout. It is used below to remap the built-in
  // pictures and textures.
  const std::vector<uint8_t> from_show = show_to_layout(layout);
  const ShadedFaces shaded(model.parts, swatch_colours, mapper, RampWalk(layout));

  // The scene file.
  Scene scene;
  // SNOW is the first material, using the built-in snow texture. The own-slot materials follow as
  // MAT01 with TEX01.GIF, MAT02 with TEX02.GIF, and so on, with SWATCHES last when anything was
  // merged.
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
  const int swatches = static_cast<int>(shaded.cells.size());
  std::vector<Box> boxes;
  for (size_t p = 0; p < model.parts.size(); ++p) {
    const Part &part = model.parts[p];
    boxes.push_back(box_of(part.triangles));
    MeshBuilder b;
    std::map<std::string, std::vector<uint16_t>> groups;
    size_t swatched_faces = 0;
    for (const Triangle &t : part.triangles) {
      std::array<UV, 3> uv = t.uv;
      std::string group;
      if (!swatch_colours.swatched(t)) {
        group = slot_name[t.material];
      } else {
        // shaded.entry[p] was filled in this same face order, so the running count picks this
        // face's entry.
        const uint8_t entry = shaded.entry[p][swatched_faces++];
        const auto texel = swatch_texel(shaded.cell_of[entry], swatches);
        // All three corners get the same coordinates, the centre of the cell's texel, so the face
        // shows one flat colour. Texel (3, 5) gives u = 3.5 / kTextureSize and v = -5.5 /
        // kTextureSize.
        uv.fill({(texel[0] + 0.5f) / kTextureSize, -(texel[1] + 0.5f) / kTextureSize});
        group = "SWATCHES";
      }
      const uint16_t a = b.vertex(t.p[0], uv[0]), c = b.vertex(t.p[1], uv[1]),
                     d = b.vertex(t.p[2], uv[2]);
      // Face indices are grouped by material name; std::map keeps the groups sorted by name.
      groups[group].push_back(static_cast<uint16_t>(b.mesh.faces.size()));
      b.mesh.faces.push_back({a, c, d, 0x07});
    }
    for (auto &[name, faces] : groups)
      b.mesh.groups.push_back({name, std::move(faces)});
    report.faces += b.mesh.faces.size();
    report.vertices += b.mesh.vertices.size();
    scene.meshes.push_back({numbered("OBJ", p + 1), std::move(b.mesh)});
  }
  report.objects = scene.meshes.size() - 1; // the snow field is not the model's

  // The flight.
  FlightChoice flight = options.flight;
  // The request is kept because an automatic choice falls back to an orbit below, while an
  // explicit camera request only warns.
  const FlightChoice asked = options.flight;
  if (flight == FlightChoice::automatic)
    flight = model.camera ? FlightChoice::camera : FlightChoice::orbit;
  if (flight == FlightChoice::camera && !model.camera)
    return std::string("the model has no camera to follow");
  double seconds = kDefaultSeconds;
  // The camera's own duration is used when it is positive, clamped to the allowed range.
  // options.seconds overrides either choice.
  if (flight == FlightChoice::camera && model.camera->seconds > 0)
    seconds = std::clamp(model.camera->seconds, double(kMinSeconds), double(kMaxSeconds));
  if (options.seconds) seconds = *options.seconds;
  report.lastframe = last_frame_for(seconds);
  report.flight_seconds = report.lastframe / kKeyframesPerSecond;
  scene.last_frame = report.lastframe;
  Box all;
  // The bounds of all the parts, used to place the still cameras and, through `boxes`, the orbit.
  for (const Box &b : boxes)
    all.add(b.lo), all.add(b.hi);
  scene.cameras = still_cameras(all);
  std::vector<FlightKey> followed;
  if (flight == FlightChoice::camera) {
    followed = follow_camera(*model.camera, report.fit, report.lastframe);
    if (const std::string blind = blind_camera_warning(followed, model.parts); !blind.empty()) {
      if (asked == FlightChoice::automatic) {
        flight = FlightChoice::orbit;
        report.warnings.push_back(blind + ": the flight is an orbit instead");
      } else {
        report.warnings.push_back(blind);
      }
    }
  }
  if (flight == FlightChoice::camera) {
    report.flight = "camera";
    scene.cameras.push_back({"FLIGHT", std::move(followed)});
    // Only a lens more than 15 degrees from the engine's 84 draws a warning: 100 degrees warns, 99
    // does not.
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
    out.files.push_back(
        {"SWATCHES.GIF", gif_of(swatch_pixels(shaded.cells), kTextureSize, kTextureSize, layout)});
  }
  // Any file whose bytes came out empty ends the import with that file's name, so no partial data
  // set is returned.
  for (const auto &[name, bytes] : out.files)
    if (bytes.empty()) return "cannot encode " + name;
  return out;
}

} // namespace import
