// The frame drawn again for study: the scene of the frame the driver last
// presented, re-drawn at the same keyframe time through the same camera and
// window into buffers of study's own, with every face the object drawing
// hands over recorded in hand-over order, with the triangles the filler
// received after clipping and the pixels each face wrote. Playback at the
// same fr is deterministic, so this is the frame's own drawing, minus snow;
// in the picture stage it is the drawing of the stage's backdrop. The show's
// state (buffers, counters, frame stamps) is left exactly as it was.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "scene/scene.h"

struct StudyFace {
  const Face *face = nullptr;
  int32_t bucket = 0;    // the depth bucket it was filed in
  int32_t object = 0;    // its object's place in the draw chain, from 0 (place_faces)
  int32_t number = 0;    // its number within the object, file order from 0 (place_faces)
  int32_t triangles = 0; // triangles it handed to the filler after clipping
  int32_t pixels = 0;    // pixels it wrote (each lowered the depth there)
};

struct StudyTriangle {
  int32_t face; // index into FrameStudy::faces
  float x[3], y[3];
};

struct FrameStudy {
  std::array<uint8_t, kScreenPixels> colour{};   // the frame as the faces drew it
  std::array<uint16_t, kScreenPixels> depth{};   // and its depth buffer
  std::array<int32_t, kScreenPixels> writer{};   // the face that wrote last, -1: none
  std::array<uint8_t, kScreenPixels> overdraw{}; // writes per pixel, at most 255
  std::vector<StudyFace> faces;                  // every filed face, hand-over order
  std::vector<StudyTriangle> triangles;          // what the filler received, in order
  int32_t drawn = 0;                             // faces drawn (the first `drawn`)
  int32_t objects = 0;                           // objects drawn
  bool placed = false; // the faces' object and number are filled in (place_faces)
};

// Re-draws the presented frame's scene into `study`, drawing only the first
// `limit` faces of the hand-over (every face when limit is negative).
void redraw_frame(FrameStudy &study, int32_t limit = -1);

// The same record made while the show draws its own next frame, at no cost
// of a second drawing: between the two calls the faces the show hands over go
// through study's recording (each to the filler exactly once, on this thread,
// in the same order), so the show's frame is the one it draws without it.
// stop_recording puts the show's drawpoly back; it is true when the frame's
// faces were recorded whole (a picture-stage frame or a frame without faces
// records nothing). frame_recorded says so until the next redraw.
void record_next_frame(FrameStudy &study);
bool stop_recording();
bool frame_recorded();

// One face that covered a pixel, as the filler drew it there.
struct PixelCover {
  int32_t face = -1;                // index into FrameStudy::faces
  uint16_t depth = 0;               // the face's depth at the pixel
  uint16_t before = 0;              // the depth buffer's value before the face
  bool passed = false;              // its depth was below that, so it wrote the pixel
  uint8_t texel_x = 0, texel_y = 0; // the texel it took: column and row of its texture
  uint8_t colour = 0;               // the colour index it wrote (or would have written)
};

// Why a pixel of the presented frame has its colour: the faces that covered
// it in hand-over order, then what the snow and the smoothing pass did there.
struct PixelHistory {
  int32_t x = 0, y = 0;
  std::vector<PixelCover> covers;
  uint8_t faces_colour = 255;  // after the faces (the picture stage: the backdrop)
  uint16_t faces_depth = 511;  // and their depth
  uint8_t raw = 255;           // after the snow: the frame before smoothing
  uint16_t depth = 511;        // and the depth the smoothing pass read
  bool snow = false;           // the snow drew a dot here
  bool smoothed = false;       // the smoothing pass covers the pixel's row
  uint8_t average = 0;         // of the pixel, its left, right and upper neighbours
  uint8_t smooth_colour = 255; // what the smoothing pass wrote
  uint8_t shown = 255;         // the presented pixel (the picture stage: with the picture)
};

// The history of pixel (x, y) of the presented frame (on screen), drawing
// the frame again into `study`.
PixelHistory pixel_history(FrameStudy &study, int32_t x, int32_t y);

// Fills in each face's object and number (the views and overlays that name
// faces need them; the others spare the look-ups).
void place_faces(FrameStudy &study);

// Counts over the drawn faces: those that reached the filler, those that
// wrote a pixel, and the pixels written.
struct FrameCounts {
  int32_t faces_filled = 0;
  int32_t faces_with_pixels = 0;
  int64_t pixels = 0;
};
FrameCounts count_frame(const FrameStudy &study);
