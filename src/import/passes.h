// The geometry passes of the import, each over plain records: fit the model
// into the engine's depth range, drop faces that cannot be drawn, keep texture
// coordinates small, and split meshes at the loader's limits.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "import/model.h"

namespace import {

// The model's largest extent in scene units after the fit: far clip 768
// units, haze that hides what lies beyond about 480.
inline constexpr float kModelSize = 200.0f;
// The loader keeps 16-bit vertex and face counts.
inline constexpr size_t kMaxMeshItems = 65535;
// Texture coordinates stay within this many texture widths of 0 after the
// shift by whole repeats (the filler's 16.16 texel coordinates need small ones).
inline constexpr float kMaxRepeats = 64.0f;

// "x", "y", "z", "-x", "-y" or "-z", and back; nullopt for anything else.
std::string up_name(UpAxis up);
std::optional<UpAxis> parse_up(std::string_view name);

// The turn that takes `up` to +z and keeps the handedness, so faces stay
// counter-clockwise seen from the front: y up gives (x, -z, y), z up leaves
// the position as it is.
Vec3 turn_up(Vec3 p, UpAxis up);
// The turn as text, "(x, -z, y)" for y up.
std::string turn_formula(UpAxis up);
void turn_parts(std::vector<Part> &parts, UpAxis up);

// For formats without an up convention: the one of y and z along which the
// flat area at the model's lowest level most exceeds the flat area at its
// highest (a ground plate, a floor, the soles of feet); `otherwise` when
// neither does by a thousandth of the model's area.
UpAxis up_from_geometry(std::span<const Part> parts, UpAxis otherwise = {1, 1});

// scene position = turned model position x scale + offset
struct Fit {
  float scale = 1;
  Vec3 offset;
};

struct Box {
  Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
  bool empty() const { return lo.x > hi.x; }
  void add(Vec3 p);
};

Box box_of(std::span<const Triangle> triangles);

// (p1 - p0) x (p2 - p0): the face's front normal, as long as twice its area.
Vec3 face_cross(const Triangle &t);
double face_area(const Triangle &t);

// Largest extent kModelSize, centred on x = y = 0, standing on z = 0.
Fit fit_for(std::span<const Part> parts);
void apply_fit(std::vector<Part> &parts, Fit fit);

struct CleanCounts {
  size_t degenerate = 0; // faces dropped: no area, or a position that is not a number
  size_t clamped = 0;    // faces of textured materials whose coordinates were cut
};

// Drops faces without area (in scene units) and shifts each face's texture
// coordinates by whole repeats so that the smallest is in [0, 1); a face that
// still spreads past kMaxRepeats is cut there. Parts left without faces go.
// Cut faces are counted when their material is marked in `textured` (by
// material index; every material when it is empty): the others show no
// texture, so their cut changes nothing.
CleanCounts clean_triangles(std::vector<Part> &parts, std::span<const uint8_t> textured = {});

// Splits parts so that none holds more than `max_faces` faces, which also
// bounds its vertices (three per face at most).
void split_parts(std::vector<Part> &parts, size_t max_faces = kMaxMeshItems / 3);

} // namespace import
