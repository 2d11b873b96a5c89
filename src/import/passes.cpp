/*
 * Carries out the import's geometry passes on parts held by value, each pass rewriting the parts
 * vector in place. The up-axis helpers turn positions so the chosen axis becomes +z. The box and
 * fit helpers then scale and shift the model. The cleaning pass filters faces and normalises their
 * texture coordinates, and the split pass cuts long face lists. Areas and normals come from
 * double-precision cross products. fit_for measures positions as they stand, so it sees the turned
 * model only if turn_parts ran first.
 */
#include "import/passes.h"

#include <algorithm>
#include <cmath>

namespace import {
namespace {

bool finite(Vec3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Twice the area, as a float, which is also the length of face_cross; legs 1 and 1 at a right
// angle give 1.
float area2(const Triangle &t) { return static_cast<float>(2 * face_area(t)); }

// Shifts one coordinate of a face by whole repeats; true when it had to be cut.
bool shift_axis(std::array<UV, 3> &uv, int axis) {
  // Non-finite coordinates become 0 first, so lo always ends finite.
  float lo = 1e30f;
  for (UV &c : uv) {
    if (!std::isfinite(c[axis])) c[axis] = 0;
    lo = std::min(lo, c[axis]);
  }
  // Coordinates 3.2, 3.9 and 70.5 give whole 3, leaving 0.2, 0.9 and 67.5; the last is cut to 64
  // and true is returned. A smallest of -1.5 floors to -2 and becomes 0.5.
  const float whole = std::floor(lo);
  bool cut = false;
  for (UV &c : uv) {
    c[axis] -= whole;
    if (c[axis] > kMaxRepeats) c[axis] = kMaxRepeats, cut = true;
  }
  return cut;
}

double coordinate(Vec3 p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

// Area of the faces lying flat (within 25 degrees) at the lowest level along
// `axis`, less that of those lying flat at its highest level; the levels are
// 1 % of the model's largest extent thick.
double flat_surplus(std::span<const Part> parts, const Box &box, int axis) {
  const double extent = std::max({box.hi.x - box.lo.x, box.hi.y - box.lo.y, box.hi.z - box.lo.z});
  const double lo = coordinate(box.lo, axis), hi = coordinate(box.hi, axis);
  // flat is about 0.906, so a face counts when its normal lies within 25 degrees of the axis,
  // pointing either way.
  const double tolerance = extent * 0.01, flat = std::cos(25 * 3.14159265358979 / 180);
  double surplus = 0;
  for (const Part &part : parts)
    for (const Triangle &t : part.triangles) {
      const double area = area2(t);
      // The negated test also skips a NaN area.
      if (!(area > 0)) continue;
      const Vec3 normal = face_cross(t);
      // Comparing against the cross product's own length avoids normalising it.
      if (std::abs(coordinate(normal, axis)) < flat * area) continue;
      double low = 1e300, high = -1e300;
      for (const Vec3 &p : t.p)
        low = std::min(low, coordinate(p, axis)), high = std::max(high, coordinate(p, axis));
      // With extent 100 the tolerance is 1. A model thinner than twice that along the axis can put
      // one face at both levels, where it adds and subtracts to nothing.
      if (high <= lo + tolerance) surplus += area / 2;
      if (low >= hi - tolerance) surplus -= area / 2;
    }
  return surplus;
}

} // namespace

Vec3 face_cross(const Triangle &t) {
  const Vec3 a = t.p[1] - t.p[0], b = t.p[2] - t.p[0];
  return {static_cast<float>(double(a.y) * b.z - double(a.z) * b.y),
          static_cast<float>(double(a.z) * b.x - double(a.x) * b.z),
          static_cast<float>(double(a.x) * b.y - double(a.y) * b.x)};
}

double face_area(const Triangle &t) {
  const Vec3 a = t.p[1] - t.p[0], b = t.p[2] - t.p[0];
  const double x = double(a.y) * b.z - double(a.z) * b.y;
  const double y = double(a.z) * b.x - double(a.x) * b.z;
  const double z = double(a.x) * b.y - double(a.y) * b.x;
  return std::sqrt(x * x + y * y + z * z) / 2;
}

std::string up_name(UpAxis up) {
  // The clamp keeps the index inside "xyz"; {1, -1} gives "-y".
  return std::string(up.sign < 0 ? "-" : "") + "xyz"[std::clamp(up.axis, 0, 2)];
}

std::optional<UpAxis> parse_up(std::string_view name) {
  int sign = 1;
  // Only a two-character name may carry the minus, so "-" or "--x" yield nullopt.
  if (name.size() == 2 && name[0] == '-') sign = -1, name.remove_prefix(1);
  if (name == "x") return UpAxis{0, sign};
  if (name == "y") return UpAxis{1, sign};
  if (name == "z") return UpAxis{2, sign};
  return std::nullopt;
}

Vec3 turn_up(Vec3 p, UpAxis up) {
  const bool down = up.sign < 0;
  switch (up.axis) {
  case 0:
    // Each case is a rotation; for y up, (0, 1, 0) becomes (0, 0, 1). turn_formula must list the
    // same mapping case by case.
    return down ? Vec3{p.y, -p.z, -p.x} : Vec3{p.y, p.z, p.x};
  case 1:
    return down ? Vec3{p.x, p.z, -p.y} : Vec3{p.x, -p.z, p.y};
  default:
    return down ? Vec3{p.x, -p.y, -p.z} : p;
  }
}

std::string turn_formula(UpAxis up) {
  const bool down = up.sign < 0;
  switch (up.axis) {
  case 0:
    return down ? "(y, -z, -x)" : "(y, z, x)";
  case 1:
    return down ? "(x, z, -y)" : "(x, -z, y)";
  default:
    return down ? "(x, -y, -z)" : "(x, y, z)";
  }
}

void turn_parts(std::vector<Part> &parts, UpAxis up) {
  for (Part &part : parts)
    for (Triangle &t : part.triangles)
      for (Vec3 &p : t.p)
        p = turn_up(p, up);
}

UpAxis up_from_geometry(std::span<const Part> parts, UpAxis otherwise) {
  Box box;
  for (const Part &part : parts) {
    const Box b = box_of(part.triangles);
    if (!b.empty()) box.add(b.lo), box.add(b.hi);
  }
  // No finite position anywhere leaves the box empty.
  if (box.empty()) return otherwise;
  const double y = flat_surplus(parts, box, 1), z = flat_surplus(parts, box, 2);
  // A surplus under a thousandth of the model's area is rounding, not a base.
  double area = 0;
  for (const Part &part : parts)
    for (const Triangle &t : part.triangles)
      if (const double a = area2(t) / 2; std::isfinite(a)) area += a;
  // Negative surpluses also fall back. With a total area of 1000, neither surplus reaching 1
  // returns `otherwise`.
  if (std::max(y, z) <= area * 1e-3) return otherwise;
  // Only +y or +z can be guessed; a tie goes to y.
  return z > y ? UpAxis{2, 1} : UpAxis{1, 1};
}

void Box::add(Vec3 p) {
  // Box starts inverted, so the first point sets both corners.
  lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
  hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
}

Box box_of(std::span<const Triangle> triangles) {
  Box box;
  for (const Triangle &t : triangles)
    for (const Vec3 &p : t.p)
      if (finite(p)) box.add(p);
  return box;
}

Fit fit_for(std::span<const Part> parts) {
  Box box;
  for (const Part &part : parts) {
    const Box b = box_of(part.triangles);
    if (!b.empty()) box.add(b.lo), box.add(b.hi);
  }
  // An empty model gets scale 1 and offset 0.
  if (box.empty()) return {};
  const double extent = std::max(
      {double(box.hi.x) - box.lo.x, double(box.hi.y) - box.lo.y, double(box.hi.z) - box.lo.z});
  const float scale =
      extent > 0 && std::isfinite(extent) ? static_cast<float>(kModelSize / extent) : 1.0f;
  const Vec3 centre{static_cast<float>((double(box.lo.x) + box.hi.x) / 2),
                    static_cast<float>((double(box.lo.y) + box.hi.y) / 2), box.lo.z};
  return {scale, Vec3{} - centre * scale};
}

void apply_fit(std::vector<Part> &parts, Fit fit) {
  for (Part &part : parts)
    for (Triangle &t : part.triangles)
      for (Vec3 &p : t.p)
        p = p * fit.scale + fit.offset;
}

CleanCounts clean_triangles(std::vector<Part> &parts, std::span<const uint8_t> textured) {
  CleanCounts counts;
  for (Part &part : parts) {
    std::vector<Triangle> kept;
    kept.reserve(part.triangles.size());
    for (Triangle &t : part.triangles) {
      const bool usable = finite(t.p[0]) && finite(t.p[1]) && finite(t.p[2]) &&
                          std::abs(t.p[0].x) < 1e6f && std::abs(t.p[1].x) < 1e6f &&
                          std::abs(t.p[2].x) < 1e6f && area2(t) > 1e-6f;
      if (!usable) {
        ++counts.degenerate;
        continue;
      }
      // Every kept face is shifted; `textured` only decides what is counted.
      const bool cut_u = shift_axis(t.uv, 0);
      const bool cut_v = shift_axis(t.uv, 1);
      const bool shows =
          textured.empty() ||
          (t.material >= 0 && size_t(t.material) < textured.size() && textured[t.material]);
      if ((cut_u || cut_v) && shows) ++counts.clamped;
      kept.push_back(t);
    }
    part.triangles = std::move(kept);
  }
  // Parts whose every face was dropped are removed here.
  std::erase_if(parts, [](const Part &p) { return p.triangles.empty(); });
  return counts;
}

void split_parts(std::vector<Part> &parts, size_t max_faces) {
  // A max_faces of 0 would never advance `first`; it becomes 1.
  max_faces = std::max<size_t>(max_faces, 1);
  std::vector<Part> out;
  for (Part &part : parts) {
    // Moved-from parts are left behind in `parts`, which is replaced wholesale at the end.
    if (part.triangles.size() <= max_faces) {
      out.push_back(std::move(part));
      continue;
    }
    // With the default of 21845, a part of 70000 faces becomes chunks of 21845, 21845, 21845 and
    // 4465, each keeping the part's name.
    for (size_t first = 0; first < part.triangles.size(); first += max_faces) {
      const size_t last = std::min(part.triangles.size(), first + max_faces);
      out.push_back({part.name, std::vector<Triangle>(part.triangles.begin() + first,
                                                      part.triangles.begin() + last)});
    }
  }
  parts = std::move(out);
}

} // namespace import
