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

// The picture as the engine projects it (set_camera_vars on the scene's
// letterbox): a point at camera depth cz shows cx / cz x 158 columns and
// cy / cz x 100 rows from the letterbox's centre, which has 158 columns and
// 75 rows on either side. So a point is in the picture while |cy| <= 0.75 cz
// and |cx| <= cz.
inline constexpr float kRowsSlope = 0.75f;
inline constexpr float kColumnsSlope = 1.0f;
// Beyond this depth the haze hides everything.
inline constexpr float kHazeDepth = 480.0f;

// One slow lap around the model, aimed at the middle of its height. Its
// distance comes from the model's box as the picture shows it: on the close
// passes the box's height fills nine tenths of the picture's rows (coming no
// nearer than a quarter of the far distance, for long thin models), on the far
// ones the whole box shows within about two thirds of the rows and four
// fifths of the columns; the whole box's height is inside the picture at
// every keyframe. The close passes come at the broad sides of the model, so a
// long thin one shows large from its side. Keyframe 0 looks down on the model
// at 62 degrees. Never within kClearance of a box.
std::vector<FlightKey> orbit_flight(std::span<const Box> boxes, int last_frame);

// Whether a camera at `key` sees any of `points` inside the picture, nearer
// than the haze (roll left out).
bool sees_any(const FlightKey &key, std::span<const Vec3> points);

// The model's camera, its path stretched over keyframes 0..last_frame and
// placed by `fit`.
std::vector<FlightKey> follow_camera(const CameraPath &path, Fit fit, int last_frame);

// The pose of `path` at `seconds`, placed by `fit` (for tests and the above).
CameraSample camera_at(const CameraPath &path, Fit fit, double seconds);

// Roll in degrees: the angle from the upright view about the viewing axis to
// the camera's up vector.
float roll_of(Vec3 position, Vec3 target, Vec3 up);

} // namespace import
