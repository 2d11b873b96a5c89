// The winter village as plain geometry, before it becomes a scene file: meshes
// with per-vertex texture coordinates and material groups, the cameras with
// their flight, the light. Lengths are in scene units (the file stores them
// times 20); world z is up.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace village {

struct Vec3 {
  float x, y, z;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }

// Face flags as the scene file stores them: the texture wraps in U / in V.
inline constexpr uint16_t kFaceWrapU = 0x08;
inline constexpr uint16_t kFaceWrapV = 0x10;

struct Triangle {
  uint16_t a, b, c; // counter-clockwise seen from the side that shows
  uint16_t flags;
  int material; // index into Model::materials
};

struct Mesh {
  std::string name;
  std::vector<Vec3> positions;
  std::vector<std::array<float, 2>> uvs; // texture widths; v grows upward in the picture
  std::vector<Triangle> triangles;
};

struct MaterialDef {
  std::string name;    // at most 19 characters
  std::string mapname; // texture file, at most 19 characters
};

// One key of a camera's flight, at a keyframe.
struct CameraKey {
  int frame;
  Vec3 position;
  Vec3 target;
  float roll; // degrees
};

struct CameraDef {
  std::string name;
  Vec3 position; // where the camera stands in the editor data
  Vec3 target;
  float bank;
  float lens;
  std::vector<CameraKey> flight; // empty: the camera stands still
  int parent_dummy = -1;         // index into Model::dummies, or -1
};

// A keyframer node with no geometry that moves a child camera.
struct DummyDef {
  std::string name;
  std::vector<std::pair<int, Vec3>> positions; // (frame, position) keys
};

struct Model {
  std::vector<MaterialDef> materials;
  std::vector<Mesh> meshes;
  std::vector<CameraDef> cameras; // in slot order: the show flies slot 2
  std::vector<DummyDef> dummies;
  Vec3 light;
  int first_frame = 0;
  int last_frame = 0;
};

// The village, the same on every call.
Model build_village();

} // namespace village
