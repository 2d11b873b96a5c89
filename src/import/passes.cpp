#include "import/passes.h"

#include <algorithm>
#include <cmath>

namespace import {
namespace {

bool finite(Vec3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

float area2(const Triangle &t) { return static_cast<float>(2 * face_area(t)); }

// Shifts one coordinate of a face by whole repeats; true when it had to be cut.
bool shift_axis(std::array<UV, 3> &uv, int axis) {
  float lo = 1e30f;
  for (UV &c : uv) {
    if (!std::isfinite(c[axis])) c[axis] = 0;
    lo = std::min(lo, c[axis]);
  }
  const float whole = std::floor(lo);
  bool cut = false;
  for (UV &c : uv) {
    c[axis] -= whole;
    if (c[axis] > kMaxRepeats) c[axis] = kMaxRepeats, cut = true;
  }
  return cut;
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

void Box::add(Vec3 p) {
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

CleanCounts clean_triangles(std::vector<Part> &parts) {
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
      const bool cut_u = shift_axis(t.uv, 0);
      const bool cut_v = shift_axis(t.uv, 1);
      if (cut_u || cut_v) ++counts.clamped;
      kept.push_back(t);
    }
    part.triangles = std::move(kept);
  }
  std::erase_if(parts, [](const Part &p) { return p.triangles.empty(); });
  return counts;
}

void split_parts(std::vector<Part> &parts, size_t max_faces) {
  max_faces = std::max<size_t>(max_faces, 1);
  std::vector<Part> out;
  for (Part &part : parts) {
    if (part.triangles.size() <= max_faces) {
      out.push_back(std::move(part));
      continue;
    }
    for (size_t first = 0; first < part.triangles.size(); first += max_faces) {
      const size_t last = std::min(part.triangles.size(), first + max_faces);
      out.push_back({part.name, std::vector<Triangle>(part.triangles.begin() + first,
                                                      part.triangles.begin() + last)});
    }
  }
  parts = std::move(out);
}

} // namespace import
