// snowfall-frames: draws a fixed sequence of scene-stage frames of the default
// show, for instruction-counting profilers (callgrind, perf stat), whose
// counts, unlike times, repeat from run to run. Run it in a folder of show
// data (or --data DIR):
//
//   snowfall-frames [--data DIR] [--frames N] [--part geometry|fill|whole]
//   snowfall-frames [--data DIR] --audit-pre-test
//
// geometry: init_3Dframe, playback and draw_object for every object, the
// buckets emptied without filling; fill: the same and then the filler;
// whole: the scene-stage frame as the driver draws it (clears, geometry,
// fill, fast snow, letterbox smoothing pass, copy out). The frames cycle over
// keyframes 150, 450 and 750 and the quarter frame after each. It prints a
// checksum of the last frame and of the depth buffer, so that two builds can
// be compared. --audit-pre-test instead draws the geometry of every quarter
// keyframe of the scene (each scene frame the show draws at one tick a
// frame) with the object drawing's pre-test audited, and prints the counts;
// it fails when the pre-test skipped a face the filing would have filed.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "core/datafile.h"
#include "core/file.h"
#include "engine/anim/anim.h"
#include "engine/camera/camera.h"
#include "engine/draw/draw.h"
#include "engine/draw/scene_frame.h"
#include "engine/loader/loader.h"
#include "engine/reset.h"
#include "image/gif.h"
#include "own_scene.h"
#include "raster/raster.h"
#include "show/smooth.h"
#include "show/snow.h"

const char *program_name = "snowfall-frames";

namespace {

void geometry(float frame) { draw_scene_geometry(own.head, own.chain, kSlot, frame); }

void no_fill(Face *) {}

void whole(float frame) {
  draw_scene_frame(own.head, own.chain, kSlot, frame);
  snow_step(SnowVariant::fast);
  uint8_t *other = dblbuf == own.frame_a.data() ? own.frame_b.data() : own.frame_a.data();
  smooth_pass(SmoothVariant::letterbox, std::span(other, kFramePixels),
              std::span(dblbuf, kFramePixels), std::span(Izbuf, kFramePixels), own.intensity,
              kFrameWidth, kFrameHeight);
  dblbuf = other;
  std::memcpy(own.screen.data(), dblbuf, kFramePixels);
}

uint64_t fnv1a(const uint8_t *p, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i)
    h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

} // namespace

int main(int argc, char **argv) {
  int frames = 60;
  std::string part = "whole";
  bool audit = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--data" && i + 1 < argc) {
      data_dir = argv[++i];
    } else if (arg == "--frames" && i + 1 < argc) {
      frames = std::atoi(argv[++i]);
    } else if (arg == "--part" && i + 1 < argc) {
      part = argv[++i];
    } else if (arg == "--audit-pre-test") {
      audit = true;
    } else {
      std::fprintf(stderr, "usage: snowfall-frames [--data DIR] [--frames N] "
                           "[--part geometry|fill|whole] [--audit-pre-test]\n");
      return 2;
    }
  }
  if (part != "geometry" && part != "fill" && part != "whole") give_up("unknown part " + part);
  load_own_scene();
  if (audit) {
    pre_test_audit = PreTestAudit{.on = true};
    drawpoly = no_fill;
    for (int q = 0; q <= 4 * Lastframe; ++q) {
      geometry(static_cast<float>(q) * 0.25f);
      dump_polygons2();
    }
    std::printf("pre-test audit: %d frames, %lld faces past the back-face test, %lld skipped, "
                "%lld of them filed had their corners been transformed\n",
                4 * Lastframe + 1, static_cast<long long>(pre_test_audit.faces),
                static_cast<long long>(pre_test_audit.skipped),
                static_cast<long long>(pre_test_audit.missed));
    return pre_test_audit.missed == 0 ? 0 : 1;
  }
  const float keys[] = {150.0f, 150.25f, 450.0f, 450.25f, 750.0f, 750.25f};
  for (int i = 0; i < frames; ++i) {
    const float t = keys[i % 6];
    if (part == "whole") {
      whole(t);
    } else {
      clear_frame_buffers();
      geometry(t);
      if (part == "geometry") drawpoly = no_fill;
      dump_polygons2();
      drawpoly = drawtexturepoly;
    }
  }
  std::printf("frame %016llx depth %016llx\n",
              static_cast<unsigned long long>(fnv1a(dblbuf, kFramePixels)),
              static_cast<unsigned long long>(
                  fnv1a(reinterpret_cast<const uint8_t *>(Izbuf), 2 * kFramePixels)));
  return 0;
}
