#include "datagen/village/flight.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "datagen/village/builder.h"

namespace village {
namespace {

// One point the camera passes: where it is, what it looks at (blended by
// `focus_weight` with a point on the path ahead of it) and its speed, in
// scene units a second before the whole flight is fitted to its length.
struct Shot {
  Vec3 at;
  Vec3 focus;
  float focus_weight;
  float speed;
};

constexpr Vec3 kNone{0, 0, 0};

// In order: the credits' backdrop looking down on the southern fields; the
// swing round the street's west end; down the street; into the square, the
// tree with the church behind it, round the square; up beside the tower and
// over the church towards the pond; skimming the ice; south past the forest
// and the street's east end; west along the back lane; climbing away and
// looking back at the village for the closing panorama.
constexpr Shot kShots[] = {
    {{-135, -140, 40}, {-107.2f, -111.2f, 0}, 1.0f, 7},
    {{-168, -64, 18}, {-120, -5, 0}, 0.5f, 13},
    {{-160, -16, 9}, {-100, 0, 2}, 0.6f, 12},
    {{-146, -1, 6}, {-90, 0, 3}, 0.5f, 12},
    {{-120, 1.5f, 4.8f}, kNone, 0, 12},
    {{-90, -2, 4.5f}, kNone, 0, 12},
    {{-60, 2, 4.5f}, kNone, 0, 12},
    {{-40, 0, 4.6f}, kNone, 0, 11},
    {{-24, 3, 5}, {0, 28, 7}, 0.3f, 10},
    {{-12, 10, 5.5f}, {0, 28, 8}, 0.7f, 9},
    {{-1, 13, 6}, {0, 30, 9}, 0.9f, 8},
    {{12, 17, 6.5f}, {0, 30, 8}, 0.8f, 9},
    {{17, 29, 7.5f}, {0, 30, 8}, 0.8f, 9},
    {{12, 40, 9}, {0, 28, 7}, 0.6f, 9},
    {{-2, 41.5f, 11}, {-5, 54, 16}, 0.6f, 9},
    {{-22, 46, 14}, {-5, 54, 18}, 0.85f, 9},
    {{-27, 57, 22}, {-3, 58, 20}, 0.85f, 9},
    {{-18, 68, 30}, {30, 76, 0}, 0.8f, 10},
    {{2, 62, 35.5f}, {55, 80, 0}, 0.8f, 11},
    {{22, 70, 25}, {60, 80, 0}, 0.6f, 12},
    {{38, 76, 10}, {80, 82, 1}, 0.4f, 12},
    {{50, 79, 3.6f}, kNone, 0, 12},
    {{64, 80, 3.4f}, kNone, 0, 12},
    {{80, 77, 3.8f}, kNone, 0, 12},
    {{100, 62, 5}, kNone, 0, 13},
    {{120, 44, 6}, kNone, 0, 13},
    {{137, 20, 6}, kNone, 0, 13},
    {{138, -6, 6}, kNone, 0, 13},
    {{133, -28, 5.5f}, kNone, 0, 12},
    {{112, -40, 5}, kNone, 0, 12},
    {{80, -40, 4.6f}, kNone, 0, 12},
    {{48, -40, 4.6f}, kNone, 0, 12},
    {{20, -44, 6.5f}, {0, 0, 2}, 0.2f, 12},
    {{0, -62, 14}, {0, 10, 0}, 0.5f, 11},
    {{-16, -86, 24}, {0, 10, 0}, 0.85f, 7},
    {{-24, -102, 30}, {0, 10, 0}, 1.0f, 1.5f},
};
constexpr int kShotCount = static_cast<int>(std::size(kShots));

constexpr int kKeySpacing = 15;
constexpr double kKeyframesPerSecond = 17.5;
constexpr int kSamplesPerShot = 256;

Vec3 lerp(Vec3 a, Vec3 b, double t) { return a + (b - a) * static_cast<float>(t); }

// Catmull-Rom through points[0..n-1] at u in [0, n-1]; the ends repeat.
template <typename Get> Vec3 spline(Get point, double u) {
  const int n = kShotCount;
  const int i = std::clamp(static_cast<int>(u), 0, n - 2);
  const double t = u - i;
  const Vec3 p0 = point(std::max(i - 1, 0)), p1 = point(i), p2 = point(i + 1),
             p3 = point(std::min(i + 2, n - 1));
  const double t2 = t * t, t3 = t2 * t;
  auto mix = [&](float a, float b, float c, float d) {
    return static_cast<float>(0.5 * (2 * b + (-a + c) * t + (2 * a - 5 * b + 4 * c - d) * t2 +
                                     (-a + 3 * b - 3 * c + d) * t3));
  };
  return {mix(p0.x, p1.x, p2.x, p3.x), mix(p0.y, p1.y, p2.y, p3.y), mix(p0.z, p1.z, p2.z, p3.z)};
}

double linear(double u, float Shot::*field) {
  const int i = std::clamp(static_cast<int>(u), 0, kShotCount - 2);
  const double t = u - i;
  return kShots[i].*field * (1 - t) + kShots[i + 1].*field * t;
}

double length(Vec3 v) {
  return std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
}

// The path sampled densely: spline parameter, arc length and time in
// keyframes at each sample.
struct Flight {
  std::vector<double> u, s, t;

