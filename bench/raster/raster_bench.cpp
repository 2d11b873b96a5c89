// Speed of the span filler on triangles of several sizes, of the clip stages,
// of the smoothing pass, and of one whole scene frame of the village.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "datagen/village/village.h"
#include "engine/anim/anim.h"
#include "engine/draw/draw.h"
#include "engine/draw/scene_frame.h"
#include "engine/loader/loader.h"
#include "engine/reset.h"
#include "raster/raster.h"
#include "show/smooth.h"

namespace {

struct Rng {
  uint64_t state;
  float in(float lo, float hi) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return lo + (hi - lo) * static_cast<float>(state >> 40) / 16777216.0f;
  }
};

// Buffers, a texture in material slot 1 and the full-screen window.
struct Target {
  std::vector<uint8_t> frame = std::vector<uint8_t>(kFramePixels, 255);
  std::vector<uint16_t> depth = std::vector<uint16_t>(kFramePixels, kEmptyDepth);
  std::vector<uint8_t> texture = std::vector<uint8_t>(kTextureBytes);
  Material mat{};

  Target() {
    for (int i = 0; i < kTextureBytes; ++i)
      texture[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    mat.texture = texture.data();
    material[1] = &mat;
    dblbuf = frame.data();
    Izbuf = depth.data();
    sxclipmin = 0;
    syclipmin = 0;
    sxclipmax = 319;
    syclipmax = 199;
    sxlen = kFrameWidth;
    zclip = 1.0f;
    zscaler = 1.0f;
    xscaler = 112.0f;
    yscaler = 93.0f;
    sxcenter = 159.0f;
    sycenter = 99.0f;
  }
  ~Target() {
    material[1] = nullptr;
    dblbuf = nullptr;
    Izbuf = nullptr;
  }
  void clear() {
    std::fill(frame.begin(), frame.end(), uint8_t{255});
    std::fill(depth.begin(), depth.end(), kEmptyDepth);
  }
};

struct Tri {
  Vertex v[3];
  Face face;
};

// One frame: the cleared target, then every triangle through the filler, each
// face linked to its triangle's own vertices.
void draw_frame(Target &target, std::vector<Tri> &tris) {
  target.clear();
  for (Tri &t : tris) {
    t.face.vert[0] = &t.v[0];
    t.face.vert[1] = &t.v[1];
    t.face.vert[2] = &t.v[2];
    drawtexturepoly(&t.face);
  }
}

// Triangles of about `size` pixels across, all on the screen, at depths 5 to 300.
std::vector<Tri> screen_triangles(int count, float size) {
  Rng rng{42};
  std::vector<Tri> tris(count);
  for (Tri &t : tris) {
    const float cx = rng.in(size, 319 - size), cy = rng.in(size, 199 - size);
    const float cz = rng.in(5, 300);
    for (Vertex &v : t.v) {
      v = Vertex{};
      v.sx = cx + rng.in(-size / 2, size / 2);
      v.sy = cy + rng.in(-size / 2, size / 2);
      v.iz = 1.0f / (cz * rng.in(0.9f, 1.1f));
      v.uz = rng.in(-200, 200) * v.iz;
      v.vz = rng.in(-200, 200) * v.iz;
      v.clip = 1;
    }
    t.face = Face{};
    t.face.mat = 1;
  }
  return tris;
}

void BM_FillTriangles(benchmark::State &state) {
  Target target;
  std::vector<Tri> tris = screen_triangles(512, static_cast<float>(state.range(0)));
  int64_t pixels = 0;
  for (auto _ : state) {
    draw_frame(target, tris);
    benchmark::DoNotOptimize(target.frame.data());
  }
  for (uint16_t d : target.depth)
    pixels += d != kEmptyDepth;
  state.counters["triangles/s"] =
      benchmark::Counter(static_cast<double>(tris.size()) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.counters["covered"] = static_cast<double>(pixels);
}
BENCHMARK(BM_FillTriangles)->Arg(4)->Arg(16)->Arg(64)->Arg(200);

// Camera-space triangles crossing the near plane and the screen edges.
void BM_ClipTriangles(benchmark::State &state) {
  Target target;
  Rng rng{7};
  std::vector<Tri> tris(512);
  for (Tri &t : tris) {
    for (Vertex &v : t.v) {
      v = Vertex{};
      v.cz = rng.in(-2, 12);
      v.cx = rng.in(-3, 3) * (v.cz + 2);
      v.cy = rng.in(-3, 3) * (v.cz + 2);
      v.u = rng.in(-300, 300);
      v.v = rng.in(-300, 300);
      project_vertex(v);
    }
    t.face = Face{};
    t.face.mat = 1;
  }
  for (auto _ : state) {
    draw_frame(target, tris);
    benchmark::DoNotOptimize(target.frame.data());
  }
  state.counters["triangles/s"] =
      benchmark::Counter(static_cast<double>(tris.size()) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClipTriangles);

void BM_SmoothLetterbox(benchmark::State &state) {
  std::vector<uint8_t> src(kFramePixels, 40), dst(kFramePixels), table(kIntensityBytes, 3);
  std::vector<uint16_t> depth(kFramePixels, 100);
  for (auto _ : state) {
    smooth_pass(SmoothVariant::letterbox, dst, src, depth, table, kFrameWidth, kFrameHeight);
    benchmark::DoNotOptimize(dst.data());
  }
}
BENCHMARK(BM_SmoothLetterbox);

// One scene frame of the show's village through camera 2 in the letterbox
// window, as the driver draws it (textures blank: the data is not read).
void BM_VillageSceneFrame(benchmark::State &state) {
  engine_reset();
  set_display_geometry();
  init_3d();
  const std::vector<uint8_t> bytes = make_village_scene();
  SceneLoadOptions load;
  load.data_dir = "/nonexistent";
  load.texture_failure = TextureFailure::blank;
  load.warn = [](std::string_view) {};
  SceneNode *head = load_3ds_scene_bytes(bytes, "toot.3ds", load);
  if (!head) {
    state.SkipWithError("the village did not load");
    return;
  }
  Object *chain = link_draw_chain(head);
  activate_all(head);
  start_anim(head);
  constexpr int kSlot = 2;
  set_scene_view(kSlot);
  std::vector<uint8_t> frame(kFramePixels);
  std::vector<uint16_t> depth(kFramePixels);
  dblbuf = frame.data();
  Izbuf = depth.data();
  float f = 0;
  for (auto _ : state) {
    draw_scene_frame(head, chain, kSlot, f);
    f = f >= static_cast<float>(Lastframe) ? 0 : f + 0.25f;
    benchmark::DoNotOptimize(frame.data());
  }
  dblbuf = nullptr;
  Izbuf = nullptr;
  engine_reset();
}
BENCHMARK(BM_VillageSceneFrame);

} // namespace
