// The flight the show looks through (the third camera): either a lap of our
// own around the fitted model, or the model's own animated camera sampled at
// every keyframe. Scene units, z up; 70 ticks a second, a keyframe every
// four ticks.
#pragma once

#include <span>
#include <vector>

#include "import/model.h"
#include "import/passes.h"

namespace import {

inline constexpr double kKeyframesPerSecond = 70.0 / 4.0;
inline constexpr int kMinSeconds = 5;
inline constexpr int kMaxSeconds = 600;
// The default show's scene stage lasts about this long.
inline constexpr int kDefaultSeconds = 51;
// The flight keeps this far outside every mesh's box.
inline constexpr float kClearance = 2.0f;

struct FlightKey {
  int frame = 0;
  Vec3 position, target;
  float roll = 0; // degrees
};

// The last keyframe of a flight of `seconds` (N x 70 / 4, rounded).
int last_frame_for(double seconds);

// One slow lap at about a third of the model's height, looking at its centre,
// rising and falling gently, with a dolly in and out; keyframe 0 looks down on
// the model at about 45 degrees. Never within kClearance of a box.
std::vector<FlightKey> orbit_flight(std::span<const Box> boxes, int last_frame);

// The model's camera, its path stretched over keyframes 0..last_frame and
// placed by `fit`.
std::vector<FlightKey> follow_camera(const CameraPath &path, Fit fit, int last_frame);

// The pose of `path` at `seconds`, placed by `fit` (for tests and the above).
CameraSample camera_at(const CameraPath &path, Fit fit, double seconds);

// Roll in degrees: the angle from the upright view about the viewing axis to
// the camera's up vector.
float roll_of(Vec3 position, Vec3 target, Vec3 up);

} // namespace import
