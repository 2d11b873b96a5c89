#include "datagen/village/ground.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "datagen/village/builder.h"
#include "datagen/village/things.h"

namespace village {
namespace {

double smoothstep(double e0, double e1, double x) {
  const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// The grid: cells of kCell units whose lines fall on the street's and the
// lane's edges and ends.
constexpr int kCells = 43;
constexpr double kCell = 20.0, kOriginX = -430.0, kOriginY = -430.0;
// Texture repeats: the snow every 24 units (a shorter repeat shows as bands at
// grazing angles), the trodden snow every 16 units along the street and once
// across it, the ice every 20 units.
constexpr double kSnowRepeat = 24.0, kStreetRepeat = 16.0, kIceRepeat = 20.0;
// The cells the pond is cut into: 3 x 3 cells around its middle.
constexpr double kPondBlockX = 30, kPondBlockY = 50, kPondBlockSize = 60;

float f(double v) { return static_cast<float>(v); }

double pond_radius(double angle) {
  return 15.0 + 2.2 * std::sin(3 * angle + 0.5) + 1.2 * std::sin(5 * angle + 2.0);
}

Vec3 ground_point(double x, double y) { return {f(x), f(y), f(ground_height(x, y))}; }

UV snow_uv(double x, double y) { return {f(x / kSnowRepeat), f(y / kSnowRepeat)}; }

bool in_pond_block(double x0, double y0) {
  return x0 >= kPondBlockX && x0 < kPondBlockX + kPondBlockSize && y0 >= kPondBlockY &&
         y0 < kPondBlockY + kPondBlockSize;
}

// The pond's block: the ice as a fan inside the wobbly rim, and snow between
// the rim and the block's edge, zipped together by angle around the middle.
void build_pond(MeshBuilder &b) {
  constexpr int kRim = 28;
  const double cx = kPondCentre.x, cy = kPondCentre.y;
  std::array<double, kRim + 1> rim_angle;
  std::array<Vec3, kRim + 1> rim;
  for (int i = 0; i <= kRim; ++i) {
    const double a = 2 * std::numbers::pi * (i % kRim) / kRim;
    rim_angle[i] = 2 * std::numbers::pi * i / kRim;
    const double r = pond_radius(a);
    rim[i] = {f(cx + r * std::cos(a)), f(cy + r * std::sin(a)), 0};
  }
  const uint16_t middle = b.vertex({f(cx), f(cy), 0}, {f(cx / kIceRepeat), f(cy / kIceRepeat)});
  for (int i = 0; i < kRim; ++i) {
    const uint16_t p = b.vertex(rim[i], {f(rim[i].x / kIceRepeat), f(rim[i].y / kIceRepeat)});
    const uint16_t q =
        b.vertex(rim[i + 1], {f(rim[i + 1].x / kIceRepeat), f(rim[i + 1].y / kIceRepeat)});
    b.triangle(middle, p, q, kIce);
  }
  // The grid points on the block's edge, by angle from the middle.
  struct Edge {
    double angle;
    double x, y;
  };
  std::vector<Edge> edge;
  const int n = static_cast<int>(kPondBlockSize / kCell);
  for (int i = 0; i < n; ++i)
    for (int side = 0; side < 4; ++side) {
      const int gi = side == 0 ? i : side == 1 ? n : side == 2 ? n - i : 0;
      const int gj = side == 0 ? 0 : side == 1 ? i : side == 2 ? n : n - i;
      const double x = kPondBlockX + gi * kCell, y = kPondBlockY + gj * kCell;
      double a = std::atan2(y - cy, x - cx);
      if (a < 0) a += 2 * std::numbers::pi;
      edge.push_back({a, x, y});
    }
  std::sort(edge.begin(), edge.end(),
            [](const Edge &l, const Edge &r) { return l.angle < r.angle; });
  // Walk both rings once round, starting just below angle 0 on the edge.
  std::vector<Edge> outer{{edge.back().angle - 2 * std::numbers::pi, edge.back().x, edge.back().y}};
  outer.insert(outer.end(), edge.begin(), edge.end());
  std::vector<uint16_t> rim_v, outer_v;
  for (int i = 0; i < kRim; ++i)
    rim_v.push_back(b.vertex(rim[i], snow_uv(rim[i].x, rim[i].y)));
  rim_v.push_back(rim_v.front());
  for (size_t k = 0; k + 1 < outer.size(); ++k)
    outer_v.push_back(
        b.vertex(ground_point(outer[k].x, outer[k].y), snow_uv(outer[k].x, outer[k].y)));
  outer_v.push_back(outer_v.front());
  size_t i = 0, j = 0;
  while (i < kRim || j + 1 < outer.size()) {
    if (i < kRim && (j + 1 == outer.size() || rim_angle[i + 1] <= outer[j + 1].angle)) {
      b.triangle(rim_v[i], outer_v[j], rim_v[i + 1], kGround);
      ++i;
    } else {
      b.triangle(rim_v[i], outer_v[j], outer_v[j + 1], kGround);
      ++j;
    }
  }
}

// Which texture a cell of the grid shows: the street and its road, the back
// lane, a strip's, or plain snow; and whether its texture runs along y.
struct CellLook {
  int material;
  bool along_y;
};

CellLook cell_look(double x0, double y0) {
  if (y0 == kStreetSouth) return {kStreet, false}; // the street and the road out both ways
  if (y0 == kLaneSouth && x0 >= -kStreetEnd && x0 < kStreetEnd) return {kLane, false};
  for (const GroundStrip &s : ground_strips()) {
    const double along = s.along_x ? x0 : y0, across = s.along_x ? y0 : x0;
    if (across == s.across && along >= s.from && along < s.to) return {s.material, !s.along_x};
  }
  return {kGround, false};
}

} // namespace

// The strips, where the flight crosses open snow: a path and ski tracks from
// the back lane's west end south into the fields and a frozen stream across
// them, seen on the way down; the stream leaving the pond eastwards, a path
// from the gardens down to the pond and a sledge track from the street's east
// end up to the forest; a path south from
// the back lane where the flight climbs away. Where two cross, the first
// listed shows.
std::span<const GroundStrip> ground_strips() {
  static constexpr GroundStrip kStrips[] = {
      {true, -90, -330, -30, kStream},  {false, -150, -190, -50, kTracks},
      {true, 70, 90, 270, kStream},     {false, 130, 30, 170, kTracks},
      {false, -10, -210, -50, kTracks}, {false, 90, 30, 70, kTracks},
  };
  return kStrips;
}

bool on_ground_strip(double x, double y) {
  for (const GroundStrip &s : ground_strips()) {
    const double along = s.along_x ? x : y, across = s.along_x ? y : x;
    if (across >= s.across && across < s.across + kCell && along >= s.from && along < s.to)
      return true;
  }
  return false;
}

double ground_height(double x, double y) {
  // Distance outside the flat ground of the village and the pond.
  const double dx = std::max({-160.0 - x, x - 160.0, 0.0});
  const double dy = std::max({-62.0 - y, y - 112.0, 0.0});
  const double d = std::sqrt(dx * dx + dy * dy);
  const double rise = smoothstep(0.0, 270.0, d);
  const double rolling = 1.6 * std::sin(x * 0.045 + 1.3) * std::cos(y * 0.038 - 0.4) +
                         0.9 * std::sin((x + y) * 0.081 + 0.6);
  // The ground east of the village climbs sooner: the forest's slope.
  const double east = 16.0 * smoothstep(165.0, 330.0, x) * smoothstep(-160.0, -60.0, y);
  return rise * (58.0 * rise + 4.0 * rolling) + smoothstep(0.0, 40.0, d) * 0.6 * rolling + east;
}

void build_ground(Mesh &mesh) {
  MeshBuilder b(mesh);
  std::vector<uint16_t> grid((kCells + 1) * (kCells + 1));
  auto at = [&](int i, int j) -> uint16_t & { return grid[j * (kCells + 1) + i]; };
  for (int j = 0; j <= kCells; ++j)
    for (int i = 0; i <= kCells; ++i) {
      const double x = kOriginX + i * kCell, y = kOriginY + j * kCell;
      at(i, j) = b.vertex(ground_point(x, y), snow_uv(x, y));
    }
  for (int j = 0; j < kCells; ++j)
    for (int i = 0; i < kCells; ++i) {
      const double x0 = kOriginX + i * kCell, y0 = kOriginY + j * kCell;
      if (in_pond_block(x0, y0)) continue;
      // The street leaves the village both ways as a road into the hills.
      const CellLook look = cell_look(x0, y0);
      if (look.material == kGround) {
        // Seen from above: (i,j) -> (i+1,j) -> (i+1,j+1) runs counter-clockwise.
        b.triangle(at(i, j), at(i + 1, j), at(i + 1, j + 1), kGround);
        b.triangle(at(i, j), at(i + 1, j + 1), at(i, j + 1), kGround);
        continue;
      }
      // A cell of a road, the lane or a strip: its own corners, its texture
      // once across it and repeating along it.
      const double x1 = x0 + kCell, y1 = y0 + kCell;
      const std::array<Vec3, 4> corners = {ground_point(x0, y0), ground_point(x1, y0),
                                           ground_point(x1, y1), ground_point(x0, y1)};
      if (look.along_y)
        b.quad(corners,
               {UV{f(y0 / kStreetRepeat), 1}, UV{f(y0 / kStreetRepeat), 0},
                UV{f(y1 / kStreetRepeat), 0}, UV{f(y1 / kStreetRepeat), 1}},
               look.material);
      else
        b.quad(corners,
               {UV{f(x0 / kStreetRepeat), 0}, UV{f(x1 / kStreetRepeat), 0},
                UV{f(x1 / kStreetRepeat), 1}, UV{f(x0 / kStreetRepeat), 1}},
               look.material);
    }
  build_pond(b);
}

} // namespace village
