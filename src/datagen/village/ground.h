// The snow the village stands on: flat where the village is, rolling outside
// it and rising to hills, with the street, the back lane and the frozen pond
// as parts of the ground mesh itself (their own vertices and textures), so
// nothing lies on the snow that could tie with it in depth.
#pragma once

#include <span>

#include "datagen/village/model.h"

namespace village {

// The street runs along x between these y and on out of the village as a road;
// the back lane runs parallel to it, kStreetEnd either side of x = 0.
inline constexpr double kStreetSouth = -10, kStreetNorth = 10;
inline constexpr double kLaneSouth = -50, kLaneNorth = -30;
inline constexpr double kStreetEnd = 150;

// The frozen pond: its middle and the largest radius of its wobbly rim.
inline constexpr Vec3 kPondCentre{60, 80, 0};
inline constexpr double kPondReach = 18.5;

// Strips of the ground's cells that show something trodden or frozen into the
// snow: tracks across the fields and the frozen stream. Each runs along x
// (or along y) over the 20-unit cells from `across` to `across` + 20, from
// `from` to `to`; its texture runs along it, one texture height across.
struct GroundStrip {
  bool along_x;
  double across, from, to;
  int material;
};
std::span<const GroundStrip> ground_strips();

// Whether (x, y) lies on one of the strips (where nothing should stand).
bool on_ground_strip(double x, double y);

// Height of the snow at (x, y).
double ground_height(double x, double y);

// The ground mesh, a grid of 20-unit cells.
void build_ground(Mesh &mesh);

} // namespace village
