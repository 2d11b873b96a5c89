// The rasterizer's internals: the edge set-up, the span filler and its state,
// the five clip stages and their counters. Only the rasterizer's own files,
// its tests and its benchmarks include this; every other caller uses
// raster.h.
#pragma once

#include <array>
#include <cstdint>

#include "raster/raster.h"
#include "scene/scene.h"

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
// triangle (uca, vca, zca, curtex) or by the edge set-up. Each thread has its
// own, so that two threads can fill different row bands of the same frame.
extern thread_local int32_t xlc, xla; // left edge x at the current row, per-row step
extern thread_local int32_t xrc, xra; // right edge x and its step
extern thread_local float zlc, zla;   // iz along the left edge (float)
extern thread_local int32_t ulc, ula; // uz along the left edge
extern thread_local int32_t vlc, vla; // vz along the left edge
extern thread_local int32_t uca, vca; // per-pixel steps of uz and vz along a row
extern thread_local float zca;        // per-pixel step of iz along a row
extern thread_local const uint8_t *curtex;

// The rows [y0, y1) that the calling thread's fills write, on top of the clip
// rectangle: every row by default. A band only limits which rows are
// written; the edges are stepped over the other rows exactly as if they were
// drawn, so every pixel within the band gets the same writes it would get
// without the band.
struct FillBand {
  int32_t y0, y1;
};
inline constexpr FillBand kEveryRow{INT32_MIN, INT32_MAX};
extern thread_local FillBand fill_band;

// The clip stages, in the order drawtexturepoly tries them.
enum class ClipStage : int { near, left, right, top, bottom };
inline constexpr int kClipStages = 5;

// How many triangles each clip stage was given and how many it handed on;
// reset_clip_counts() zeroes them. For tests and the benchmarks. Counted per
// thread, so they are the whole frame's only on a one-thread fill: a thread
// that fills one band runs the clip stages of the faces of its band only.
struct ClipCounts {
  uint64_t in[kClipStages];
  uint64_t out[kClipStages];
  int deepest; // most clip stages running at once
};
extern thread_local ClipCounts clipcounts;
void reset_clip_counts();

// Nesting limit of the clip stages. A triangle passes each stage at most once,
// so five suffice; a triangle nested deeper (only damaged, non-finite input can
// do that) is dropped, so the recursion always ends.
inline constexpr int kMaxClipNesting = 8;

// The default's watch over two threads. While the engine would draw with
// two, a trial now and then draws a few frames alternately with two threads
// and with one, and the frames up to the next trial use whichever count drew
// its frames faster (by the median of each): a machine busy with other work
// can make the second thread cost more than it brings, and a quiet one gives
// it back at the next trial. The frames are the same either way; only their
// time depends on the choice.
class ThreadTrials {
public:
  static constexpr int kFirstTrial = 4; // frames before the first trial
  static constexpr int kPairs = 3;      // frames with each count in a trial
  static constexpr int kSettled = 150;  // frames between trials

  // The threads for the next frame: 1 or 2.
  int threads() const;
  // The time of the frame just drawn with threads() threads.
  void record(double seconds);
  // The count the last trial chose (2 before the first).
  int settled() const { return settled_; }

private:
  int settled_ = 2;
  int countdown_ = kFirstTrial; // frames before the next trial
  int trial_frame_ = -1;        // the frame within a trial; -1 between trials
  std::array<double, kPairs> two_{}, one_{};
};