  Flight() {
    const int count = (kShotCount - 1) * kSamplesPerShot;
    double arc = 0, time = 0;
    Vec3 last = position(0);
    for (int k = 0; k <= count; ++k) {
      const double uk = static_cast<double>(k) / kSamplesPerShot;
      const Vec3 p = position(uk);
      const double ds = length(p - last);
      arc += ds;
      time += ds / linear(uk, &Shot::speed);
      last = p;
      u.push_back(uk);
      s.push_back(arc);
      t.push_back(time);
    }
    for (double &tk : t)
      tk *= kLastFrame / time;
  }

  static Vec3 position(double u) {
    return spline([](int i) { return kShots[i].at; }, u);
  }

  // `value` where `key` (growing) reaches x; a linear search is fine, the
  // flight is built once.
  static double interp(const std::vector<double> &key, const std::vector<double> &value, double x) {
    if (x <= key.front()) return value.front();
    for (size_t i = 1; i < key.size(); ++i)
      if (key[i] >= x) {
        const double w = (x - key[i - 1]) / std::max(key[i] - key[i - 1], 1e-12);
        return value[i - 1] + (value[i] - value[i - 1]) * w;
      }
    return value.back();
  }
  double u_at_time(double frame) const { return interp(t, u, frame); }
  double u_at_arc(double arc) const { return interp(s, u, arc); }
  double arc_at_time(double frame) const { return interp(t, s, frame); }

  Vec3 target(double frame) const {
    const double uu = u_at_time(frame);
    const Vec3 pos = position(uu);
    Vec3 ahead = position(u_at_arc(arc_at_time(frame) + 18.0));
    if (length(ahead - pos) < 8.0) { // near the end: keep looking the same way
      const Vec3 back = position(u_at_arc(arc_at_time(frame) - 18.0));
      ahead = pos + (pos - back);
    }
    ahead.z -= 2.5f;
    const Vec3 focus = spline([](int i) { return kShots[i].focus; }, uu);
    return lerp(ahead, focus, linear(uu, &Shot::focus_weight));
  }

  double heading(double frame) const {
    const Vec3 a = position(u_at_time(frame - 0.5)), b = position(u_at_time(frame + 0.5));
    return std::atan2(b.y - a.y, b.x - a.x);
  }

  // Degrees of roll into a turn: from the sideways acceleration, averaged
  // over a second so the horizon leans in smoothly, never more than 8.
  double roll(double frame) const {
    double sum = 0;
    int n = 0;
    for (double d = -9; d <= 9; d += 1.5, ++n) {
      const double f0 = std::clamp(frame + d - 2, 0.0, double(kLastFrame));
      const double f1 = std::clamp(frame + d + 2, 0.0, double(kLastFrame));
      if (f1 <= f0) continue;
      double turn = heading(f1) - heading(f0);
      turn = std::remainder(turn, 2 * std::numbers::pi);
      const double seconds = (f1 - f0) / kKeyframesPerSecond;
      const double speed = (arc_at_time(f1) - arc_at_time(f0)) / seconds;
      sum += speed * turn / seconds;
    }
    return std::clamp(-0.9 * sum / n, -8.0, 8.0);
  }
};

const Flight &flight() {
  static const Flight f;
  return f;
}

} // namespace

std::vector<CameraKey> flight_keys() {
  const Flight &f = flight();
  std::vector<CameraKey> keys;
  for (int frame = 0; frame <= kLastFrame; frame += kKeySpacing) {
    const Vec3 pos = Flight::position(f.u_at_time(frame));
    const Vec3 target = f.target(frame);
    keys.push_back({frame,
                    {snap(pos.x), snap(pos.y), snap(pos.z)},
                    {snap(target.x), snap(target.y), snap(target.z)},
                    static_cast<float>(std::round(f.roll(frame) * 16) / 16)});
  }
  return keys;
}

std::vector<Vec3> flight_samples(double step) {
  const Flight &f = flight();
  std::vector<Vec3> out;
  for (double frame = 0; frame <= kLastFrame; frame += step)
    out.push_back(Flight::position(f.u_at_time(frame)));
  return out;
}

} // namespace village
