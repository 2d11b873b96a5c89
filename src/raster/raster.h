// The rasterizer: clipping of projected triangles against the near plane and
// the four edges of the clip rectangle, and the perspective-correct,
// depth-buffered texture filler that writes them into dblbuf and Izbuf.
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

// Edge set-up from the higher vertex a to the lower vertex b; returns the pixel
// rows the edge spans (0: none, and then nothing is set).
int32_t setupleft(const Vertex *a, const Vertex *b);
int32_t setupright(const Vertex *a, const Vertex *b);
// Fills rows ceil(y0) up to, not including, ceil(y1) between the current edges
// and steps the edges one row per row.
void fill16btg(float y0, float y1);

// The five clip stages. Each cuts the triangle at its bound and hands one or
// two triangles on its inner side back to drawtexturepoly.
void doclipzpoly(Face *face);
void doclipminxpoly(Face *face);
void doclipmaxxpoly(Face *face);
void doclipminypoly(Face *face);
void doclipmaxypoly(Face *face);

// Filler state, in 16.16 fixed point where not said otherwise. Set for each
// triangle (uca, vca, zca, curtex) or by the edge set-up.
extern int32_t xlc, xla; // left edge x at the current row, per-row step
extern int32_t xrc, xra; // right edge x and its step
extern float zlc, zla;   // iz along the left edge (float)
extern int32_t ulc, ula; // uz along the left edge
extern int32_t vlc, vla; // vz along the left edge
extern int32_t uca, vca; // per-pixel steps of uz and vz along a row
extern float zca;        // per-pixel step of iz along a row
extern const uint8_t *curtex;

// The clip stages, in the order drawtexturepoly tries them.
enum class ClipStage : int { near, left, right, top, bottom };
inline constexpr int kClipStages = 5;

// How many triangles each clip stage was given and how many it handed on;
// reset_clip_counts() zeroes them. For tests and the benchmarks.
struct ClipCounts {
  uint64_t in[kClipStages];
  uint64_t out[kClipStages];
  int deepest; // most clip stages running at once
};
extern ClipCounts clipcounts;
void reset_clip_counts();

// Nesting limit of the clip stages. A triangle passes each stage at most once,
// so five suffice; a triangle nested deeper (only damaged, non-finite input can
// do that) is dropped, so the recursion always ends.
inline constexpr int kMaxClipNesting = 8;
