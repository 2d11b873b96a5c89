#include "import/flight.h"

#include <algorithm>
#include <array>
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

namespace {

// The camera's axes looking from `from` at `to` with z up: right, up in the
// picture, forward.
struct ViewAxes {
  Vec3 right, up, forward;
};

ViewAxes view_axes(Vec3 from, Vec3 to) {
  Vec3 forward = to - from;
  forward = forward * (1 / std::max(length(forward), 1e-6f));
  Vec3 right = cross(forward, {0, 0, 1});
  if (length(right) < 1e-6f) right = {1, 0, 0};
  right = right * (1 / length(right));
  return {right, cross(right, forward), forward};
}

std::array<Vec3, 8> corners(const Box &b) {
  std::array<Vec3, 8> out;
  for (int i = 0; i < 8; ++i)
    out[i] = {i & 1 ? b.hi.x : b.lo.x, i & 2 ? b.hi.y : b.lo.y, i & 4 ? b.hi.z : b.lo.z};
  return out;
}

// The least distance from `aim` along `direction` (a unit vector from the aim
// to the camera) at which every corner of `box` lies in front of the camera
// with |cy| <= rows x cz and |cx| <= columns x cz. A point's camera depth is
// its depth from the aim plus the distance, and its offsets across the view
// do not change with the distance, so each corner gives its bound directly.
float distance_to_show(const Box &box, Vec3 aim, Vec3 direction, float rows, float columns) {
  const ViewAxes axes = view_axes(aim + direction, aim);
  float need = 0;
  for (const Vec3 &c : corners(box)) {
    const Vec3 d = c - aim;
    const float depth = dot(d, axes.forward);
    need = std::max({need, std::abs(dot(d, axes.up)) / rows - depth,
                     std::abs(dot(d, axes.right)) / columns - depth, 2 - depth});
  }
  return need;
}

Vec3 direction_at(double angle, double elevation) {
  return {static_cast<float>(std::cos(angle) * std::cos(elevation)),
          static_cast<float>(std::sin(angle) * std::cos(elevation)),
          static_cast<float>(std::sin(elevation))};
}

} // namespace

std::vector<FlightKey> orbit_flight(std::span<const Box> boxes, int last_frame) {
  Box all;
  for (const Box &b : boxes)
    if (!b.empty()) all.add(b.lo), all.add(b.hi);
  if (all.empty()) all.add({0, 0, 0});
  // A fitted model lies within a few hundred units; anything wider is
  // damaged and flown around as if it were this wide.
  auto bounded = [](Vec3 p) {
    auto b = [](float c) { return std::clamp(c, -1e5f, 1e5f); };
    return Vec3{b(p.x), b(p.y), b(p.z)};
  };
  all.lo = bounded(all.lo), all.hi = bounded(all.hi);
  const Vec3 aim{(all.lo.x + all.hi.x) / 2, (all.lo.y + all.hi.y) / 2, (all.lo.z + all.hi.z) / 2};
  // The close passes, a quarter and three quarters of the way round, face the
  // longer of the box's horizontal sides.
  const double first_angle = all.hi.x - all.lo.x > all.hi.y - all.lo.y ? -kPi : -kPi / 2;
  constexpr double kStartPitch = 62 * kPi / 180;
  constexpr float kClose = 0.9f, kFarRows = 0.62f, kFarColumns = 0.8f;
  constexpr float kHuge = 1e9f;
  std::vector<FlightKey> keys;
  const int last = std::max(last_frame, 1);
  for (int frame = 0; frame <= last; ++frame) {
    const double s = double(frame) / last;
    const double angle = first_angle + 2 * kPi * s;
    // At the start the camera comes down from overhead onto the lap, which
    // rises and falls gently.
    const double start = 1 - smoothstep(s / 0.12);
    const double lap_elevation = (14 + 6 * std::sin(6 * kPi * s)) * kPi / 180;
    const double elevation = lap_elevation + (kStartPitch - lap_elevation) * start;
    const Vec3 direction = direction_at(angle, elevation);
    const float filled = distance_to_show(all, aim, direction, kRowsSlope * kClose, kHuge);
    const float far = std::clamp(
        distance_to_show(all, aim, direction, kRowsSlope * kFarRows, kColumnsSlope * kFarColumns),
        filled, std::max(filled, kHazeDepth * 0.9f));
    // A long thin model filling the rows would be a slab across the picture
    // flown past in a moment: it comes in to a quarter of the far distance.
    const float close = std::max(filled, far / 4);
    // Close while looking down at the start, so that the top of the picture
    // still meets the snow inside the far clip; then far, in close twice on
    // the way, and far at the end.
    const double out = (0.5 + 0.5 * std::cos(4 * kPi * s)) * (1 - start);
    float distance = static_cast<float>(close + (far - close) * out);
    Vec3 p = aim + direction * distance;
    for (int step = 0; step < 400 && inside_any(boxes, p); ++step) {
      distance += 2;
      p = aim + direction * distance;
    }
    p.z = std::max(p.z, 2.0f);
    keys.push_back({frame, p, aim, 0});
  }
  return keys;
}

bool sees_any(const FlightKey &key, std::span<const Vec3> points) {
  const ViewAxes axes = view_axes(key.position, key.target);
  for (const Vec3 &p : points) {
    const Vec3 d = p - key.position;
    const float depth = dot(d, axes.forward);
    if (depth >= 1 && depth <= kHazeDepth && std::abs(dot(d, axes.up)) <= kRowsSlope * depth &&
        std::abs(dot(d, axes.right)) <= kColumnsSlope * depth)
      return true;
  }
  return false;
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
