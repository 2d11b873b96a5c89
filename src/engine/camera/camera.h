// Cameras and projection: the four slots, the world-to-camera matrix built from
// position, target, up and bank, the lens table, and the screen window with the
// projection scalers that the object drawing and the rasterizer read. The
// records and globals themselves live in scene/view.h.
#pragma once

#include <cstdint>

#include "scene/math/math3d.h"
#include "scene/view.h"

inline constexpr int kLensTableSize = 10;
extern const float llens[kLensTableSize]; // lens lengths, millimetres
extern const float lfov[kLensTableSize];  // matching fields of view, degrees

// The engine's approximate square root: exact at powers of four, otherwise too
// large by at most about 6.1 %.
float fast_sqrt(float s);

void set_active_camera(int32_t index);
void set_camera_up(float x, float y, float z);
void set_camera_lens(float lens);
void set_camera_window(int32_t xmin, int32_t ymin, int32_t xmax, int32_t ymax, int32_t xlen);
void set_camera_vars();
void make_camera(Vector pos, Vector target, Vector up, Matrix *out, float bank);
void make_camera_matrix();
int32_t new_camera();
void set_camera_pos(float x, float y, float z);
void set_camera_target(float x, float y, float z);
void set_camera_fov(float fov);
void set_camera_bank(float bank);
