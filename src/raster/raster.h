// The rasterizer's interface: the frame and depth buffers it writes and the
// entry that the object drawing hands each face to. It clips projected
// triangles against the near plane and the four edges of the clip rectangle
// and fills them, perspective-correct and depth-buffered, into dblbuf and
// Izbuf. Its own state (edges, spans, clip stages) is in raster_local.h,
// which only the rasterizer's files, its tests and its benchmarks include.
//
// A triangle is the scene's own Face, read with the per-frame results that the
// object drawing left in its three Vertex records. The rasterizer never
// changes a Face or a Vertex: the clip stages work on copies of their own.
#pragma once

#include <cstdint>

#include "scene/scene.h"

// The frame and the depth buffer that the filler writes: one colour index and
// one unsigned depth per pixel, rows of sxlen entries. Each must hold at least
// kFramePixels entries; the filler never writes outside the first kFramePixels,
// nor outside the clip rectangle [sxclipmin, sxclipmax) x [syclipmin, syclipmax).
inline constexpr int32_t kFrameWidth = 320;
inline constexpr int32_t kFrameHeight = 200;
inline constexpr int32_t kFramePixels = kFrameWidth * kFrameHeight;
inline constexpr uint16_t kEmptyDepth = 511; // Izbuf entry of a pixel nothing was drawn on

extern uint8_t *dblbuf;
extern uint16_t *Izbuf;

// The rasterizer's entry, stored in drawpoly: clips the triangle where needed
// and fills it. The Face and its corners are read, never written.
void drawtexturepoly(Face *face);
