// The winter village: a street between two rows of lit houses, a square with
// the church, a decorated tree, the well, a snowman and a sledge; a frozen
// pond north-east of it; gardens, sheds and woodpiles along the back lane;
// forest edges on the rising ground; an overview camera, an orbiting camera
// on a dummy and the flight camera that the show looks through.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "datagen/village/builder.h"
#include "datagen/village/flight.h"
#include "datagen/village/ground.h"
#include "datagen/village/model.h"
#include "datagen/village/things.h"

namespace village {
namespace {

// A repeatable generator for placing things (not the show's generator).
struct Placer {
  uint32_t state = 20261212u;
  double next() { // 0..1
    state = state * 1664525u + 1013904223u;
    return (state >> 8) / 16777216.0;
  }
  double range(double lo, double hi) { return lo + (hi - lo) * next(); }
};

Mesh &add_mesh(Model &model, const std::string &name) {
  model.meshes.push_back(Mesh{name, {}, {}, {}});
  return model.meshes.back();
}

std::string numbered(const char *stem, int n) {
  char name[24];
  std::snprintf(name, sizeof name, "%s%02d", stem, n);
  return name;
}

// The street's two rows of houses, fronts 12 units from its middle, and the
// two houses that face the square from its sides.
void add_houses(Model &model, Placer &placer) {
  const int walls[] = {kPlanks, kBrick, kStone, kPlanks, kBrick};
  int n = 0;
  auto add = [&](double x, double y_front, Facing facing) {
    const double width = placer.range(9.5, 12.5), depth = placer.range(8, 10);
    const double wall = placer.range(5.0, 6.5);
    const double jitter = placer.range(-1.5, 1.5);
    const double y = facing == Facing::south ? y_front + depth / 2 : y_front - depth / 2;
    const int mat = walls[static_cast<int>(placer.next() * 5) % 5];
    build_house(add_mesh(model, numbered("HOUSE", ++n)),
                {x + jitter, y, facing, width, depth, wall, mat});
  };
  for (double x : {-120.0, -98.0, -76.0, -54.0, 54.0, 76.0, 98.0, 120.0})
    add(x, 12, Facing::south);
  for (double x : {-120.0, -100.0, -80.0, -60.0, -40.0, -20.0, 0.0, 40.0, 60.0, 80.0, 100.0, 120.0})
    add(x, -12, Facing::north);
  build_house(add_mesh(model, numbered("HOUSE", ++n)), {-33, 30, Facing::east, 11, 8, 5.5, kBrick});
  build_house(add_mesh(model, numbered("HOUSE", ++n)), {33, 31, Facing::west, 12, 8, 6, kPlanks});
}

// Behind the south row: sheds, woodpiles and garden fences along the back lane.
void add_back_lane(Model &model) {
  int n = 0;
  for (double x : {-86.0, 52.0, 92.0})
    build_house(add_mesh(model, numbered("SHED", ++n)),
                {x, -27, Facing::north, 5, 4, 3, kPlanks, false});
  build_woodpile(add_mesh(model, "WOODPILE01"), -64, -31.4);
  build_woodpile(add_mesh(model, "WOODPILE02"), 70, -31.4);
  n = 0;
  for (double x : {-118.0, -98.0, -38.0, -18.0, 78.0, 118.0})
    build_fence(add_mesh(model, numbered("FENCE", ++n)), {float(x - 8), -30, 0},
                {float(x + 8), -30, 0});
}

// The square: the church behind it, the decorated tree in its middle, the
// well, a snowman, a sledge and two lamps.
void add_square(Model &model) {
  build_church(add_mesh(model, "CHURCH"), -5, 54);
  build_decorated_tree(add_mesh(model, "TREE"), 0, 28, 1.55);
  build_well(add_mesh(model, "WELL"), -17, 28);
  build_snowman(add_mesh(model, "SNOWMAN01"), 22, 36);
  build_sledge(add_mesh(model, "SLEDGE01"), -9, 19, false);
}

void add_lamps(Model &model) {
  int n = 0;
  auto add = [&](double x, double y) {
    build_lamp_post(add_mesh(model, numbered("LAMP", ++n)), x, y);
  };
  for (double x : {-109.0, -65.0, -24.0, 24.0, 65.0, 109.0})
    add(x, 9.5);
  for (double x : {-125.0, -87.0, -43.0, 0.0, 43.0, 87.0, 125.0})
    add(x, -9.5);
  add(-22, 40);
  add(20, 44);
}

// The pond's fence, snowman, sledge and reeds.
void add_pond(Model &model) {
  build_fence(add_mesh(model, "FENCE07"), {46, 101, 0}, {74, 101, 0});
  build_snowman(add_mesh(model, "SNOWMAN02"), 40, 92);
  build_sledge(add_mesh(model, "SLEDGE02"), 44, 64, true);
  int n = 0;
  for (double degrees : {120.0, 230.0, 290.0, 320.0, 60.0}) {
    const double a = degrees * std::numbers::pi / 180;
    const double r = kPondReach - 2.0;
    ++n;
    build_reeds(add_mesh(model, numbered("REEDS", n)), kPondCentre.x + r * std::cos(a),
                kPondCentre.y + r * std::sin(a), n);
  }
}

// How far (the larger of the two sideways distances) the flight passes from
// (x, y) at its nearest.
double flight_clearance(const std::vector<Vec3> &flight, double x, double y) {
  double nearest = 1e9;
  for (const Vec3 &p : flight)
    nearest = std::min(nearest, std::max(std::abs(p.x - x), std::abs(p.y - y)));
  return nearest;
}

// Whether a thing reaching `reach` sideways and `height` above the ground at
// (x, y) keeps clear of the flight: 3 units beyond its reach sideways, or
// 3 units below wherever the flight passes over it.
bool clear_of_flight(const std::vector<Vec3> &flight, double x, double y, double reach,
                     double height) {
  const double top = ground_height(x, y) + height;
  for (const Vec3 &p : flight)
    if (std::max(std::abs(p.x - x), std::abs(p.y - y)) < reach + 3.0 && p.z < top + 3.0)
      return false;
  return true;
}

// Where no pine may stand: the street and its houses, the square, the pond,
// the road out of both ends with its verges.
bool keep_clear(double x, double y) {
  if (std::abs(x) < 140 && y > -56 && y < 46) return true; // rows, gardens, back lane, square
  if (std::abs(y) < kStreetNorth + 6) return true;         // the road and its verges
  if (x > -45 && x < 45 && y > 40 && y < 72) return true;  // the church
  const double px = x - kPondCentre.x, py = y - kPondCentre.y;
  return std::sqrt(px * px + py * py) < kPondReach + 5;
}

// Pines: the forest edge on the rising ground east, a forest north beyond the
// pond, a row south of the back lane, a few in gardens and scattered far.
// Crowns stay at least 2 units from the flight (and the camera outside their
// boxes); pines far from it get the cheaper model.
void add_pines(Model &model, Placer &placer) {
  const std::vector<Vec3> flight = flight_samples(0.25);
  int n = 0;
  auto plant = [&](double x, double y, double scale) {
    const double crown = 4.2 * scale;
    const double clearance = flight_clearance(flight, x, y);
    if (clearance < crown + 3.0) return false; // 2 units, and room for the keys' curve
    if (on_ground_strip(x, y)) return false;
    build_pine(add_mesh(model, numbered("PINE", ++n)), x, y, scale, clearance > crown + 18.0);
    return true;
  };
  struct Zone {
    double x0, x1, y0, y1;
    int count;
  };
  const Zone zones[] = {
      {146, 240, -90, 120, 26},   // forest edge, east
      {-40, 150, 112, 200, 24},   // forest north of the pond
      {-230, -160, -40, 60, 6},   // west of the street's end
      {-215, -165, -110, -50, 8}, // by the swing round the west end
  };
  for (const Zone &z : zones) {
    int planted = 0;
    for (int attempt = 0; attempt < 200 && planted < z.count; ++attempt) {
      const double x = placer.range(z.x0, z.x1), y = placer.range(z.y0, z.y1);
      const double scale = placer.range(0.85, 1.35);
      if (keep_clear(x, y)) continue;
      planted += plant(x, y, scale);
    }
  }
  for (double x = -126; x <= 130; x += 24) { // south of the back lane
    const double dx = placer.range(-4, 4), y = placer.range(-64, -59);
    plant(x + dx, y, placer.range(0.8, 1.1));
  }
  // Gardens, the pond's banks and the way from the pond to the street's end.
  constexpr std::pair<double, double> kSingles[] = {{-88, 34}, {-66, 38}, {86, 36},  {110, 34},
                                                    {30, 98},  {92, 92},  {-44, 80}, {104, 84},
                                                    {116, 68}, {128, 56}, {90, 104}};
  for (const auto &[x, y] : kSingles)
    plant(x, y, placer.range(0.7, 1.0));
  for (int planted = 0, attempt = 0; attempt < 200 && planted < 22; ++attempt) {
    const double a = placer.range(0, 2 * std::numbers::pi), r = placer.range(190, 400);
    const double x = r * std::cos(a), y = r * std::sin(a);
    if (keep_clear(x, y)) continue;
    planted += plant(x, y, placer.range(0.9, 1.5));
  }
}

// Out in the fields, where the flight crosses open snow: along the road out
// of both ends of the street a hedge, a fence to the west, a row of telegraph
// poles,
// a signpost where the road leaves the village; a woodpile by the tracks on
// the way down; hedges behind the gardens by the
// pond and beside the sledge track east of it. Each costs faces in every
// frame that sees it, so the lines are short and placed where the flight
// looks.
void add_fields(Model &model) {
  const std::vector<Vec3> flight = flight_samples(0.25);
  // Axis-aligned lines only, so that their boxes stay as thin as they are.
  auto line_clear = [&](Vec3 from, Vec3 to, double height) {
    const double dx = to.x - from.x, dy = to.y - from.y;
    const int n = static_cast<int>(std::lround(std::max(std::abs(dx), std::abs(dy))));
    for (int i = 0; i <= n; ++i)
      if (!clear_of_flight(flight, from.x + dx * i / n, from.y + dy * i / n, 2.0, height))
        return false;
    return true;
  };
  struct Line {
    Vec3 from, to;
    bool hedge;
  };
  const Line lines[] = {
      {{-172, -13.5f, 0}, {-220, -13.5f, 0}, false}, // the road west, south side
      {{-230, 13.5f, 0}, {-170, 13.5f, 0}, true},    // and north side
      {{230, -13.5f, 0}, {170, -13.5f, 0}, true},    // the road east, south side
      {{62, 46.5f, 0}, {88, 46.5f, 0}, true},        // the gardens' back by the pond
      {{152, 36, 0}, {152, 96, 0}, true},            // beside the sledge track
  };
  int fences = 0, hedges = 0;
  for (const Line &l : lines) {
    if (!line_clear(l.from, l.to, 2.0)) continue;
    if (l.hedge)
      build_hedge(add_mesh(model, numbered("HEDGE", ++hedges)), l.from, l.to, 1.7);
    else
      build_field_fence(add_mesh(model, numbered("FFENCE", ++fences)), l.from, l.to);
  }
  int poles = 0;
  auto pole = [&](double x, double y, bool along_x) {
    if (clear_of_flight(flight, x, y, 1.2, kTallestFieldThing))
      build_telegraph_pole(add_mesh(model, numbered("POLE", ++poles)), x, y, along_x);
  };
  for (double x = 180; x <= 270; x += 30) {
    pole(-x, -17, true);
    pole(x, 17, true);
  }
  if (clear_of_flight(flight, -153, -12.5, 1.9, 2.6))
    build_signpost(add_mesh(model, "SIGN01"), -153, -12.5);
  if (clear_of_flight(flight, 153, 12.5, 1.9, 2.6))
    build_signpost(add_mesh(model, "SIGN02"), 153, 12.5);
  if (clear_of_flight(flight, -108, -104, 1.7, 1.5))
    build_woodpile(add_mesh(model, "WOODPILE03"), -108, -104);
}

// Bushes and stones scattered where the flight crosses open snow: the fields
// on the way down, by the stream east of the pond, and south of the back lane
// where the flight climbs away.
void add_bushes_and_rocks(Model &model, Placer &placer) {
  const std::vector<Vec3> flight = flight_samples(0.25);
  struct Area {
    double x0, x1, y0, y1;
    int bushes, rocks;
  };
  const Area areas[] = {
      {-200, -100, -135, -55, 4, 5}, // the fields on the way down
      {92, 175, 48, 112, 6, 6},      // by the stream east of the pond
      {-40, 40, -100, -66, 3, 4},    // south of it
  };
  int bushes = 0, rocks = 0;
  for (const Area &a : areas) {
    int placed_bushes = 0, placed_rocks = 0;
    for (int attempt = 0; attempt < 200 && (placed_bushes < a.bushes || placed_rocks < a.rocks);
         ++attempt) {
      const double x = placer.range(a.x0, a.x1), y = placer.range(a.y0, a.y1);
      const double scale = placer.range(0.7, 1.3);
      const bool bush = placed_bushes < a.bushes && (placed_rocks >= a.rocks || attempt % 2 == 0);
      const double reach = (bush ? 1.2 : 1.3) * scale, height = (bush ? 1.5 : 0.9) * scale;
      if (on_ground_strip(x, y) || !clear_of_flight(flight, x, y, reach, height)) continue;
      if (flight_clearance(flight, x, y) < reach + 1.0) continue;
      if (bush) {
        build_bush(add_mesh(model, numbered("BUSH", ++bushes)), x, y, scale);
        ++placed_bushes;
      } else {
        ++rocks;
        build_rock(add_mesh(model, numbered("ROCK", rocks)), x, y, scale, rocks);
        ++placed_rocks;
      }
    }
  }
}

} // namespace

Model build_village() {
  Model model;
  model.materials = village_materials();
  model.first_frame = 0;
  model.last_frame = kLastFrame;
  Placer placer;

  build_ground(add_mesh(model, "GROUND"));
  add_houses(model, placer);
  add_square(model);
  add_back_lane(model);
  add_lamps(model);
  add_pond(model);
  add_pines(model, placer);
  add_fields(model);
  add_bushes_and_rocks(model, placer);

  // Cameras: slot 0 overlooks the village, slot 1 circles it on a dummy,
  // slot 2 is the flight the show looks through.
  const std::vector<CameraKey> flight = flight_keys();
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
  model.light = {60, -45, 90};
  return model;
}

} // namespace village
