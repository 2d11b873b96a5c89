#include "import/simplify.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace import {
namespace {

struct Corner {
  Vec3 p;
  UV uv;
  int material;
  std::optional<Rgb8> colour;
};

using CornerKey = std::tuple<float, float, float, float, float, int, int>;

CornerKey key_of(const Corner &c) {
  const int colour = c.colour ? (c.colour->r << 16 | c.colour->g << 8 | c.colour->b) : -1;
  return {c.p.x, c.p.y, c.p.z, c.uv[0], c.uv[1], c.material, colour};
}

struct Welded {
  std::vector<Corner> corners;
  std::vector<float> positions; // x, y, z of each corner
  std::vector<unsigned> indices;
};

Welded weld(const std::vector<Triangle> &triangles) {
  Welded w;
  std::map<CornerKey, unsigned> index;
  for (const Triangle &t : triangles)
    for (int k = 0; k < 3; ++k) {
      const Corner c{t.p[k], t.uv[k], t.material, t.colour};
      auto [it, added] = index.try_emplace(key_of(c), static_cast<unsigned>(w.corners.size()));
      if (added) {
        w.corners.push_back(c);
        w.positions.insert(w.positions.end(), {c.p.x, c.p.y, c.p.z});
      }
      w.indices.push_back(it->second);
    }
  return w;
}

// The part's faces down to `target`, or as near as the shape allows: edge collapses that keep
// seams first, then, if those stop short, the sloppy simplifier, which does
// not.
std::vector<Triangle> simplified(const std::vector<Triangle> &triangles, size_t target) {
  const Welded w = weld(triangles);
  const size_t vertices = w.corners.size();
  std::vector<unsigned> out(w.indices.size());
  size_t count =
      meshopt_simplify(out.data(), w.indices.data(), w.indices.size(), w.positions.data(), vertices,
                       3 * sizeof(float), target * 3, 1.0f, 0, nullptr);
  if (count > target * 3) {
    std::vector<unsigned> sloppy(count);
    const size_t rough =
        meshopt_simplifySloppy(sloppy.data(), out.data(), count, w.positions.data(), vertices,
                               3 * sizeof(float), target * 3, 1.0f, nullptr);
    // A target below what the shape allows can collapse the part to nothing:
    // the seam-keeping result stands then, over the budget.
    if (rough > 0) {
      std::copy_n(sloppy.begin(), rough, out.begin());
      count = rough;
    }
  }
  std::vector<Triangle> faces;
  faces.reserve(count / 3);
  for (size_t i = 0; i + 2 < count; i += 3) {
    Triangle t;
    for (int k = 0; k < 3; ++k) {
      const Corner &c = w.corners[out[i + k]];
      t.p[k] = c.p;
      t.uv[k] = c.uv;
    }
    const Corner &first = w.corners[out[i]];
    t.material = first.material;
    t.colour = first.colour;
    faces.push_back(t);
  }
  return faces;
}

} // namespace

SimplifyCounts simplify_to_budget(std::vector<Part> &parts, size_t budget) {
  SimplifyCounts counts;
  for (const Part &p : parts)
    counts.before += p.triangles.size();
  counts.after = counts.before;
  if (counts.before <= budget) return counts;
  const double share = static_cast<double>(budget) / static_cast<double>(counts.before);
  counts.after = 0;
  for (Part &p : parts) {
    // Rounded down, so the parts together stay within the budget.
    const size_t target =
        std::max<size_t>(1, static_cast<size_t>(std::floor(p.triangles.size() * share)));
    if (target < p.triangles.size()) p.triangles = simplified(p.triangles, target);
    counts.after += p.triangles.size();
  }
  return counts;
}

} // namespace import
