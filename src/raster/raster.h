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
#include <span>
#include <string>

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

// A look at the fill for study mode: when set, drawtexturepoly calls it for
// every triangle it is about to fill after the clip stages, with its three
// corners, once per triangle on a one-thread fill (a fill in row bands
// calls it once in each band that draws the face: in one or more). It may
// only read. Null in the show.
using FillTriangleHook = void (*)(const Face &face, const Vertex &a, const Vertex &b,
                                  const Vertex &c);
extern FillTriangleHook fill_triangle_hook;

// ---- the fill on two threads ---------------------------------------------
//
// The fill may run as row bands of the frame on two threads at once, each
// band drawing, in the same order, the faces that can write its rows, and
// writing only its own rows (see FillBand in raster_local.h). Every pixel
// gets the same sequence of writes as in a single-thread fill, so the frame
// is the same either way. Builds without threads (SNOWFALL_FILL_THREADS off,
// and the browser build) always fill on one thread.

// How many threads the fill and the object drawing use: 1 or 2. By default
// the engine chooses per frame (choose_fill_threads): two for a large scene
// where the build has threads and the machine more than one core, otherwise
// one. The environment variable SNOWFALL_THREADS=1 or =2 forces one or two;
// =auto leaves the choice to the engine (threads_setting reads it).
int fill_threads();
// The threads a SNOWFALL_THREADS value asks for: 1 or 2 forced, 0 for the
// engine's choice. No value (null) and "auto" leave the choice to the
// engine; so does any other value, with one line for stderr in `warning`
// naming it and saying so.
int threads_setting(const char *value, std::string &warning);
// Forces the number of threads (values above 2 mean 2, below 1 mean 1;
// a build without threads keeps 1). For tests and the benchmarks.
void set_fill_threads(int threads);
// Back to the default: the engine chooses per frame, one thread until it does.
void set_fill_threads_automatic();
bool fill_threads_automatic();
// The engine's choice for the frame it starts: two threads when
// `large_scene` (and two are available), otherwise one. Forced settings
// stay as they are. Where it would take two, it times the frames (from here
// to fill_frame_drawn) and now and then tries one thread against two,
// keeping whichever draws faster (ThreadTrials in raster_local.h).
void choose_fill_threads(bool large_scene);
// The end of the frame that choose_fill_threads started: its faces are drawn
// and filled.
void fill_frame_drawn();

// The `band` a walk of run_fill_bands is given when it draws every row.
inline constexpr int kEveryBand = -1;

// Runs walk(context, band) once for each band: band 0 the rows above
// splits[0], band k the rows from splits[k - 1] up to splits[k], the last
// the rows from the last split on (splits in increasing order). The calling
// thread and the fill's worker thread (started on the first call and kept
// for the life of the program) each take the next band as they come free,
// each walk limited to its band's rows; returns when all have run. `walk`
// must only draw through drawtexturepoly; it may not touch anything else
// that the runs share. With fill_threads() == 1 (or no splits) it runs
// walk(context, kEveryBand) once on the calling thread with every row.
void run_fill_bands(std::span<const int32_t> splits, void (*walk)(void *context, int band),
                    void *context);

// Runs task(context, part) for every part from 0 to count - 1, each once,
// the calling thread and the fill's worker thread (when fill_threads() > 1)
// each taking the next part as they come free; returns when all have run.
// With fill_threads() == 1 all run on the calling thread, in order. The
// object drawing splits a frame's faces with it.
void run_in_parts(void (*task)(void *context, int part), void *context, int count);
