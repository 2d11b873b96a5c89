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
  int32_t object = 0;    // its object's place in the draw chain, from 0
  int32_t number = 0;    // its number within the object, file order from 0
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
};

// Re-draws the presented frame's scene into `study`, drawing only the first
// `limit` faces of the hand-over (every face when limit is negative).
void redraw_frame(FrameStudy &study, int32_t limit = -1);

// Counts over the drawn faces: those that reached the filler, those that
// wrote a pixel, and the pixels written.
struct FrameCounts {
  int32_t faces_filled = 0;
  int32_t faces_with_pixels = 0;
  int64_t pixels = 0;
};
FrameCounts count_frame(const FrameStudy &study);
