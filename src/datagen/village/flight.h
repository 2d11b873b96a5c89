// The flight camera's path through the village: shots given as points the
// camera passes, where it looks and how fast it goes, smoothed through a
// spline and keyed at even keyframe steps.
#pragma once

#include <vector>

#include "datagen/village/model.h"

namespace village {

inline constexpr int kLastFrame = 900;

// The flight's keys, from keyframe 0 to kLastFrame.
std::vector<CameraKey> flight_keys();

// The camera's positions along the flight, every `step` keyframes (for
// keeping things out of its way).
std::vector<Vec3> flight_samples(double step);

} // namespace village
