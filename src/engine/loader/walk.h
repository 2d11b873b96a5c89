// The working state of one scene load, shared by the editor handlers, the
// keyframer handlers and the processing after the walk.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/loader/chunk_reader.h"
#include "engine/loader/loader.h"

// Finds nodes by name as a walk from the list head would (the newest node of
// that name), without walking the list: a file with many nodes must not take
// time growing with the square of their number.
class NodeIndex {
public:
  // Registers a node just put at the head of the list, under its name.
  void add(SceneNode *node);
  // Sets the node's name (cut to 254 characters) and files it under it.
  void rename(SceneNode *node, std::string_view name);
  SceneNode *find(std::string_view name) const;

private:
  std::unordered_map<const SceneNode *, uint64_t> age_;
  std::map<std::string, std::map<uint64_t, SceneNode *>, std::less<>> by_name_;
  uint64_t next_age_ = 0;
};

// Copies at most 254 characters of `text` into a node's name.
void set_node_name(SceneNode *node, std::string_view text);

enum class NodeKind { none, object, camera, camera_target, light, light_target };

struct WalkState {
  explicit WalkState(std::span<const uint8_t> bytes) : in(bytes) {}

  ChunkReader in;
  SceneNode *head = nullptr;            // the node made last
  Material *current_material = nullptr; // slot matcnt; none after a surplus block
  Object *object = nullptr;             // the current Object

  // Keyframer state.
  NodeKind kind = NodeKind::none;
  int32_t node_id = kNoNode;
  SceneNode *node = nullptr;
  PosKey **pos_slot = nullptr;
  RotKey **rot_slot = nullptr;
  PosKey **scale_slot = nullptr;
  RollKey **roll_slot = nullptr;

  int surplus_materials = 0;
  int surplus_cameras = 0;
  int surplus_lights = 0;

  NodeIndex names;
  // The chunks that gave each Object its last vertex and face lists, so that
  // a refusal after the walk can name them.
  std::unordered_map<const Object *, ChunkHeader> vertex_lists, face_lists;
};

// A float of the chunk being handled that must be a finite number.
inline float finite(const ChunkReader &in, float v, const char *what) {
  if (!std::isfinite(v)) refuse(in.chunk(), std::string(what) + " is not a finite number");
  return v;
}
inline float read_finite(ChunkReader &in, const char *what) { return finite(in, in.f32(), what); }

// Scene units: file lengths times 0.05 (a double constant).
inline float to_scene_units(float v) { return static_cast<float>(v * 0.05); }

// Runs the keyframer handler for `h` when there is one; false otherwise.
bool handle_keyframer_chunk(WalkState &w, const ChunkHeader &h);

// After the walk: checks every face's vertex indices and maps the vertices,
// then (after the textures) builds the faces, normals and seam corrections.
void check_and_place_meshes(WalkState &w);
void finish_meshes(SceneNode *head);
