// Small geometry helpers that append shapes to a village mesh. Every position
// and texture coordinate is snapped to a fine grid, so the bytes written do not
// depend on the last bit of the maths library.
#pragma once

#include <array>
#include <cstdint>

#include "datagen/village/model.h"

namespace village {

using UV = std::array<float, 2>;

class MeshBuilder {
public:
  explicit MeshBuilder(Mesh &mesh) : mesh_(mesh) {}

  uint16_t vertex(Vec3 p, UV uv);
  void triangle(uint16_t a, uint16_t b, uint16_t c, int material, uint16_t flags = 0);

  // A flat quad, corners counter-clockwise seen from the side that shows.
  void quad(const std::array<Vec3, 4> &p, const std::array<UV, 4> &uv, int material,
            bool two_sided = false);
  // A quad whose texture coordinates follow its size: `texture_size` scene units
  // per texture width, both ways.
  void planar_quad(const std::array<Vec3, 4> &p, float texture_size, int material,
                   bool two_sided = false);
  // An axis-aligned box without its bottom face, textured by size.
  void box(Vec3 lo, Vec3 hi, float texture_size, int material);
  // The same box with its bottom face too: a closed solid.
  void closed_box(Vec3 lo, Vec3 hi, float texture_size, int material);
  // An upright cylinder with a top cap, wrapped once by its texture around the
  // circumference; the faces across the texture's seam carry the U-wrap flag.
  void cylinder(Vec3 base, float radius, float height, int sides, int material);
  // An upright cone (or a cone cut flat at `top_radius`), wrapped like the cylinder.
  void cone(Vec3 base, float radius, float top_radius, float height, int sides, int material);
  // A flat disk of `sides` segments, showing upward or downward.
  void disk(Vec3 centre, float radius, int sides, int material, bool facing_up);
  // A sphere of `rings` bands and `sides` segments, wrapped around once.
  void sphere(Vec3 centre, float radius, int rings, int sides, int material);

private:
  Mesh &mesh_;
};

// Snaps a length to 1/256 scene unit.
float snap(double value);

} // namespace village
