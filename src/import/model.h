// The imported model as plain records, between the reader (assimp at one
// edge) and the writer (our 3D Studio and GIF writers at the other). Every
// pass of the import takes these records and returns records: nothing here
// knows assimp. Lengths are in the model's own units until the fit pass
// turns them into scene units; world z is up (the reader turns the model's
// up axis to z).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace import {

struct Vec3 {
  float x = 0, y = 0, z = 0;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }

struct Rgb8 {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(Rgb8, Rgb8) = default;
};

// A picture of 8-bit red, green and blue, row after row, top row first.
struct RgbImage {
  int width = 0, height = 0;
  std::vector<Rgb8> pixels;
};

using UV = std::array<float, 2>; // texture widths; v grows upward in the picture

struct Triangle {
  std::array<Vec3, 3> p;  // world positions, counter-clockwise seen from the front
  std::array<UV, 3> uv{}; // texture coordinates (zero when the mesh has none)
  int material = 0;       // index into ImportedModel::materials
  // The mesh's vertex colours averaged over the face, where it has them.
  std::optional<Rgb8> colour;
};

// One mesh instance with its node transform baked in.
struct Part {
  std::string name;
  std::vector<Triangle> triangles;
};

struct Material {
  std::string name;
  Rgb8 base{200, 200, 200};        // base or diffuse colour
  std::optional<RgbImage> texture; // decoded, any size; none when colour only
};

// A camera pose of the model's own animation, in the model's world.
struct CameraSample {
  double seconds = 0;
  Vec3 position, target, up;
};

struct CameraPath {
  std::string name;
  double seconds = 0;                // length of the animation
  std::vector<CameraSample> samples; // evenly spaced from 0 to `seconds`
  float fov_degrees = 0;             // horizontal field of view of the model's camera
};

// The axis of the model's world, as assimp reads it, that points up in the
// scene, with its sign: axis 0 is x, 1 y, 2 z.
struct UpAxis {
  int axis = 1;
  int sign = 1;
  friend bool operator==(UpAxis, UpAxis) = default;
};

struct ImportedModel {
  std::vector<Part> parts;
  std::vector<Material> materials;
  std::optional<CameraPath> camera; // the first animated camera, if any
  UpAxis up;                        // turned to z already
  std::string up_why;               // "file", "format", "guess" or "option"
  std::vector<std::string> warnings;
};

} // namespace import
