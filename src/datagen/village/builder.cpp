/*
 * Appends shapes to a Mesh held by reference. Every vertex goes through vertex(), which snaps it
 * and returns its index, and triangle() records index triples with a material and flags. Vertices
 * are never shared between calls, so each shape adds its own. Larger shapes build on smaller ones:
 * box and closed_box on planar_quad, planar_quad on quad, and cylinder on cone plus disk.
 */
#include "datagen/village/builder.h"

#include <cmath>
#include <numbers>

namespace village {

// Rounds to the nearest 1/256: 1.3 becomes round(332.8) = 333, which is 1.30078125.
float snap(double value) { return static_cast<float>(std::round(value * 256.0) / 256.0); }

namespace {

// Texture coordinates snap to the finer 1/4096 grid: 0.1 becomes 410/4096.
float snap_uv(double value) { return static_cast<float>(std::round(value * 4096.0) / 4096.0); }

double length(Vec3 v) {
  return std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
}

} // namespace

// Positions and uvs grow together, so one index addresses both. The index is the new vertex count
// minus one, narrowed to 16 bits.
uint16_t MeshBuilder::vertex(Vec3 p, UV uv) {
  mesh_.positions.push_back({snap(p.x), snap(p.y), snap(p.z)});
  mesh_.uvs.push_back({snap_uv(uv[0]), snap_uv(uv[1])});
  return static_cast<uint16_t>(mesh_.positions.size() - 1);
}

void MeshBuilder::triangle(uint16_t a, uint16_t b, uint16_t c, int material, uint16_t flags) {
  mesh_.triangles.push_back({a, b, c, flags, material});
}

// Splits along the diagonal 0-2. The two-sided copies reverse each triangle's winding, so the back
// face shows too.
void MeshBuilder::quad(const std::array<Vec3, 4> &p, const std::array<UV, 4> &uv, int material,
                       bool two_sided) {
  uint16_t v[4];
  for (int i = 0; i < 4; ++i)
    v[i] = vertex(p[i], uv[i]);
  triangle(v[0], v[1], v[2], material);
  triangle(v[0], v[2], v[3], material);
  if (two_sided) {
    triangle(v[0], v[2], v[1], material);
    triangle(v[0], v[3], v[2], material);
  }
}

// u runs along p0→p1 and v along p0→p3, in texture widths. A 6 by 3 quad with texture_size 2 gets
// corner UVs up to (3, 1.5), so the texture repeats three times across.
void MeshBuilder::planar_quad(const std::array<Vec3, 4> &p, float texture_size, int material,
                              bool two_sided) {
  const double w = length(p[1] - p[0]) / texture_size;
  const double h = length(p[3] - p[0]) / texture_size;
  quad(p,
       {UV{0, 0}, UV{static_cast<float>(w), 0}, UV{static_cast<float>(w), static_cast<float>(h)},
        UV{0, static_cast<float>(h)}},
       material, two_sided);
}

void MeshBuilder::box(Vec3 lo, Vec3 hi, float texture_size, int material) {
  // c[0..3] circle the bottom counter-clockwise seen from above, and c[4..7] repeat that ring at
  // hi.z.
  const Vec3 c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z},
                     {lo.x, hi.y, lo.z}, {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z},
                     {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
  planar_quad({c[0], c[1], c[5], c[4]}, texture_size, material); // -y side
  planar_quad({c[1], c[2], c[6], c[5]}, texture_size, material); // +x side
  planar_quad({c[2], c[3], c[7], c[6]}, texture_size, material); // +y side
  planar_quad({c[3], c[0], c[4], c[7]}, texture_size, material); // -x side
  planar_quad({c[4], c[5], c[6], c[7]}, texture_size, material); // top
}

void MeshBuilder::closed_box(Vec3 lo, Vec3 hi, float texture_size, int material) {
  box(lo, hi, texture_size, material);
  // Corners run in the reverse order of the top face, so this face shows downward.
  planar_quad({Vec3{lo.x, hi.y, lo.z}, Vec3{hi.x, hi.y, lo.z}, Vec3{hi.x, lo.y, lo.z},
               Vec3{lo.x, lo.y, lo.z}},
              texture_size, material); // bottom, seen from below
}

void MeshBuilder::cylinder(Vec3 base, float radius, float height, int sides, int material) {
  // A cone with equal radii gives the straight wall.
  cone(base, radius, radius, height, sides, material);
  disk({base.x, base.y, base.z + height}, radius, sides, material, true);
}

void MeshBuilder::disk(Vec3 centre, float radius, int sides, int material, bool facing_up) {
  const uint16_t middle = vertex(centre, {0.5f, 0.5f});
  // The ring holds 64 entries, so sides may not exceed 64. The UVs map the circle onto the unit
  // square around (0.5, 0.5).
  uint16_t ring[64];
  for (int i = 0; i < sides; ++i) {
    const double a = 2.0 * std::numbers::pi * i / sides;
    ring[i] = vertex(
        {static_cast<float>(centre.x + radius * std::cos(a)),
         static_cast<float>(centre.y + radius * std::sin(a)), centre.z},
        {static_cast<float>(0.5 + 0.5 * std::cos(a)), static_cast<float>(0.5 + 0.5 * std::sin(a))});
  }
  for (int i = 0; i < sides; ++i) {
    // Wrapping j closes the last segment back onto ring[0].
    const int j = (i + 1) % sides;
    // Around the middle counter-clockwise seen from above shows upward.
    if (facing_up)
      triangle(middle, ring[i], ring[j], material);
    else
      triangle(middle, ring[j], ring[i], material);
  }
}

void MeshBuilder::cone(Vec3 base, float radius, float top_radius, float height, int sides,
                       int material) {
  // One ring of vertices at the bottom and one at the top; the last segment
  // reuses the first column, whose u is 0, so it crosses the texture's seam.
  uint16_t bottom[64], top[64];
  for (int i = 0; i < sides; ++i) {
    const double a = 2.0 * std::numbers::pi * i / sides;
    const double ca = std::cos(a), sa = std::sin(a);
    // With 8 sides the last column has u = 0.875, and its segment runs back to u = 0. Every side
    // triangle carries kFaceWrapU.
    const float u = static_cast<float>(double(i) / sides);
    bottom[i] = vertex({static_cast<float>(base.x + radius * ca),
                        static_cast<float>(base.y + radius * sa), base.z},
                       {u, 0});
    top[i] = vertex({static_cast<float>(base.x + top_radius * ca),
                     static_cast<float>(base.y + top_radius * sa), base.z + height},
                    {u, 1});
  }
  for (int i = 0; i < sides; ++i) {
    const int j = (i + 1) % sides;
    triangle(bottom[i], bottom[j], top[j], material, kFaceWrapU);
    // With top_radius 0 the top ring collapses to one point, and this triangle would have no area.
    if (top_radius > 0.0f) triangle(bottom[i], top[j], top[i], material, kFaceWrapU);
  }
}

void MeshBuilder::sphere(Vec3 centre, float radius, int rings, int sides, int material) {
  // The grid bounds rings to 16 and sides to 32. The first and last rows each put all `sides`
  // vertices on a pole.
  uint16_t grid[17][33];
  for (int r = 0; r <= rings; ++r) {
    // polar runs from 0 at +z to pi at -z, so v falls from 1 at the top pole to 0 at the bottom.
    const double polar = std::numbers::pi * r / rings;
    for (int s = 0; s < sides; ++s) {
      const double a = 2.0 * std::numbers::pi * s / sides;
      const Vec3 p{static_cast<float>(centre.x + radius * std::sin(polar) * std::cos(a)),
                   static_cast<float>(centre.y + radius * std::sin(polar) * std::sin(a)),
                   static_cast<float>(centre.z + radius * std::cos(polar))};
      grid[r][s] = vertex(
          p, {static_cast<float>(double(s) / sides), static_cast<float>(1.0 - double(r) / rings)});
    }
  }
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < sides; ++s) {
      const int t = (s + 1) % sides;
      // Rows run from the top pole down; seen from outside these turn
      // counter-clockwise.
      if (r > 0) triangle(grid[r][s], grid[r + 1][s], grid[r][t], material, kFaceWrapU);
      if (r < rings - 1) triangle(grid[r][t], grid[r + 1][s], grid[r + 1][t], material, kFaceWrapU);
    }
}

} // namespace village
