// The winter village: ground with relief rising to hills, a street of houses
// with lit windows, a church tower, pines, lamp posts, a fence, a well, a
// snowman and a sledge; an overview camera, an orbiting camera on a dummy and
// the flight camera that the show looks through.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <span>

#include "datagen/art/textures.h"
#include "datagen/village/builder.h"
#include "datagen/village/model.h"

namespace village {
namespace {

enum Mat : int {
  kGround,
  kBark,
  kPine,
  kPlanks,
  kStone,
  kRoof,
  kWindow,
  kSnowman,
  kLamp,
  kBrick,
  kFence,
  kCount
};

std::vector<MaterialDef> village_materials() {
  std::vector<MaterialDef> m(kCount);
  m[kGround] = {"SNOW GROUND", std::string(art::kTexSnowGround)};
  m[kBark] = {"BARK", std::string(art::kTexBark)};
  m[kPine] = {"PINE", std::string(art::kTexPine)};
  m[kPlanks] = {"PLANKS", std::string(art::kTexPlanks)};
  m[kStone] = {"STONE WALL", std::string(art::kTexStone)};
  m[kRoof] = {"ROOF SNOW", std::string(art::kTexRoofSnow)};
  m[kWindow] = {"LIT WINDOW", std::string(art::kTexWindow)};
  m[kSnowman] = {"SNOWMAN", std::string(art::kTexSnowman)};
  m[kLamp] = {"LAMP GLOW", std::string(art::kTexLampGlow)};
  m[kBrick] = {"BRICK WALL", std::string(art::kTexBrick)};
  m[kFence] = {"FENCE", std::string(art::kTexFence)};
  return m;
}

// A repeatable generator for placing things (not the show's generator).
struct Placer {
  uint32_t state = 20261212u;
  double next() { // 0..1
    state = state * 1664525u + 1013904223u;
    return (state >> 8) / 16777216.0;
  }
  double range(double lo, double hi) { return lo + (hi - lo) * next(); }
};

double smoothstep(double e0, double e1, double x) {
  const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// Height of the snow: flat where the village stands, rolling outside it and
// rising to hills at the edge of the world.
double ground_height(double x, double y) {
  const double r = std::sqrt(x * x + y * y);
  const double rise = smoothstep(65.0, 380.0, r);
  const double rolling = 1.6 * std::sin(x * 0.045 + 1.3) * std::cos(y * 0.038 - 0.4) +
                         0.9 * std::sin((x + y) * 0.081 + 0.6);
  return rise * (55.0 * rise + 4.0 * rolling) + smoothstep(75.0, 110.0, r) * 0.6 * rolling;
}

// Ground grid, 42 x 42 cells of 20 units, texture every 16 units.
void build_ground(Mesh &mesh) {
  MeshBuilder b(mesh);
  constexpr int kCells = 42;
  constexpr double kStep = 20.0, kOrigin = -420.0, kTexture = 16.0;
  uint16_t v[kCells + 1][kCells + 1];
  for (int j = 0; j <= kCells; ++j)
    for (int i = 0; i <= kCells; ++i) {
      const double x = kOrigin + i * kStep, y = kOrigin + j * kStep;
      v[j][i] = b.vertex(
          {static_cast<float>(x), static_cast<float>(y), static_cast<float>(ground_height(x, y))},
          {static_cast<float>(x / kTexture), static_cast<float>(y / kTexture)});
    }
  for (int j = 0; j < kCells; ++j)
    for (int i = 0; i < kCells; ++i) {
      // Seen from above: (i,j) -> (i+1,j) -> (i+1,j+1) runs counter-clockwise.
      b.triangle(v[j][i], v[j][i + 1], v[j + 1][i + 1], kGround);
      b.triangle(v[j][i], v[j + 1][i + 1], v[j + 1][i], kGround);
    }
}

// A point on the plane of a wall: `origin` + along * a + up * h.
Vec3 on_wall(Vec3 origin, Vec3 along, double a, double h) {
  return {static_cast<float>(origin.x + along.x * a), static_cast<float>(origin.y + along.y * a),
          static_cast<float>(origin.z + h)};
}

// One wall seen from outside, `along` pointing to the viewer's right, cut into
// cells so that windows and the door are part of the wall, not stuck on it.
void build_wall(MeshBuilder &b, Vec3 origin, Vec3 along, double length, double height,
                bool with_door, int wall_mat) {
  const int columns = std::max(1, static_cast<int>(std::lround(length / 2.5)));
  const double cw = length / columns;
  const double rows[] = {0.0, 1.6, 3.8, height};
  const int door_column = columns / 2;
  for (int c = 0; c < columns; ++c)
    for (int r = 0; r < 3; ++r) {
      const double a0 = c * cw, a1 = (c + 1) * cw, h0 = rows[r], h1 = rows[r + 1];
      int mat = wall_mat;
      if (r == 1 && c % 2 == 1) mat = kWindow;
      if (with_door && c == door_column && r < 2) mat = wall_mat == kPlanks ? kFence : kPlanks;
      const std::array<Vec3, 4> p = {on_wall(origin, along, a0, h0), on_wall(origin, along, a1, h0),
                                     on_wall(origin, along, a1, h1),
                                     on_wall(origin, along, a0, h1)};
      if (mat == kWindow) // the whole window picture fills the cell
        b.quad(p, {UV{0, 0}, UV{1, 0}, UV{1, 1}, UV{0, 1}}, mat);
      else
        b.quad(p,
               {UV{static_cast<float>(a0 / 4), static_cast<float>(h0 / 4)},
                UV{static_cast<float>(a1 / 4), static_cast<float>(h0 / 4)},
                UV{static_cast<float>(a1 / 4), static_cast<float>(h1 / 4)},
                UV{static_cast<float>(a0 / 4), static_cast<float>(h1 / 4)}},
               mat);
    }
}

// A house centred at (cx, cy) whose front (with the door) faces direction
// `facing` (0: -y, 1: +x, 2: +y, 3: -x), with a gable roof along its width.
void build_house(Mesh &mesh, double cx, double cy, int facing, double width, double depth,
                 double wall, int wall_mat) {
  MeshBuilder b(mesh);
  // Local axes: right (along the front, as seen from outside) and out (front normal).
  const Vec3 outs[4] = {{0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
  const Vec3 out = outs[facing];
  const Vec3 right = {-out.y, out.x, 0};
  const double hw = width / 2, hd = depth / 2;
  auto at = [&](double r, double o, double z) {
    return Vec3{static_cast<float>(cx + right.x * r + out.x * o),
                static_cast<float>(cy + right.y * r + out.y * o), static_cast<float>(z)};
  };
  const Vec3 back_dir = right * -1.0f;
  build_wall(b, at(-hw, hd, 0), right, width, wall, true, wall_mat);       // front
  build_wall(b, at(hw, -hd, 0), back_dir, width, wall, false, wall_mat);   // back
  build_wall(b, at(hw, hd, 0), out * -1.0f, depth, wall, false, wall_mat); // right side
  build_wall(b, at(-hw, -hd, 0), out, depth, wall, false, wall_mat);       // left side
  // Gable ends above the side walls.
  const double ridge = wall + depth * 0.45;
  const uint16_t g0 = b.vertex(at(hw, hd, wall), {0, 0});
  const uint16_t g1 = b.vertex(at(hw, -hd, wall), {static_cast<float>(depth / 4), 0});
  const uint16_t g2 = b.vertex(
      at(hw, 0, ridge), {static_cast<float>(depth / 8), static_cast<float>((ridge - wall) / 4)});
  b.triangle(g0, g1, g2, wall_mat);
  const uint16_t h0 = b.vertex(at(-hw, -hd, wall), {0, 0});
  const uint16_t h1 = b.vertex(at(-hw, hd, wall), {static_cast<float>(depth / 4), 0});
  const uint16_t h2 = b.vertex(
      at(-hw, 0, ridge), {static_cast<float>(depth / 8), static_cast<float>((ridge - wall) / 4)});
  b.triangle(h0, h1, h2, wall_mat);
  // Roof slopes with an overhang, snow on top.
  const double ow = hw + 0.6, od = hd + 0.8, drop = 0.8 * (ridge - wall) / hd;
  b.planar_quad(
      {at(-ow, od, wall - drop), at(ow, od, wall - drop), at(ow, 0, ridge), at(-ow, 0, ridge)},
      6.0f, kRoof);
  b.planar_quad(
      {at(ow, -od, wall - drop), at(-ow, -od, wall - drop), at(-ow, 0, ridge), at(ow, 0, ridge)},
      6.0f, kRoof);
  // A chimney through the back slope.
  const Vec3 c = at(hw * 0.5, -hd * 0.35, 0);
  b.box({c.x - 0.6f, c.y - 0.6f, static_cast<float>(wall)},
        {c.x + 0.6f, c.y + 0.6f, static_cast<float>(ridge + 1.2)}, 3.0f, kStone);
}

// The church: a tall tower with a spire beside a nave.
void build_church(Mesh &mesh, double cx, double cy) {
  build_house(mesh, cx + 9, cy, 0, 10, 16, 7, kStone);
  MeshBuilder b(mesh);
  const float x = static_cast<float>(cx), y = static_cast<float>(cy);
  const Vec3 lo{x - 3.5f, y - 3.5f, 0}, hi{x + 3.5f, y + 3.5f, 18};
  // The tower in three stories, so that a lit window shows on each side high up.
  b.box(lo, {hi.x, hi.y, 13}, 4.0f, kStone);
  for (int side = 0; side < 4; ++side) {
    const Vec3 outs[4] = {{0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
    const Vec3 out = outs[side], right{-out.y, out.x, 0};
    const Vec3 o = Vec3{x, y, 13} + out * 3.5f - right * 3.5f;
    build_wall(b, o, right, 7.0, 5.0, false, kStone);
  }
  b.cone({x, y, 18}, 4.4f, 0.0f, 12.0f, 8, kRoof);
}

void build_pine(Mesh &mesh, double x, double y, double scale) {
  MeshBuilder b(mesh);
  const float z = static_cast<float>(ground_height(x, y)) - 0.3f;
  const float s = static_cast<float>(scale);
  const Vec3 base{static_cast<float>(x), static_cast<float>(y), z};
  b.cylinder(base, 0.45f * s, 3.0f * s, 6, kBark);
  const float tiers[3][3] = {{4.2f, 2.0f, 5.0f}, {3.3f, 5.0f, 4.6f}, {2.3f, 8.0f, 4.2f}};
  for (const auto &t : tiers) {
    const Vec3 at{base.x, base.y, base.z + t[1] * s};
    b.cone(at, t[0] * s, 0.0f, t[2] * s, 7, kPine);
    // The underside, seen when the camera passes below a branch tier.
    b.disk(at, t[0] * s, 7, kPine, false);
  }
}

void build_snowman(Mesh &mesh, double x, double y) {
  MeshBuilder b(mesh);
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  b.sphere({fx, fy, 1.0f}, 1.25f, 7, 10, kSnowman);
  b.sphere({fx, fy, 2.75f}, 0.9f, 6, 10, kSnowman);
  b.sphere({fx, fy, 4.1f}, 0.6f, 6, 10, kSnowman);
  b.cylinder({fx, fy, 4.55f}, 0.45f, 0.7f, 8, kBark);                                  // hat
  b.box({fx - 0.08f, fy - 0.95f, 4.02f}, {fx + 0.08f, fy - 0.5f, 4.18f}, 1.0f, kLamp); // nose
}

void build_lamp_post(Mesh &mesh, double x, double y) {
  MeshBuilder b(mesh);
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  b.box({fx - 0.15f, fy - 0.15f, 0}, {fx + 0.15f, fy + 0.15f, 4.6f}, 2.0f, kBark);
  b.box({fx - 0.45f, fy - 0.45f, 4.6f}, {fx + 0.45f, fy + 0.45f, 5.5f}, 1.0f, kLamp);
  b.cone({fx, fy, 5.5f}, 0.7f, 0.0f, 0.5f, 4, kRoof);
}

// A fence of posts and two rails; the rails show from both sides.
void build_fence(Mesh &mesh, Vec3 from, Vec3 to, int sections) {
  MeshBuilder b(mesh);
  const Vec3 step = (to - from) * (1.0f / sections);
  for (int i = 0; i <= sections; ++i) {
    const Vec3 p = from + step * static_cast<float>(i);
    b.box({p.x - 0.12f, p.y - 0.12f, 0}, {p.x + 0.12f, p.y + 0.12f, 1.4f}, 1.5f, kFence);
  }
  for (float h : {0.45f, 1.0f})
    b.planar_quad({Vec3{from.x, from.y, h}, Vec3{to.x, to.y, h}, Vec3{to.x, to.y, h + 0.22f},
                   Vec3{from.x, from.y, h + 0.22f}},
                  3.0f, kFence, true);
}

void build_well(Mesh &mesh, double x, double y) {
  MeshBuilder b(mesh);
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  b.cone({fx, fy, 0}, 1.7f, 1.7f, 1.1f, 12, kStone); // open at the top
  b.disk({fx, fy, 0.7f}, 1.6f, 12, kBark, true);     // the dark inside, seen from above
  b.box({fx - 1.7f, fy - 0.12f, 1.1f}, {fx - 1.45f, fy + 0.12f, 3.2f}, 1.5f, kPlanks);
  b.box({fx + 1.45f, fy - 0.12f, 1.1f}, {fx + 1.7f, fy + 0.12f, 3.2f}, 1.5f, kPlanks);
  b.planar_quad({Vec3{fx - 2.0f, fy - 1.3f, 2.9f}, Vec3{fx + 2.0f, fy - 1.3f, 2.9f},
                 Vec3{fx + 2.0f, fy, 3.8f}, Vec3{fx - 2.0f, fy, 3.8f}},
                3.0f, kRoof, true);
  b.planar_quad({Vec3{fx + 2.0f, fy + 1.3f, 2.9f}, Vec3{fx - 2.0f, fy + 1.3f, 2.9f},
                 Vec3{fx - 2.0f, fy, 3.8f}, Vec3{fx + 2.0f, fy, 3.8f}},
                3.0f, kRoof, true);
}

void build_sledge(Mesh &mesh, double x, double y) {
  MeshBuilder b(mesh);
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  b.box({fx - 1.2f, fy - 0.5f, 0}, {fx + 1.2f, fy - 0.38f, 0.35f}, 1.0f, kBark);
  b.box({fx - 1.2f, fy + 0.38f, 0}, {fx + 1.2f, fy + 0.5f, 0.35f}, 1.0f, kBark);
  b.box({fx - 1.0f, fy - 0.55f, 0.35f}, {fx + 1.0f, fy + 0.55f, 0.5f}, 2.0f, kPlanks);
}

Mesh &add_mesh(Model &model, const char *name) {
  model.meshes.push_back(Mesh{name, {}, {}, {}});
  return model.meshes.back();
}

// The flight as a polyline; the keys are spaced evenly along it.
const Vec3 kFlightPath[] = {
    {-92, -62, 20}, {-90, -32, 13}, {-80, -3, 6},  {-45, 0, 4.5}, {-12, 0, 4.5},
    {22, 0, 4.5},   {52, 3, 5},     {78, 22, 6.5}, {84, 52, 8},   {62, 82, 10},
    {28, 98, 11},   {-14, 104, 12}, {-56, 86, 14}, {-84, 50, 16}, {-86, 8, 20},
    {-62, -34, 26}, {-22, -62, 32}, {22, -74, 38}, {58, -66, 44},
};

struct PathSampler {
  std::vector<Vec3> points;
  std::vector<double> at; // arc length at each point

  explicit PathSampler(std::span<const Vec3> p) : points(p.begin(), p.end()) {
    at.push_back(0);
    for (size_t i = 1; i < points.size(); ++i) {
      const Vec3 d = points[i] - points[i - 1];
      at.push_back(at.back() +
                   std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z));
    }
  }
  double length() const { return at.back(); }
  Vec3 sample(double s) const {
    s = std::clamp(s, 0.0, length());
    size_t i = 1;
    while (i + 1 < points.size() && at[i] < s)
      ++i;
    const double t = (s - at[i - 1]) / (at[i] - at[i - 1]);
    return points[i - 1] + (points[i] - points[i - 1]) * static_cast<float>(t);
  }
};

constexpr int kLastFrame = 900;
constexpr int kKeySpacing = 30;

std::vector<CameraKey> flight_keys(const PathSampler &path) {
  std::vector<CameraKey> keys;
  const int count = kLastFrame / kKeySpacing + 1;
  const Vec3 centre{0, 8, 3};
  for (int k = 0; k < count; ++k) {
    const double s = path.length() * k / (count - 1);
    const Vec3 pos = path.sample(s);
    Vec3 ahead = path.sample(s + 18.0);
    ahead.z -= 2.5f;
    // At the start the camera looks over the village and at the end it turns
    // back to it; outside the village it keeps half an eye on it.
    const double along = s / path.length();
    const double outside = 0.45 * smoothstep(45.0, 85.0, std::hypot(pos.x, pos.y));
    const double look_centre =
        std::max({smoothstep(0.25, 0.0, along), smoothstep(0.78, 1.0, along), outside});
    Vec3 target = ahead + (centre - ahead) * static_cast<float>(look_centre);
    // The first key looks down on the village at 45 degrees, so that the
    // backdrop of the pictures is snow and roofs, not sky: the snow that falls
    // in front of the pictures leaves its depth behind, and over an empty sky
    // its traces would pile up into white streaks. The flight then lifts its
    // eyes to the horizon.
    if (k == 0)
      target.z = pos.z - static_cast<float>(std::hypot(target.x - pos.x, target.y - pos.y));
    // Bank into the turns: the sideways change of direction.
    const Vec3 d0 = path.sample(s) - path.sample(s - 10.0),
               d1 = path.sample(s + 10.0) - path.sample(s);
    const double turn = d0.x * d1.y - d0.y * d1.x;
    const double roll = std::clamp(-turn * 0.06, -9.0, 9.0);
    keys.push_back({k * kKeySpacing,
                    {snap(pos.x), snap(pos.y), snap(pos.z)},
                    {snap(target.x), snap(target.y), snap(target.z)},
                    static_cast<float>(std::round(roll * 16) / 16)});
  }
  return keys;
}

bool near_path(const PathSampler &path, double x, double y, double clearance) {
  for (double s = 0; s <= path.length(); s += 2.0) {
    const Vec3 p = path.sample(s);
    if (std::hypot(p.x - x, p.y - y) < clearance) return true;
  }
  return false;
}

} // namespace

Model build_village() {
  Model model;
  model.materials = village_materials();
  model.first_frame = 0;
  model.last_frame = kLastFrame;
  const PathSampler path(kFlightPath);

  build_ground(add_mesh(model, "GROUND"));

  struct HouseSpot {
    double x, y;
    int facing;
    double width, depth, wall;
    int wall_mat;
  };
  const HouseSpot houses[] = {{-52, 19, 0, 12, 9, 5.5, kPlanks}, {-24, 20, 0, 10, 9, 5, kBrick},
                              {26, 21, 0, 13, 10, 6, kStone},    {-38, -21, 2, 11, 9, 5, kBrick},
                              {30, -20, 2, 12, 9, 5.5, kPlanks}, {62, -24, 2, 10, 8, 5, kStone}};
  int n = 0;
  for (const HouseSpot &h : houses) {
    char name[16];
    std::snprintf(name, sizeof name, "HOUSE%02d", ++n);
    build_house(add_mesh(model, name), h.x, h.y, h.facing, h.width, h.depth, h.wall, h.wall_mat);
  }
  build_church(add_mesh(model, "CHURCH"), -12, 62);

  // Pines around the village, never in the camera's way or inside a house.
  Placer placer;
  int trees = 0;
  for (int attempt = 0; attempt < 900 && trees < 72; ++attempt) {
    const double a = placer.range(0, 2 * std::numbers::pi);
    const double r = placer.range(36, 230);
    const double x = r * std::cos(a), y = r * std::sin(a), scale = placer.range(0.8, 1.35);
    if (near_path(path, x, y, 11.0) || (std::abs(y) < 32 && std::abs(x) < 75) ||
        std::hypot(x + 7, y - 62) < 26)
      continue;
    char name[16];
    std::snprintf(name, sizeof name, "PINE%02d", ++trees);
    build_pine(add_mesh(model, name), x, y, scale);
  }

  build_snowman(add_mesh(model, "SNOWMAN"), 7, 9);
  build_well(add_mesh(model, "WELL"), 2, -9);
  build_sledge(add_mesh(model, "SLEDGE"), 11, 6);
  int lamps = 0;
  for (double x : {-66.0, -36.0, 38.0, 68.0})
    for (double y : {-7.0, 7.0}) {
      char name[16];
      std::snprintf(name, sizeof name, "LAMP%02d", ++lamps);
      build_lamp_post(add_mesh(model, name), x + (y > 0 ? 6 : 0), y);
    }
  build_fence(add_mesh(model, "FENCE"), {-70, -34, 0}, {-20, -38, 0}, 14);

  // Cameras: slot 0 overlooks the village, slot 1 circles it on a dummy,
  // slot 2 is the flight the show looks through.
  const std::vector<CameraKey> flight = flight_keys(path);
  model.cameras.push_back({"OVERVIEW", {-150, -160, 60}, {0, 0, 0}, 0, 35, {}, -1});
  std::vector<CameraKey> orbit;
  for (int f = 0; f <= kLastFrame; f += 150)
    orbit.push_back({f, {0, -60, 22}, {0, 10, 2}, 0});
  model.cameras.push_back({"ORBITER", {0, -60, 22}, {0, 10, 2}, 0, 28, orbit, 0});
  model.cameras.push_back({"FLIGHT", flight.front().position, flight.front().target,
                           flight.front().roll, 24, flight, -1});
  DummyDef dummy{"ORBIT", {}};
  for (int f = 0; f <= kLastFrame; f += 60) {
    const double a = 2 * std::numbers::pi * f / kLastFrame;
    dummy.positions.push_back({f, {snap(40 * std::sin(a)), snap(60 - 60 * std::cos(a)), 0}});
  }
  model.dummies.push_back(dummy);

  // The church's weathervane turns in the wind: rotation keys on the tower.
  model.spins.push_back({"CHURCH", {{0, 0.0f}, {300, 0.8f}, {600, -0.5f}, {900, 0.3f}}});
  model.spins.push_back({"SLEDGE", {{0, 0.0f}, {450, 0.2f}}});
  model.light = {60, -45, 90};
  return model;
}

} // namespace village
