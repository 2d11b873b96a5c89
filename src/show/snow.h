// Snow: 250 particles in a box in front of the camera, moved as one field by a
// velocity that follows the camera's orientation, projected with a fixed
// perspective and drawn as depth-tested dots whose size falls with distance.
// The particles draw from the show's one random number generator.
#pragma once

#include <array>
#include <cstdint>

// A particle's position in fixed point with 8 fraction bits (256 is one
// unit): x and y from the projection centre, z the depth.
struct SnowParticle {
  int32_t x, y, z;
};

inline constexpr int kSnowParticles = 250;
extern std::array<SnowParticle, kSnowParticles> snowpart;

// The two kinds of snow: the picture stage's slow drift (jitter below 4,
// projection factor 128) and the scene stage's fast fall (64 and 256).
enum class SnowVariant { slow, fast };

// Three draws: depth, then x, then y, within the screen's box (maxx, maxy).
void place_particle(SnowParticle &p);
// Places all 250 particles, in array order.
void place_snow();
// One frame: a shared velocity from the active camera's matrix, then five
// passes that move every particle, in array order.
void snow_step(SnowVariant variant);

// One particle's move in one pass: add the velocity, project with the fixed
// centre (160, 100), place it anew when it left the window or the depth range
// 0 to 256 units, and draw it at the projected place with its depth.
using SnowVelocity = std::array<int32_t, 3>;
void move_particle(SnowParticle &p, const SnowVelocity &v, SnowVariant variant);

// Draws one particle at (x, y): a 13-dot ball at depth 32 or less, a plus up
// to 64, one dot beyond. Only colour's low byte is stored.
void ball(int32_t x, int32_t y, int32_t depth, int32_t colour);
// Plots one dot inside the clip rectangle (its bottom row excluded) when it
// is strictly nearer than what Izbuf holds there.
void dlot(int32_t x, int32_t y, int32_t depth, int32_t colour);
