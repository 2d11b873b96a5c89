// Writes the village model as a 3D Studio file: the editor data (materials,
// meshes in world coordinates with an identity local system, cameras, the
// light) and the keyframer data (a node per mesh, the dummy, the cameras and
// their targets with their tracks).
#include <cmath>
#include <map>
#include <string>

#include "datagen/threeds/threeds_writer.h"
#include "datagen/village/model.h"
#include "datagen/village/village.h"

namespace {

// Scene units to file units: the show scales every length by 0.05 on reading.
constexpr float kFileUnits = 20.0f;

threeds::Vec3 to_file(village::Vec3 v) {
  return {v.x * kFileUnits, v.y * kFileUnits, v.z * kFileUnits};
}

threeds::Mesh to_file_mesh(const village::Mesh &mesh, const village::Model &model) {
  threeds::Mesh out;
  for (const village::Vec3 &p : mesh.positions)
    out.vertices.push_back(to_file(p));
  for (const auto &uv : mesh.uvs)
    out.mapping.push_back({uv[0], uv[1]});
  std::map<int, std::vector<uint16_t>> by_material;
  for (size_t i = 0; i < mesh.triangles.size(); ++i) {
    const village::Triangle &t = mesh.triangles[i];
    out.faces.push_back({t.a, t.b, t.c, static_cast<uint16_t>(t.flags | 0x07)}); // all edges shown
    by_material[t.material].push_back(static_cast<uint16_t>(i));
  }
  for (auto &[material, faces] : by_material)
    out.groups.push_back({model.materials[material].name, std::move(faces)});
  return out; // the default local system: identity axes, origin 0
}

threeds::Key position_key(int frame, village::Vec3 p) {
  const threeds::Vec3 f = to_file(p);
  return {static_cast<uint32_t>(frame), {f.x, f.y, f.z}, 0, {}};
}

// Every fourth key of a flight carries a tension and an ease-from float, as
// 3D Studio writes them; the show reads and drops them.
void add_spline_floats(threeds::Key &key, size_t index) {
  if (index % 4 == 2) {
    key.spline_flags = 0x0001 | 0x0010; // tension, ease from
    key.spline = {0.0f, 0.25f};
  }
}

} // namespace

std::vector<uint8_t> make_village_scene() {
  const village::Model model = village::build_village();
  threeds::ChunkWriter w;
  threeds::begin_file(w);
  threeds::begin_editor(w);
  for (const village::MaterialDef &m : model.materials)
    threeds::write_material(w, m.name, m.mapname);
  for (const village::Mesh &mesh : model.meshes)
    threeds::write_mesh_object(w, mesh.name, to_file_mesh(mesh, model));
  for (const village::CameraDef &c : model.cameras)
    threeds::write_camera_object(w, c.name, to_file(c.position), to_file(c.target), c.bank, c.lens);
  threeds::write_light_object(w, "MOONLIGHT", to_file(model.light));
  w.end(); // editor

  threeds::begin_keyframer(w, model.first_frame, model.last_frame);
  uint16_t next_id = 0;
  std::vector<uint16_t> dummy_ids;
  for (const village::DummyDef &d : model.dummies) {
    dummy_ids.push_back(next_id);
    threeds::begin_node(w, threeds::kObjectNode, next_id++, "$$$DUMMY");
    threeds::write_instance_name(w, d.name);
    threeds::write_pivot(w, {0, 0, 0});
    threeds::Track pos;
    for (const auto &[frame, p] : d.positions)
      pos.keys.push_back(position_key(frame, p));
    threeds::write_track(w, threeds::kPositionTrack, pos);
    w.end();
  }
  for (const village::Mesh &mesh : model.meshes)
    threeds::write_static_object_node(w, next_id++, mesh.name);
  for (const village::CameraDef &c : model.cameras) {
    // Every camera has a node, so that readers place it in their scene graph;
    // one that stands still has a single key.
    std::vector<village::CameraKey> flight = c.flight;
    if (flight.empty()) flight.push_back({0, c.position, c.target, c.bank});
    // A camera and its target select the same scene node, and the target's
    // header sets that node's parent last: both name the dummy.
    const uint16_t parent = c.parent_dummy >= 0 ? dummy_ids[c.parent_dummy] : 0xffff;
    threeds::Track pos, roll, target;
    for (size_t i = 0; i < flight.size(); ++i) {
      const village::CameraKey &k = flight[i];
      pos.keys.push_back(position_key(k.frame, k.position));
      add_spline_floats(pos.keys.back(), i);
      target.keys.push_back(position_key(k.frame, k.target));
      roll.keys.push_back({static_cast<uint32_t>(k.frame), {k.roll}, 0, {}});
    }
    threeds::begin_node(w, threeds::kCameraNode, next_id++, c.name, parent);
    threeds::write_track(w, threeds::kPositionTrack, pos);
    threeds::write_track(w, threeds::kRollTrack, roll);
    w.end();
    threeds::begin_node(w, threeds::kCameraTargetNode, next_id++, c.name, parent);
    threeds::write_track(w, threeds::kPositionTrack, target);
    w.end();
  }
  threeds::begin_node(w, threeds::kLightNode, next_id++, "MOONLIGHT");
  threeds::Track light;
  light.keys.push_back(position_key(0, model.light));
  threeds::write_track(w, threeds::kPositionTrack, light);
  w.end();
  w.end(); // keyframer
  w.end(); // main
  return w.data();
}
