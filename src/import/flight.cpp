#include "import/flight.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace import {
namespace {

constexpr double kPi = std::numbers::pi;

Vec3 cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length(Vec3 a) { return std::sqrt(dot(a, a)); }

bool inside(const Box &b, Vec3 p) {
  return p.x > b.lo.x - kClearance && p.x < b.hi.x + kClearance && p.y > b.lo.y - kClearance &&
         p.y < b.hi.y + kClearance && p.z > b.lo.z - kClearance && p.z < b.hi.z + kClearance;
}

bool inside_any(std::span<const Box> boxes, Vec3 p) {
  return std::any_of(boxes.begin(), boxes.end(), [p](const Box &b) { return inside(b, p); });
}

double smoothstep(double x) {
  x = std::clamp(x, 0.0, 1.0);
  return x * x * (3 - 2 * x);
}

} // namespace

int last_frame_for(double seconds) {
  return static_cast<int>(std::lround(std::clamp(seconds, 0.0, 1e6) * kKeyframesPerSecond));
}

std::vector<FlightKey> orbit_flight(std::span<const Box> boxes, int last_frame) {
  Box all;
  for (const Box &b : boxes)
    if (!b.empty()) all.add(b.lo), all.add(b.hi);
  if (all.empty()) all.add({0, 0, 0});
  const float cx = (all.lo.x + all.hi.x) / 2, cy = (all.lo.y + all.hi.y) / 2;
  const float height = std::max(all.hi.z, 1.0f);
  const float reach = std::hypot(all.hi.x - all.lo.x, all.hi.y - all.lo.y) / 2;
  const float near = reach + 20, far = std::min(reach * 1.6f + 60, 330.0f);
  // At keyframe 0 the camera looks down on the model, steeply enough that the
  // picture stage's backdrop is all model and snow, no empty sky: the top of
  // the view still meets the ground well inside the far clip.
  const float start_radius = reach * 0.9f + 40;
  const double start_pitch = 62 * kPi / 180;
  const Vec3 centre{cx, cy, height * 0.4f};
  const float cruise = std::max(height / 3, 6.0f);
  std::vector<FlightKey> keys;
  const int last = std::max(last_frame, 1);
  for (int frame = 0; frame <= last; ++frame) {
    const double s = double(frame) / last;
    const double angle = -kPi / 2 + 2 * kPi * s;
    // Far at the start and the end, in close twice on the way.
    const double lap_radius = near + (far - near) * (0.5 + 0.5 * std::cos(4 * kPi * s));
    const double lap_height = cruise + height * 0.12 * std::sin(6 * kPi * s);
    const double start = 1 - smoothstep(s / 0.12);
    float radius = static_cast<float>(lap_radius + (start_radius - lap_radius) * start);
    const double start_height = centre.z + start_radius * std::tan(start_pitch);
    const float z = static_cast<float>(lap_height + (start_height - lap_height) * start);
    Vec3 p{cx + radius * static_cast<float>(std::cos(angle)),
           cy + radius * static_cast<float>(std::sin(angle)), std::max(z, 2.0f)};
    for (int step = 0; step < 400 && inside_any(boxes, p); ++step) {
      radius += 2;
      p = {cx + radius * static_cast<float>(std::cos(angle)),
           cy + radius * static_cast<float>(std::sin(angle)), p.z};
    }
    keys.push_back({frame, p, centre, 0});
  }
  return keys;
}

CameraSample camera_at(const CameraPath &path, Fit fit, double seconds) {
  if (path.samples.empty()) return {};
  const size_t n = path.samples.size();
  double at = path.seconds > 0 ? std::clamp(seconds / path.seconds, 0.0, 1.0) * (n - 1) : 0;
  const size_t i = std::min(static_cast<size_t>(at), n - 1), j = std::min(i + 1, n - 1);
  const float w = static_cast<float>(at - i);
  const CameraSample &a = path.samples[i], &b = path.samples[j];
  auto lerp = [w](Vec3 x, Vec3 y) { return x + (y - x) * w; };
  auto place = [&fit](Vec3 p) { return p * fit.scale + fit.offset; };
  return {seconds, place(lerp(a.position, b.position)), place(lerp(a.target, b.target)),
          lerp(a.up, b.up)};
}

float roll_of(Vec3 position, Vec3 target, Vec3 up) {
  const Vec3 forward = target - position;
  const Vec3 right = cross(forward, {0, 0, 1});
  if (length(forward) <= 0 || length(right) <= 1e-6f * length(forward) || length(up) <= 0) return 0;
  const Vec3 upright = cross(right, forward);
  const float angle =
      std::atan2(dot(up, right) / length(right), dot(up, upright) / length(upright));
  return std::isfinite(angle) ? static_cast<float>(angle * 180 / kPi) : 0.0f;
}

std::vector<FlightKey> follow_camera(const CameraPath &path, Fit fit, int last_frame) {
  std::vector<FlightKey> keys;
  const int last = std::max(last_frame, 1);
  for (int frame = 0; frame <= last; ++frame) {
    const CameraSample c = camera_at(path, fit, path.seconds * frame / last);
    Vec3 target = c.target;
    if (length(target - c.position) < 1e-3f) target = c.position + Vec3{0, 1, 0};
    keys.push_back({frame, c.position, target, roll_of(c.position, target, c.up)});
  }
  return keys;
}

} // namespace import
