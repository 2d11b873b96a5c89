#include "datagen/village/things.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "datagen/art/textures.h"
#include "datagen/village/builder.h"
#include "datagen/village/ground.h"

namespace village {

std::vector<MaterialDef> village_materials() {
  std::vector<MaterialDef> m(kMatCount);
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
  m[kStreet] = {"TRODDEN SNOW", std::string(art::kTexStreet)};
  m[kIce] = {"POND ICE", std::string(art::kTexIce)};
  m[kLane] = {"LANE SNOW", std::string(art::kTexLane)};
  m[kTracks] = {"TRACKS", std::string(art::kTexTracks)};
  m[kStream] = {"STREAM ICE", std::string(art::kTexStream)};
  return m;
}

namespace {

float f(double v) { return static_cast<float>(v); }

// The middle of the lamp glow picture: the same bright core on every face
// that maps it, whatever the angle it is seen from.
constexpr float kGlowLo = 0.38f, kGlowHi = 0.62f;

void glow_quad(MeshBuilder &b, const std::array<Vec3, 4> &p) {
  b.quad(p,
         {UV{kGlowLo, kGlowLo}, UV{kGlowHi, kGlowLo}, UV{kGlowHi, kGlowHi}, UV{kGlowLo, kGlowHi}},
         kLamp);
}

// A point on the plane of a wall: `origin` + along * a + up * h.
Vec3 on_wall(Vec3 origin, Vec3 along, double a, double h) {
  return {f(origin.x + along.x * a), f(origin.y + along.y * a), f(origin.z + h)};
}

// How a wall is cut into rows: the heights of the cuts, the row that holds a
// window in every other column (-1: none) and how many rows the door takes.
struct WallRows {
  std::vector<double> heights;
  int window_row;
  int door_rows;
};

// A house: below the windows, the windows, above them. A shed: a door row and
// one above it, no windows.
WallRows wall_rows(double height, bool windows) {
  if (windows) return {{0.0, 1.6, 3.8, height}, 1, 2};
  return {{0.0, std::min(2.2, height - 0.4), height}, -1, 1};
}

int wall_columns(double length) { return std::max(1, static_cast<int>(std::lround(length / 2.5))); }

// One wall seen from outside, `along` pointing to the viewer's right, cut into
// cells so that windows and the door are part of the wall, not stuck on it.
void build_wall(MeshBuilder &b, Vec3 origin, Vec3 along, double length, const WallRows &rows,
                bool with_door, int wall_mat) {
  const int columns = wall_columns(length);
  const double cw = length / columns;
  const int door_column = columns / 2;
  for (int c = 0; c < columns; ++c)
    for (int r = 0; r + 1 < static_cast<int>(rows.heights.size()); ++r) {
      const double a0 = c * cw, a1 = (c + 1) * cw, h0 = rows.heights[r], h1 = rows.heights[r + 1];
      int mat = wall_mat;
      if (r == rows.window_row && c % 2 == 1) mat = kWindow;
      if (with_door && c == door_column && r < rows.door_rows)
        mat = wall_mat == kPlanks ? kFence : kPlanks;
      const std::array<Vec3, 4> p = {on_wall(origin, along, a0, h0), on_wall(origin, along, a1, h0),
                                     on_wall(origin, along, a1, h1),
                                     on_wall(origin, along, a0, h1)};
      if (mat == kWindow) // the whole window picture fills the cell
        b.quad(p, {UV{0, 0}, UV{1, 0}, UV{1, 1}, UV{0, 1}}, mat);
      else
        b.quad(p,
               {UV{f(a0 / 4), f(h0 / 4)}, UV{f(a1 / 4), f(h0 / 4)}, UV{f(a1 / 4), f(h1 / 4)},
                UV{f(a0 / 4), f(h1 / 4)}},
               mat);
    }
}

// A building's own axes: `right` along its front as seen from outside, `out`
// the front's normal.
struct Frame {
  double cx, cy;
  Vec3 right, out;
  Vec3 at(double r, double o, double z) const {
    return {f(cx + right.x * r + out.x * o), f(cy + right.y * r + out.y * o), f(z)};
  }
};

Frame frame_of(double cx, double cy, Facing facing) {
  static constexpr Vec3 kOuts[4] = {{0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
  const Vec3 out = kOuts[static_cast<int>(facing)];
  return {cx, cy, {-out.y, out.x, 0}, out};
}

// Four walls around a rectangle, closed by a top and a bottom that run
// through every corner of the wall cells, so each edge joins two faces.
void build_walls(MeshBuilder &b, const Frame &fr, double width, double depth, const WallRows &rows,
                 bool door, int wall_mat) {
  const double height = rows.heights.back();
  const double hw = width / 2, hd = depth / 2;
  struct Side {
    Vec3 origin, along;
    double length;
    bool door;
  };
  const Side sides[4] = {{fr.at(-hw, hd, 0), fr.right, width, door},
                         {fr.at(hw, hd, 0), fr.out * -1.0f, depth, false},
                         {fr.at(hw, -hd, 0), fr.right * -1.0f, width, false},
                         {fr.at(-hw, -hd, 0), fr.out, depth, false}};
  // The corners of the cells along the foot of the walls, counter-clockwise
  // seen from above.
  std::vector<std::array<float, 2>> ring;
  for (const Side &s : sides) {
    build_wall(b, s.origin, s.along, s.length, rows, s.door, wall_mat);
    const int columns = wall_columns(s.length);
    const double cw = s.length / columns;
    for (int c = 0; c < columns; ++c) {
      const Vec3 p = on_wall(s.origin, s.along, c * cw, 0);
      ring.push_back({p.x, p.y});
    }
  }
  const Vec3 middle = fr.at(0, 0, 0);
  for (const bool top : {true, false}) {
    const float z = top ? f(height) : 0.0f;
    const uint16_t centre = b.vertex({middle.x, middle.y, z}, {0, 0});
    std::vector<uint16_t> v;
    for (const auto &p : ring)
      v.push_back(b.vertex({p[0], p[1], z}, {f((p[0] - middle.x) / 4), f((p[1] - middle.y) / 4)}));
    for (size_t i = 0; i < v.size(); ++i) {
      const uint16_t a = v[i], c = v[(i + 1) % v.size()];
      if (top)
        b.triangle(centre, a, c, wall_mat);
      else
        b.triangle(centre, c, a, kPlanks);
    }
  }
}

// A gable roof along the building's width, a closed prism: two snowy slopes,
// the eaves' underside and the two gable ends, reaching `overhang` past the
// side walls and `eave` past the front and back.
void build_roof(MeshBuilder &b, const Frame &fr, double width, double depth, double wall,
                double ridge, int gable_mat) {
  const double hw = width / 2, hd = depth / 2;
  const double ow = hw + 0.5, od = hd + 0.8, eaves = wall - 0.8 * (ridge - wall) / hd;
  const Vec3 a = fr.at(-ow, od, eaves), bb = fr.at(ow, od, eaves), c = fr.at(ow, 0, ridge),
             d = fr.at(-ow, 0, ridge), e = fr.at(ow, -od, eaves), g = fr.at(-ow, -od, eaves);
  b.planar_quad({a, bb, c, d}, 6.0f, kRoof);
  b.planar_quad({e, g, d, c}, 6.0f, kRoof);
  b.planar_quad({a, g, e, bb}, 4.0f, kPlanks); // the underside, seen from below the eaves
  const float gu = f(2 * od / 4), gv = f((ridge - eaves) / 4);
  const uint16_t r0 = b.vertex(bb, {0, 0}), r1 = b.vertex(e, {gu, 0}),
                 r2 = b.vertex(c, {gu / 2, gv});
  b.triangle(r0, r1, r2, gable_mat);
  const uint16_t l0 = b.vertex(g, {0, 0}), l1 = b.vertex(a, {gu, 0}),
                 l2 = b.vertex(d, {gu / 2, gv});
  b.triangle(l0, l1, l2, gable_mat);
}

} // namespace

void build_house(Mesh &mesh, const HouseSpec &h) {
  MeshBuilder b(mesh);
  const Frame fr = frame_of(h.x, h.y, h.facing);
  build_walls(b, fr, h.width, h.depth, wall_rows(h.wall, h.windows), true, h.wall_mat);
  const double ridge = h.wall + h.depth * 0.45;
  build_roof(b, fr, h.width, h.depth, h.wall, ridge, h.wall_mat == kStone ? kStone : kPlanks);
  if (!h.windows) return; // sheds have no chimney
  // A chimney through the back slope.
  const Vec3 c = fr.at(h.width * 0.25, -h.depth * 0.18, 0);
  b.closed_box({c.x - 0.6f, c.y - 0.6f, f(h.wall)}, {c.x + 0.6f, c.y + 0.6f, f(ridge + 1.0)}, 3.0f,
               kStone);
}

void build_church(Mesh &mesh, double x, double y) {
  build_house(mesh, {x + 8.75, y, Facing::south, 10, 16, 7, kStone});
  MeshBuilder b(mesh);
  const float fx = f(x), fy = f(y);
  // The tower: closed stone walls with a lit window high up on each side.
  build_walls(b, frame_of(x, y, Facing::south), 7.0, 7.0, {{0.0, 2.6, 13.4, 16.0, 18.0}, 2, 0},
              false, kStone);
  // The spire, wide enough to cover the tower's corners, closed underneath.
  b.cone({fx, fy, 18}, 5.0f, 0.0f, 12.0f, 8, kRoof);
  b.disk({fx, fy, 18}, 5.0f, 8, kStone, false);
}

void build_pine(Mesh &mesh, double x, double y, double scale, bool cheap) {
  MeshBuilder b(mesh);
  const float z = f(ground_height(x, y)) - 0.3f;
  const float s = f(scale);
  const Vec3 base{f(x), f(y), z};
  if (cheap) {
    b.cone(base, 0.45f * s, 0.3f * s, 3.0f * s, 4, kBark);
    const float tiers[2][3] = {{4.2f, 2.0f, 6.2f}, {2.9f, 5.6f, 6.6f}};
    for (const auto &t : tiers) {
      const Vec3 at{base.x, base.y, base.z + t[1] * s};
      b.cone(at, t[0] * s, 0.0f, t[2] * s, 6, kPine);
      b.disk(at, t[0] * s, 6, kPine, false);
    }
    return;
  }
  b.cylinder(base, 0.45f * s, 3.0f * s, 6, kBark);
  const float tiers[3][3] = {{4.2f, 2.0f, 5.0f}, {3.3f, 5.0f, 4.6f}, {2.3f, 8.0f, 4.2f}};
  for (const auto &t : tiers) {
    const Vec3 at{base.x, base.y, base.z + t[1] * s};
    b.cone(at, t[0] * s, 0.0f, t[2] * s, 7, kPine);
    // The underside, seen when the camera passes below a branch tier.
    b.disk(at, t[0] * s, 7, kPine, false);
  }
}

namespace {

// A small closed double pyramid mapped on the glow's bright middle: a light.
void glow_bead(MeshBuilder &b, Vec3 c, float radius, float height) {
  const UV mid{0.5f, 0.5f};
  const uint16_t top = b.vertex({c.x, c.y, c.z + height}, mid);
  const uint16_t bottom = b.vertex({c.x, c.y, c.z - height}, mid);
  uint16_t ring[4];
  for (int i = 0; i < 4; ++i) {
    const double a = std::numbers::pi / 2 * i + 0.4;
    ring[i] = b.vertex({f(c.x + radius * std::cos(a)), f(c.y + radius * std::sin(a)), c.z}, mid);
  }
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    b.triangle(top, ring[i], ring[j], kLamp);
    b.triangle(bottom, ring[j], ring[i], kLamp);
  }
}

} // namespace

void build_decorated_tree(Mesh &mesh, double x, double y, double scale) {
  build_pine(mesh, x, y, scale, false);
  MeshBuilder b(mesh);
  const float s = f(scale);
  // Lights on the branch tiers' surfaces, a little outside them, spread round
  // the tree by the golden angle.
  const float tiers[3][3] = {{4.2f, 2.0f, 5.0f}, {3.3f, 5.0f, 4.6f}, {2.3f, 8.0f, 4.2f}};
  for (int i = 0; i < 18; ++i) {
    const auto &t = tiers[i % 3];
    const double up = 0.25 + 0.12 * ((i / 3) % 4); // share of the tier's height
    const double radius = t[0] * s * (1.0 - up) + 0.25;
    const double a = i * 2.39996;
    const Vec3 p{f(x + radius * std::cos(a)), f(y + radius * std::sin(a)),
                 f((t[1] + up * t[2]) * s - 0.3)};
    glow_bead(b, p, 0.28f, 0.32f);
  }
  glow_bead(b, {f(x), f(y), f(12.2 * scale)}, 0.7f, 1.0f); // the star
}

void build_lamp_post(Mesh &mesh, double x, double y) {
  MeshBuilder b(mesh);
  const float fx = f(x), fy = f(y);
  b.box({fx - 0.15f, fy - 0.15f, 0}, {fx + 0.15f, fy + 0.15f, 4.6f}, 2.0f, kBark);
  // The lantern: every side and its bottom show the glow's bright middle.
  const float lo = 4.6f, hi = 5.5f, r = 0.45f;
  const Vec3 c[8] = {{fx - r, fy - r, lo}, {fx + r, fy - r, lo}, {fx + r, fy + r, lo},
                     {fx - r, fy + r, lo}, {fx - r, fy - r, hi}, {fx + r, fy - r, hi},
                     {fx + r, fy + r, hi}, {fx - r, fy + r, hi}};
  glow_quad(b, {c[0], c[1], c[5], c[4]});
  glow_quad(b, {c[1], c[2], c[6], c[5]});
  glow_quad(b, {c[2], c[3], c[7], c[6]});
  glow_quad(b, {c[3], c[0], c[4], c[7]});
  glow_quad(b, {c[3], c[2], c[1], c[0]});
  b.cone({fx, fy, hi}, 0.8f, 0.0f, 0.55f, 6, kRoof);
  b.disk({fx, fy, hi}, 0.8f, 6, kBark, false);
}

void build_fence(Mesh &mesh, Vec3 from, Vec3 to) {
  MeshBuilder b(mesh);
  const Vec3 d = to - from;
  const double length = std::sqrt(double(d.x) * d.x + double(d.y) * d.y);
  const int sections = std::max(1, static_cast<int>(std::lround(length / 2.4)));
  const Vec3 step = d * (1.0f / sections);
  for (int i = 0; i <= sections; ++i) {
    const Vec3 p = from + step * static_cast<float>(i);
    b.box({p.x - 0.16f, p.y - 0.16f, 0}, {p.x + 0.16f, p.y + 0.16f, 1.5f}, 1.5f, kFence);
  }
  // Rails of planks with the grain along them, inside one board of the
  // texture, so that from afar they read as solid bars, not dotted lines.
  const float u = static_cast<float>(length / 4);
  for (float h : {0.4f, 0.95f})
    b.quad({Vec3{from.x, from.y, h}, Vec3{to.x, to.y, h}, Vec3{to.x, to.y, h + 0.36f},
            Vec3{from.x, from.y, h + 0.36f}},
           {UV{0, 0.03f}, UV{u, 0.03f}, UV{u, 0.09f}, UV{0, 0.09f}}, kPlanks, true);
}

void build_well(Mesh &mesh, double x, double y) {
  MeshBuilder b(mesh);
  const float fx = f(x), fy = f(y);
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

void build_snowman(Mesh &mesh, double x, double y) {
  MeshBuilder b(mesh);
  const float fx = f(x), fy = f(y);
  b.sphere({fx, fy, 1.0f}, 1.25f, 7, 10, kSnowman);
  b.sphere({fx, fy, 2.75f}, 0.9f, 6, 10, kSnowman);
  b.sphere({fx, fy, 4.1f}, 0.6f, 6, 10, kSnowman);
  b.cylinder({fx, fy, 4.55f}, 0.45f, 0.7f, 8, kBark);                                  // hat
  b.box({fx - 0.08f, fy - 0.95f, 4.02f}, {fx + 0.08f, fy - 0.5f, 4.18f}, 1.0f, kLamp); // nose
}

void build_sledge(Mesh &mesh, double x, double y, bool along_y) {
  MeshBuilder b(mesh);
  // Local coordinates: a along the sledge (front at +a), c across it.
  auto p = [&](double a, double c, double z) {
    return along_y ? Vec3{f(x - c), f(y + a), f(z)} : Vec3{f(x + a), f(y + c), f(z)};
  };
  auto box = [&](double a0, double c0, double z0, double a1, double c1, double z1, float tex,
                 int mat) {
    const Vec3 u = p(a0, c0, z0), v = p(a1, c1, z1);
    b.box({std::min(u.x, v.x), std::min(u.y, v.y), u.z},
          {std::max(u.x, v.x), std::max(u.y, v.y), v.z}, tex, mat);
  };
  for (double c : {-0.5, 0.5}) {
    box(-1.3, c - 0.07, 0, 1.1, c + 0.07, 0.12, 1.0f, kBark);   // runner
    box(1.1, c - 0.07, 0.05, 1.3, c + 0.07, 0.75, 1.0f, kBark); // its front curl
    for (double a : {-0.9, 0.0, 0.8})
      box(a - 0.06, c - 0.06, 0.12, a + 0.06, c + 0.06, 0.5, 1.0f, kBark); // struts
  }
  box(-1.1, -0.62, 0.5, 1.0, 0.62, 0.64, 1.5f, kPlanks);    // the seat
  box(1.18, -0.57, 0.62, 1.3, 0.57, 0.75, 1.0f, kBark);     // the bar between the curls
  box(-1.15, -0.62, 0.64, -1.03, 0.62, 1.0, 1.5f, kPlanks); // a backrest
}

void build_woodpile(Mesh &mesh, double x, double y) {
  MeshBuilder b(mesh);
  const float fx = f(x), fy = f(y), ground = f(ground_height(x, y));
  // Three courses of logs, each a little shorter, under a cap of snow.
  for (int course = 0; course < 3; ++course) {
    const float in = 0.25f * course, z0 = ground + 0.45f * course;
    b.box({fx - 1.6f + in, fy - 0.55f + in * 0.4f, z0},
          {fx + 1.6f - in, fy + 0.55f - in * 0.4f, z0 + 0.45f}, 1.2f, kBark);
  }
  b.box({fx - 1.15f, fy - 0.3f, ground + 1.35f}, {fx + 1.15f, fy + 0.3f, ground + 1.5f}, 2.0f,
        kRoof);
}

void build_reeds(Mesh &mesh, double x, double y, int seed) {
  MeshBuilder b(mesh);
  for (int i = 0; i < 5; ++i) {
    const double a = seed * 1.7 + i * 2.4, r = 0.35 + 0.25 * ((i + seed) % 3);
    const double h = 1.4 + 0.3 * ((i * 7 + seed) % 4);
    b.cone({f(x + r * std::cos(a)), f(y + r * std::sin(a)), -0.1f}, 0.12f, 0.0f, f(h), 3, kBark);
  }
}

namespace {

Vec3 on_ground(double x, double y, double up = 0) {
  return {f(x), f(y), f(ground_height(x, y) + up)};
}

// Points every `step` (about) from `from` to `to`, both ends included.
std::vector<std::array<double, 2>> stations(Vec3 from, Vec3 to, double step) {
  const double dx = to.x - from.x, dy = to.y - from.y;
  const int n = std::max(1, static_cast<int>(std::lround(std::sqrt(dx * dx + dy * dy) / step)));
  std::vector<std::array<double, 2>> out;
  for (int i = 0; i <= n; ++i)
    out.push_back({from.x + dx * i / n, from.y + dy * i / n});
  return out;
}

} // namespace

void build_field_fence(Mesh &mesh, Vec3 from, Vec3 to) {
  MeshBuilder b(mesh);
  // Posts every 4 units; rails and the drift run from every other post to
  // the next but one, which keeps the faces few for a long line.
  const auto at = stations(from, to, 4.0);
  const double dx = to.x - from.x, dy = to.y - from.y, len = std::sqrt(dx * dx + dy * dy);
  const double sx = dy / len, sy = -dx / len; // the drift's side
  for (size_t i = 0; i < at.size(); ++i) {
    const auto [x, y] = at[i];
    b.cone(on_ground(x, y, -0.2), 0.17f, 0.14f, 1.75f, 3, kFence);
    if (i % 2 == 1 && i + 1 < at.size()) continue;
    if (i == 0) continue;
    const auto [px, py] = at[i - (i % 2 == 0 ? 2 : 1)];
    const double span = std::sqrt((x - px) * (x - px) + (y - py) * (y - py)) / 4;
    for (double h : {0.45, 1.0}) {
      const Vec3 a = on_ground(px, py, h), c = on_ground(x, y, h);
      b.quad({a, c, Vec3{c.x, c.y, c.z + 0.3f}, Vec3{a.x, a.y, a.z + 0.3f}},
             {UV{0, 0.03f}, UV{f(span), 0.03f}, UV{f(span), 0.09f}, UV{0, 0.09f}}, kPlanks, true);
    }
    // The drift: snow banked up to the lower rail, thinning out away from it.
    const Vec3 a = on_ground(px, py, 0.55), c = on_ground(x, y, 0.55);
    const Vec3 far_c = on_ground(x + 1.6 * sx, y + 1.6 * sy, -0.05),
               far_a = on_ground(px + 1.6 * sx, py + 1.6 * sy, -0.05);
    b.planar_quad({far_a, far_c, c, a}, 4.0f, kRoof);
  }
}

void build_hedge(Mesh &mesh, Vec3 from, Vec3 to, double height) {
  MeshBuilder b(mesh);
  const auto at = stations(from, to, 6.0);
  const double dx = to.x - from.x, dy = to.y - from.y, len = std::sqrt(dx * dx + dy * dy);
  const double hx = dy / len * 0.7, hy = -dx / len * 0.7; // half the hedge's thickness
  auto corner = [&](size_t i, double side, double up) {
    return on_ground(at[i][0] + side * hx, at[i][1] + side * hy, up);
  };
  for (size_t i = 1; i < at.size(); ++i) {
    // Each stretch a little higher or lower, so the top line is not ruled.
    const double h0 = height * (0.9 + 0.2 * ((i * 5) % 3) / 2.0);
    const double h1 = height * (0.9 + 0.2 * (((i + 1) * 5) % 3) / 2.0);
    b.planar_quad(
        {corner(i - 1, 1, -0.2), corner(i, 1, -0.2), corner(i, 1, h1), corner(i - 1, 1, h0)}, 3.0f,
        kPine);
    b.planar_quad(
        {corner(i, -1, -0.2), corner(i - 1, -1, -0.2), corner(i - 1, -1, h0), corner(i, -1, h1)},
        3.0f, kPine);
    b.planar_quad({corner(i - 1, 1, h0), corner(i, 1, h1), corner(i, -1, h1 + 0.15),
                   corner(i - 1, -1, h0 + 0.15)},
                  4.0f, kRoof);
  }
  const size_t last = at.size() - 1;
  const double h_last = height * (0.9 + 0.2 * (((last + 1) * 5) % 3) / 2.0);
  b.planar_quad({corner(0, -1, -0.2), corner(0, 1, -0.2), corner(0, 1, height * 0.9),
                 corner(0, -1, height * 0.9 + 0.15)},
                2.0f, kPine);
  b.planar_quad({corner(last, 1, -0.2), corner(last, -1, -0.2), corner(last, -1, h_last + 0.15),
                 corner(last, 1, h_last)},
                2.0f, kPine);
}

void build_telegraph_pole(Mesh &mesh, double x, double y, bool road_along_x) {
  MeshBuilder b(mesh);
  const Vec3 base = on_ground(x, y, -0.3);
  b.cone(base, 0.17f, 0.13f, 7.6f, 4, kBark);
  // The cross-arm: one board, seen from both sides.
  const float arm = 1.1f, z = base.z + 6.9f;
  const Vec3 across = road_along_x ? Vec3{0, arm, 0} : Vec3{arm, 0, 0};
  const Vec3 c{base.x, base.y, z};
  b.quad({c - across, c + across, c + across + Vec3{0, 0, 0.2f}, c - across + Vec3{0, 0, 0.2f}},
         {UV{0, 0.03f}, UV{0.55f, 0.03f}, UV{0.55f, 0.09f}, UV{0, 0.09f}}, kPlanks, true);
}

void build_signpost(Mesh &mesh, double x, double y) {
  MeshBuilder b(mesh);
  const Vec3 base = on_ground(x, y, -0.2);
  b.box({base.x - 0.1f, base.y - 0.1f, base.z}, {base.x + 0.1f, base.y + 0.1f, base.z + 2.8f}, 1.5f,
        kBark);
  // Two arms, each a board with a pointed end.
  for (const float dir : {1.0f, -1.0f}) {
    const float z0 = base.z + (dir > 0 ? 2.2f : 1.75f), z1 = z0 + 0.35f;
    const float near = base.x + dir * 0.1f, far = base.x + dir * 1.5f, tip = base.x + dir * 1.8f;
    for (const float side : {-0.05f, 0.05f}) {
      const float yy = base.y + side;
      const bool front = (side < 0) == (dir > 0); // counter-clockwise seen from outside
      const uint16_t v0 = b.vertex({near, yy, z0}, {0, 0}), v1 = b.vertex({far, yy, z0}, {0.4f, 0}),
                     v2 = b.vertex({tip, yy, (z0 + z1) / 2}, {0.48f, 0.05f}),
                     v3 = b.vertex({far, yy, z1}, {0.4f, 0.09f}),
                     v4 = b.vertex({near, yy, z1}, {0, 0.09f});
      if (front) {
        b.triangle(v0, v1, v3, kPlanks);
        b.triangle(v0, v3, v4, kPlanks);
        b.triangle(v1, v2, v3, kPlanks);
      } else {
        b.triangle(v0, v3, v1, kPlanks);
        b.triangle(v0, v4, v3, kPlanks);
        b.triangle(v1, v3, v2, kPlanks);
      }
    }
    // A cap of snow along the arm's top edge.
    b.planar_quad({Vec3{near, base.y - 0.05f, z1}, Vec3{far, base.y - 0.05f, z1},
                   Vec3{far, base.y + 0.05f, z1}, Vec3{near, base.y + 0.05f, z1}},
                  2.0f, kRoof, true);
  }
}

void build_bush(Mesh &mesh, double x, double y, double scale) {
  MeshBuilder b(mesh);
  const float s = f(scale);
  const Vec3 base = on_ground(x, y, -0.25);
  b.cone(base, 1.1f * s, 0.55f * s, 0.9f * s, 4, kPine);
  b.cone({base.x, base.y, base.z + 0.9f * s}, 0.6f * s, 0.0f, 0.6f * s, 4, kRoof);
}

void build_rock(Mesh &mesh, double x, double y, double scale, int seed) {
  MeshBuilder b(mesh);
  constexpr int kSides = 6;
  const double ground = ground_height(x, y);
  const uint16_t top =
      b.vertex({f(x + 0.2 * scale), f(y - 0.1 * scale), f(ground + 0.9 * scale)}, {0.5f, 0.5f});
  uint16_t ring[kSides];
  for (int i = 0; i < kSides; ++i) {
    const double a = 2 * std::numbers::pi * i / kSides + seed * 0.7;
    const double r = scale * (0.8 + 0.35 * ((seed * 7 + i * 3) % 5) / 4.0);
    const double lift = 0.35 * scale * ((seed + i) % 3) / 2.0; // a ledge on some sides
    ring[i] = b.vertex({f(x + r * std::cos(a)), f(y + r * std::sin(a)), f(ground - 0.15 + lift)},
                       {f(0.5 + 0.5 * std::cos(a)), f(0.5 + 0.5 * std::sin(a))});
  }
  for (int i = 0; i < kSides; ++i)
    b.triangle(ring[i], ring[(i + 1) % kSides], top, kStone);
}

} // namespace village
