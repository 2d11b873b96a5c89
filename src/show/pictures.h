// The picture build-up: each non-background pixel of a 240 x 100 picture
// becomes a part that starts at a random place within the picture's
// rectangle, moves towards its own pixel by an eighth of the remaining
// distance with a little jitter each frame, lives a random number of frames
// and vanishes. Parts are drawn into dblbuf after the smoothing pass, so they
// stay sharp. The parts draw from the show's one random number generator.
#pragma once

#include <array>
#include <cstdint>
#include <span>

inline constexpr int kPictureWidth = 240;
inline constexpr int kPictureHeight = 100;
inline constexpr int kPictureBytes = kPictureWidth * kPictureHeight;
inline constexpr int kPictures = 3;

// Each picture's part lifetimes (a random number below `range`, plus `base`)
// and how far a step goes (the remaining distance shifted right).
struct PictureTiming {
  int32_t range, base, xshift, yshift;
};
extern const std::array<PictureTiming, kPictures> kuvajuttu;

// One part; positions in fixed point with 8 fraction bits (256 is one pixel).
struct ImagePart {
  int32_t x, y;
  int32_t tx, ty;   // the part's own pixel
  int32_t age;      // frames
  int32_t lifetime; // frames; 0 once the part has died
  int32_t colour;
};

extern std::array<ImagePart, kPictureBytes> imagepart;
extern int32_t imagepartcount;
extern int32_t alivecount;

// Makes a part of every pixel of picture `p` that differs from its first
// byte, row by row; draws lifetime, x and y for each, in this order.
void start_picture(int p, std::span<const uint8_t, kPictureBytes> pixels);

// Ages, moves (by the steps of `timing`, the picture's record) and draws every
// part into dblbuf (rows of maxx + 1); a part whose age reaches its lifetime
// dies instead.
void move_picture_parts(const PictureTiming &timing);
