// The things of the winter village, each appended to a mesh of its own: houses
// and sheds, the church, pines, the decorated tree, lamp posts, fences, the
// well, snowmen, sledges, woodpiles and reeds. Positions are world positions
// on flat snow (z = 0) unless a function takes the ground's height.
#pragma once

#include "datagen/village/model.h"

namespace village {

// The village's materials, as indices into Model::materials.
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
  kStreet,
  kIce,
  kLane,
  kTracks,
  kStream,
  kMatCount
};

std::vector<MaterialDef> village_materials();

// Which way a building's front (with its door) looks: -y, +x, +y, -x.
enum class Facing : int { south, east, north, west };

struct HouseSpec {
  double x, y; // centre of the walls
  Facing facing;
  double width, depth, wall; // width along the front
  int wall_mat;
  bool windows = true;
};

// A house with a gable roof along its width and a chimney; walls, roof and
// chimney are each closed solids.
void build_house(Mesh &mesh, const HouseSpec &house);
// The church: a tower with a spire and a stone nave east of it; `x`, `y` is
// the tower's centre.
void build_church(Mesh &mesh, double x, double y);
// A pine standing on the ground at (x, y): three branch tiers, or two cheaper
// ones for pines seen only from afar. Its crown's radius is 4.2 * scale.
void build_pine(Mesh &mesh, double x, double y, double scale, bool cheap);
// The square's tree: a large pine with warm lights and a star on top.
void build_decorated_tree(Mesh &mesh, double x, double y, double scale);
void build_lamp_post(Mesh &mesh, double x, double y);
// A fence of posts and two rails from `from` to `to` on flat snow.
void build_fence(Mesh &mesh, Vec3 from, Vec3 to);
void build_well(Mesh &mesh, double x, double y);
void build_snowman(Mesh &mesh, double x, double y);
// A sledge with runners curled up at the front, pointing along x (or along y).
void build_sledge(Mesh &mesh, double x, double y, bool along_y);
// Split logs stacked along x against a shed or fence, on the ground's height.
void build_woodpile(Mesh &mesh, double x, double y);
// A clump of dry reeds at the pond's edge.
void build_reeds(Mesh &mesh, double x, double y, int seed);

// The things out in the fields, each standing on the ground's height.
//
// A field fence from `from` to `to` (x, y; z is ignored): posts and two
// rails following the ground, with a drift of snow against its side to the
// right of the direction from `from` to `to`.
void build_field_fence(Mesh &mesh, Vec3 from, Vec3 to);
// A hedge of `height` from `from` to `to`: dark sides under a snowy top.
void build_hedge(Mesh &mesh, Vec3 from, Vec3 to, double height);
// A telegraph pole with its cross-arm square to the road, which runs along x
// (or along y).
void build_telegraph_pole(Mesh &mesh, double x, double y, bool road_along_x);
// A signpost with two arms pointing along x, one each way.
void build_signpost(Mesh &mesh, double x, double y);
// A snowy bush, about 1.3 * scale high.
void build_bush(Mesh &mesh, double x, double y, double scale);
// A stone poking through the snow, about 0.9 * scale high; `seed` shapes it.
void build_rock(Mesh &mesh, double x, double y, double scale, int seed);
// The highest any of the field things above reaches above the ground.
inline constexpr double kTallestFieldThing = 7.6;

} // namespace village
