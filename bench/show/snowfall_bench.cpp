// snowfall-bench: how fast the show's frame is, part by part, against a
// software-OpenGL peer drawing the same triangles, against the bare memory
// traffic of its fixed work, and over synthetic scenes of up to a million
// faces. Run it in a folder of show data (or --data DIR); after Google
// Benchmark's own lines it prints a table of medians and the summary.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/datafile.h"
#include "core/file.h"
#include "engine/anim/anim.h"
#include "engine/camera/camera.h"
#include "engine/draw/draw.h"
#include "engine/draw/scene_frame.h"
#include "engine/loader/loader.h"
#include "engine/reset.h"
#include "image/gif.h"
#include "memory_floor.h"
#include "own_scene.h"
#include "platform/headless.h"
#include "raster/raster.h"
#include "show/driver.h"
#include "show/music.h"
#include "show/pictures.h"
#include "show/smooth.h"
#include "show/snow.h"
#include "study/study.h"
#include "synthetic_scene.h"
#ifdef SNOWFALL_HAVE_PEER
#include "osmesa_peer.h"
#endif

const char *program_name = "snowfall-bench";

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

constexpr int kRepetitions = 5;

double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Samples in seconds that the benchmarks time themselves (the alternating
// peer runs), by name; the summary takes their medians.
std::map<std::string, std::vector<double>> samples;

// ---- the scene as the show draws it, loaded by the benchmark itself ------

enum class Loaded { none, own, big, show };
Loaded loaded = Loaded::none;

void unload() {
  if (loaded == Loaded::show) Deinit_Music();
  engine_reset();
  dblbuf = nullptr;
  Izbuf = nullptr;
  loaded = Loaded::none;
}

void use_own_scene() {
  if (loaded == Loaded::own) return;
  unload();
  load_own_scene();
  loaded = Loaded::own;
}

// The engine's part of a scene frame before the fill: a new frame, the
// animation at `frame`, the camera, every object filed in the buckets.
void scene_geometry(float frame) { draw_scene_geometry(own.head, own.chain, kSlot, frame); }

void no_fill(Face *) {}

// Empties the buckets without drawing.
void dump_without_fill() {
  drawpoly = no_fill;
  dump_polygons2();
  drawpoly = drawtexturepoly;
}

// The smoothing pass into the other frame and the swap, as the driver does.
void smooth_and_swap(SmoothVariant variant) {
  uint8_t *other = dblbuf == own.frame_a.data() ? own.frame_b.data() : own.frame_a.data();
  smooth_pass(variant, std::span(other, kFramePixels), std::span(dblbuf, kFramePixels),
              std::span(Izbuf, kFramePixels), own.intensity, kFrameWidth, kFrameHeight);
  dblbuf = other;
}

// The whole scene-stage frame: the driver's steps (draw_scene_frame with its
// clears, the fast snow, the letterbox smoothing pass and the swap) and the
// copy out that a display's present makes.
void whole_scene_frame(float frame) {
  draw_scene_frame(own.head, own.chain, kSlot, frame);
  snow_step(SnowVariant::fast);
  smooth_and_swap(SmoothVariant::letterbox);
  std::memcpy(own.screen.data(), dblbuf, kFramePixels);
}

// Keyframes of the default show at which the frame benchmarks draw.
std::vector<float> keyframes() { return {150.0f, 450.0f, 750.0f}; }

// Alternates between the keyframe and the next frame time, so that every
// frame's playback has work to do, as in the show.
float frame_time(int64_t i, float keyframe) { return keyframe + (i % 2 ? 0.25f : 0.0f); }

// ---- the show's own driver --------------------------------------------------

std::vector<uint8_t> presented(kScreenPixels);

// The headless backend with a sink that copies each frame out, as a display
// would.
void start_show() {
  unload();
  platform_use(headless_backend([](int, std::span<const uint8_t, kScreenPixels> frame,
                                   std::span<const uint8_t, kPaletteBytes>) {
    std::memcpy(presented.data(), frame.data(), kScreenPixels);
  }));
  show_start(ShowConfig{data_dir});
  loaded = Loaded::show;
}

// ---- benchmarks: the show's parts ---------------------------------------

void BM_TimeToFirstFrame(benchmark::State &state) {
  for (auto _ : state) {
    unload();
    const auto t0 = Clock::now();
    start_show();
    show_frame();
    state.SetIterationTime(seconds_since(t0));
  }
}

void BM_LoadSceneOnly(benchmark::State &state) {
  for (auto _ : state) {
    unload();
    const auto t0 = Clock::now();
    load_own_scene();
    state.SetIterationTime(seconds_since(t0));
    loaded = Loaded::own;
  }
}

void BM_Geometry(benchmark::State &state) {
  use_own_scene();
  const float key = static_cast<float>(state.range(0));
  int64_t i = 0, faces = 0;
  for (auto _ : state) {
    scene_geometry(frame_time(i++, key));
    faces = visiblefacets;
    dump_without_fill();
  }
  state.counters["faces"] = static_cast<double>(faces);
}

void BM_Fill(benchmark::State &state) {
  use_own_scene();
  const float key = static_cast<float>(state.range(0));
  int64_t i = 0;
  for (auto _ : state) {
    scene_geometry(frame_time(i++, key));
    clear_frame_buffers();
    const auto t0 = Clock::now();
    dump_polygons2();
    state.SetIterationTime(seconds_since(t0));
  }
}

void BM_GeometryAndFill(benchmark::State &state) {
  use_own_scene();
  const float key = static_cast<float>(state.range(0));
  int64_t i = 0;
  for (auto _ : state) {
    clear_frame_buffers();
    scene_geometry(frame_time(i++, key));
    dump_polygons2();
  }
}

void BM_SnowStep(benchmark::State &state) {
  use_own_scene();
  scene_geometry(keyframes()[0]);
  dump_polygons2();
  for (auto _ : state)
    snow_step(state.range(0) ? SnowVariant::fast : SnowVariant::slow);
}

void BM_PictureStep(benchmark::State &state) {
  use_own_scene();
  int picture = 0;
  alivecount = 0;
  for (auto _ : state) {
    if (alivecount == 0) {
      state.PauseTiming();
      start_picture(picture, std::span<const uint8_t, kPictureBytes>(own.pictures[picture]));
      picture = (picture + 1) % kPictures;
      state.ResumeTiming();
    }
    move_picture_parts(kuvajuttu[0]);
  }
}

void BM_Smooth(benchmark::State &state) {
  use_own_scene();
  draw_scene_frame(own.head, own.chain, kSlot, keyframes()[1]);
  const auto variant = state.range(0) ? SmoothVariant::letterbox : SmoothVariant::full_frame;
  for (auto _ : state) {
    smooth_pass(variant, std::span(own.frame_b.data(), kFramePixels),
                std::span(own.frame_a.data(), kFramePixels),
                std::span(own.depth.data(), kFramePixels), own.intensity, kFrameWidth,
                kFrameHeight);
    benchmark::DoNotOptimize(own.frame_b.data());
  }
}

void BM_WholeSceneFrame(benchmark::State &state) {
  use_own_scene();
  const float key = static_cast<float>(state.range(0));
  int64_t i = 0;
  for (auto _ : state)
    whole_scene_frame(frame_time(i++, key));
}

// The driver's own frames through show_frame on the headless backend.
void BM_DriverSceneFrame(benchmark::State &state) {
  start_show();
  while (show_stage() == ShowStage::picture)
    show_frame();
  const float key = static_cast<float>(state.range(0));
  int64_t i = 0;
  for (auto _ : state) {
    // The headless clock ticks once per presented frame and the driver adds
    // 0.25 per tick before drawing.
    fr = frame_time(i++, key) - 0.25f;
    show_frame();
  }
}

// Study mode in front of the driver: a scene frame shown in one of the views
// (range 1: the view's number; kStudyViews: the show's view with the
// statistics written), to set against DriverSceneFrame.
void BM_StudySceneFrame(benchmark::State &state) {
  start_show();
  while (show_stage() == ShowStage::picture)
    show_frame();
  static StatsFile stats;
  std::string problem;
  const bool statistics = state.range(1) == kStudyViews;
  if (statistics && !stats.is_open() && !stats.open("/dev/null", problem)) {
    state.SkipWithError(problem.c_str());
    return;
  }
  const auto view = statistics ? StudyView::show : static_cast<StudyView>(state.range(1));
  platform_use(
      study_backend(&platform_backend(), StudyOptions{view, statistics ? &stats : nullptr}));
  const float key = static_cast<float>(state.range(0));
  int64_t i = 0;
  for (auto _ : state) {
    fr = frame_time(i++, key) - 0.25f;
    study_frame();
  }
  state.SetLabel(statistics ? "stats" : study_view_name(view));
}

void BM_DriverPictureFrame(benchmark::State &state) {
  start_show();
  for (auto _ : state) {
    if (show_stage() != ShowStage::picture) {
      state.PauseTiming();
      start_show();
      state.ResumeTiming();
    }
    show_frame();
  }
}

// ---- an imported model: a large scene of the kind people bring --------------
//
// Debian's assimp test model 2CylinderEngine (about 110,000 faces after the
// import) made into a data folder by our own importer when the benchmark
// starts, and drawn as the show draws a scene frame. --big-model FILE names
// another model; without the model or the importer these benchmarks skip.

std::string big_model =
    "/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb";
std::string big_folder;  // the imported data folder, once made
std::string big_problem; // why there is none

// Runs the importer on big_model into a fresh folder under the system's
// temporary folder; the program and its arguments go to it as they are.
void import_big_model() {
  if (!big_folder.empty() || !big_problem.empty()) return;
  if (!std::filesystem::exists(big_model)) {
    big_problem = big_model + ": no such model (Debian package assimp-testmodels)";
    return;
  }
  std::string folder = (std::filesystem::temp_directory_path() / "snowfall-bench-XXXXXX").string();
  if (!mkdtemp(folder.data())) {
    big_problem = "cannot make a temporary folder";
    return;
  }
  const std::string into = folder + "/data";
  // Every face kept: the benchmark measures the engine on the model as it is.
  std::vector<std::string> argv_text = {SNOWFALL_TOOL, "import", big_model, into, "--faces", "all"};
  std::vector<char *> argv;
  for (std::string &a : argv_text)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  int status = 0;
  const int spawned = posix_spawn(&child, argv[0], &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    big_problem = std::string(SNOWFALL_TOOL) + " import " + big_model + " failed";
    std::filesystem::remove_all(folder);
    return;
  }
  big_folder = folder;
}

void remove_big_folder() {
  if (!big_folder.empty()) std::filesystem::remove_all(big_folder);
}

bool use_big_scene(benchmark::State &state) {
  import_big_model();
  if (big_folder.empty()) {
    state.SkipWithError(big_problem.c_str());
    return false;
  }
  if (loaded == Loaded::big) return true;
  unload();
  const std::string show_data = data_dir;
  data_dir = big_folder + "/data";
  load_own_scene();
  data_dir = show_data;
  loaded = Loaded::big;
  return true;
}

// Arguments: the frame time in quarters of the flight (1 to 3); `threads`
// 1 or 2, or 0 for the engine's own choice.
void big_scene_frame(benchmark::State &state, int threads) {
  if (!use_big_scene(state)) return;
  const bool automatic = fill_threads_automatic();
  const int threads_before = fill_threads();
  if (threads > 0)
    set_fill_threads(threads);
  else
    set_fill_threads_automatic();
  const float key = static_cast<float>(Lastframe) * static_cast<float>(state.range(0)) / 4.0f;
  int64_t i = 0;
  for (auto _ : state)
    whole_scene_frame(frame_time(i++, key));
  state.counters["threads"] = fill_threads();
  state.counters["filed"] = visiblefacets;
  if (automatic)
    set_fill_threads_automatic();
  else
    set_fill_threads(threads_before);
}

// ---- the fixed work and its floor -----------------------------------------

void BM_FixedWork(benchmark::State &state) {
  use_own_scene();
  draw_scene_frame(own.head, own.chain, kSlot, keyframes()[1]);
  for (auto _ : state) {
    clear_frame_buffers();
    smooth_and_swap(SmoothVariant::letterbox);
    std::memcpy(own.screen.data(), dblbuf, kFramePixels);
    benchmark::DoNotOptimize(own.screen.data());
  }
}

void BM_MemoryFloor(benchmark::State &state) {
  std::vector<uint16_t> depth(kFramePixels);
  std::vector<uint8_t> frame(kFramePixels), other(kFramePixels), screen(kFramePixels);
  const FloorBuffers b{depth.data(), frame.data(), other.data(), screen.data()};
  for (auto _ : state) {
    memory_floor_frame(b);
    benchmark::DoNotOptimize(screen.data());
  }
}

// ---- scaling --------------------------------------------------------------

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Arguments: faces, fill (0 or 1) and faces per object (0: one object);
// `threads` 1 or 2, or 0 for the setting as the environment left it.
void scaling(benchmark::State &state, int threads) {
  use_own_scene();
  static SyntheticScene grid;
  const bool fill = state.range(1) != 0;
  const bool automatic = fill_threads_automatic();
  const int threads_before = fill_threads();
  if (threads > 0) set_fill_threads(threads);
  if (state.range(2) > 0)
    build_grid_objects(grid, state.range(0), 4, state.range(2));
  else
    build_grid(grid, state.range(0), 4);
  set_active_camera(kSlot);
  const Matrix keep = camera->matrix;
  camera->matrix = Matrix{};
  for (int i = 0; i < 4; ++i)
    camera->matrix.m[i][i] = 1.0f;
  camera->dirty = 0;
  int64_t filed = 0;
  const double cpu_before = thread_cpu_seconds();
  for (auto _ : state) {
    if (fill) clear_frame_buffers();
    init_3Dframe();
    visiblefacets = 0;
    if (grid.objects.empty())
      draw_object(&grid.object);
    else
      draw_objects(grid.objects.data());
    filed = visiblefacets;
    if (fill)
      dump_polygons2();
    else
      dump_without_fill();
  }
  // The calling thread's own CPU time a frame: with the process's (the CPU
  // column of the threads entries) it shows each thread's share of the
  // work whatever the machine's load.
  state.counters["main ms"] =
      (thread_cpu_seconds() - cpu_before) * 1e3 / static_cast<double>(state.iterations());
  camera->matrix = keep;
  state.counters["threads"] = fill_threads();
  if (automatic)
    set_fill_threads_automatic();
  else
    set_fill_threads(threads_before);
  state.counters["faces"] = static_cast<double>(grid.faces.size());
  state.counters["filed"] = static_cast<double>(filed);
  state.counters["ns/face"] = benchmark::Counter(
      static_cast<double>(grid.faces.size()) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  grid = SyntheticScene{};
}
void BM_Scaling(benchmark::State &state) { scaling(state, 0); }

// ---- the peer ---------------------------------------------------------------

#ifdef SNOWFALL_HAVE_PEER
std::unique_ptr<OsmesaPeer> peer;
std::string peer_problem;

OsmesaPeer *the_peer() {
  use_own_scene();
  if (!peer && peer_problem.empty()) {
    peer = OsmesaPeer::create(&peer_problem);
    if (peer) {
      peer->upload_textures(own.palette);
      peer->upload_objects(own.chain);
    }
  }
  return peer.get();
}

// The peer drawing a synthetic grid of `faces` faces: its own context with
// the grid's object uploaded, the identity camera, timed per frame.
void BM_PeerGrid(benchmark::State &state) {
  use_own_scene();
  SyntheticScene grid;
  build_grid(grid, state.range(0), 4);
  std::string problem;
  auto gl = OsmesaPeer::create(&problem);
  if (!gl) {
    state.SkipWithError(problem.c_str());
    return;
  }
  gl->upload_textures(own.palette);
  gl->upload_objects(&grid.object);
  std::vector<Matrix> identity(1);
  for (int i = 0; i < 4; ++i)
    identity[0].m[i][i] = 1.0f;
  for (auto _ : state)
    gl->draw(identity);
  state.counters["faces"] = static_cast<double>(grid.faces.size());
}

// Ours and the peer in turn, each iteration at the same frame time: our
// geometry + fill, the peer's triangles, our whole scene-stage frame.
void BM_PeerAlternating(benchmark::State &state) {
  OsmesaPeer *gl = the_peer();
  if (!gl) {
    state.SkipWithError(("no OpenGL peer: " + peer_problem).c_str());
    return;
  }
  const float key = static_cast<float>(state.range(0));
  const std::string tag = std::to_string(state.range(0));
  auto &ours_gf = samples["ours geometry+fill " + tag];
  auto &ours_frame = samples["ours scene frame " + tag];
  auto &theirs = samples["llvmpipe " + tag];
  int64_t i = 0;
  for (auto _ : state) {
    const float t = frame_time(i++, key);
    auto t0 = Clock::now();
    clear_frame_buffers();
    scene_geometry(t);
    dump_polygons2();
    const double a = seconds_since(t0);
    const std::vector<Matrix> modelviews = object_to_camera_matrices(own.chain);
    t0 = Clock::now();
    gl->draw(modelviews);
    const double b = seconds_since(t0);
    t0 = Clock::now();
    whole_scene_frame(t);
    const double c = seconds_since(t0);
    ours_gf.push_back(a);
    theirs.push_back(b);
    ours_frame.push_back(c);
    state.SetIterationTime(a + b + c);
  }
  state.counters["ours g+f us"] = median(ours_gf) * 1e6;
  state.counters["peer us"] = median(theirs) * 1e6;
  state.counters["ours frame us"] = median(ours_frame) * 1e6;
}

// How much of our clip rectangle both cover, as a check that the peer draws
// the same triangles in the same place.
void report_peer_agreement() {
  OsmesaPeer *gl = the_peer();
  if (!gl) return;
  const float key = keyframes()[1];
  clear_frame_buffers();
  scene_geometry(key);
  dump_polygons2();
  gl->draw(object_to_camera_matrices(own.chain));
  const std::vector<uint8_t> theirs = gl->coverage();
  int64_t same = 0, total = 0;
  for (int y = syclipmin; y < syclipmax; ++y)
    for (int x = sxclipmin; x < sxclipmax; ++x) {
      const bool ours = Izbuf[y * kFrameWidth + x] != kEmptyDepth;
      same += ours == (theirs[y * kFrameWidth + x] != 0);
      ++total;
    }
  std::printf("peer: %s; covered pixels agreeing with ours at frame %.0f: %.2f%%\n",
              gl->renderer().c_str(), key,
              100.0 * static_cast<double>(same) / static_cast<double>(total));
}
#endif

void register_all() {
  const auto repeat = [](benchmark::internal::Benchmark *b) {
    b->Repetitions(kRepetitions)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
  };
  repeat(benchmark::RegisterBenchmark("TimeToFirstFrame", BM_TimeToFirstFrame)
             ->UseManualTime()
             ->Unit(benchmark::kMillisecond));
  repeat(benchmark::RegisterBenchmark("LoadSceneOnly", BM_LoadSceneOnly)->UseManualTime());
  for (float k : keyframes()) {
    const auto key = static_cast<int64_t>(k);
    repeat(benchmark::RegisterBenchmark("Geometry", BM_Geometry)->Arg(key));
    repeat(benchmark::RegisterBenchmark("Fill", BM_Fill)->Arg(key)->UseManualTime());
    repeat(benchmark::RegisterBenchmark("GeometryAndFill", BM_GeometryAndFill)->Arg(key));
    repeat(benchmark::RegisterBenchmark("WholeSceneFrame", BM_WholeSceneFrame)->Arg(key));
    repeat(benchmark::RegisterBenchmark("DriverSceneFrame", BM_DriverSceneFrame)->Arg(key));
  }
  for (float k : keyframes())
    for (int view = 0; view <= kStudyViews; ++view)
      repeat(benchmark::RegisterBenchmark("StudySceneFrame", BM_StudySceneFrame)
                 ->Args({static_cast<int64_t>(k), view}));
  repeat(benchmark::RegisterBenchmark("DriverPictureFrame", BM_DriverPictureFrame));
  repeat(benchmark::RegisterBenchmark("SnowStep/slow", BM_SnowStep)->Arg(0));
  repeat(benchmark::RegisterBenchmark("SnowStep/fast", BM_SnowStep)->Arg(1));
  repeat(benchmark::RegisterBenchmark("PictureStep", BM_PictureStep));
  repeat(benchmark::RegisterBenchmark("Smooth/full_frame", BM_Smooth)->Arg(0));
  repeat(benchmark::RegisterBenchmark("Smooth/letterbox", BM_Smooth)->Arg(1));
  repeat(benchmark::RegisterBenchmark("FixedWork", BM_FixedWork));
  repeat(benchmark::RegisterBenchmark("MemoryFloor", BM_MemoryFloor));
  for (int64_t faces : {1000, 10000, 100000, 1000000}) {
    repeat(benchmark::RegisterBenchmark("Scaling/geometry", BM_Scaling)->Args({faces, 0, 0}));
    repeat(benchmark::RegisterBenchmark("Scaling/geometry+fill", BM_Scaling)->Args({faces, 1, 0}));
  }
  // One thread and two, in the same run: as one object, and as objects of
  // about 4,000 faces (imported models' shape); the CPU time is the whole
  // process's, both threads.
  for (int64_t faces : {30000, 100000, 300000, 1000000})
    for (int64_t per_object : {0, 4000})
      for (int threads : {1, 2})
        repeat(benchmark::RegisterBenchmark(("Scaling/threads:" + std::to_string(threads)).c_str(),
                                            scaling, threads)
                   ->Args({faces, 1, per_object})
                   ->MeasureProcessCPUTime()
                   ->UseRealTime()
                   ->Unit(benchmark::kMillisecond));
  // The imported model: one thread, two, and the engine's choice, in turns.
  for (int64_t quarter : {1, 2, 3})
    for (int threads : {1, 2, 0})
      repeat(benchmark::RegisterBenchmark(("BigSceneFrame/threads:" +
                                           std::string(threads ? std::to_string(threads) : "auto"))
                                              .c_str(),
                                          big_scene_frame, threads)
                 ->Arg(quarter)
                 ->UseRealTime());
#ifdef SNOWFALL_HAVE_PEER
  for (int64_t faces : {10000, 100000, 1000000})
    repeat(benchmark::RegisterBenchmark("PeerGrid", BM_PeerGrid)
               ->Arg(faces)
               ->Unit(benchmark::kMillisecond));
  for (float k : keyframes())
    repeat(benchmark::RegisterBenchmark("PeerAlternating", BM_PeerAlternating)
               ->Arg(static_cast<int64_t>(k))
               ->UseManualTime());
#endif
}

// Keeps the median of every repeated benchmark while the console shows them.
class MedianReporter : public benchmark::ConsoleReporter {
public:
  struct Entry {
    double real_ns;
    std::map<std::string, double> counters;
  };
  std::map<std::string, Entry> medians;
  std::vector<std::string> order;

  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      if (run.aggregate_name != "median") continue;
      // The function and its arguments, without the repetition and timing
      // suffixes.
      const std::string &args = run.run_name.args;
      const std::string name = run.run_name.function_name + (args.empty() ? "" : "/" + args);
      Entry e{run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9,
              {}};
      for (const auto &[key, counter] : run.counters)
        e.counters[key] = counter.value;
      if (!medians.count(name)) order.push_back(name);
      medians[name] = e;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double ns(const std::string &name) const {
    const auto it = medians.find(name);
    return it == medians.end() ? NAN : it->second.real_ns;
  }
  double counter(const std::string &name, const std::string &key) const {
    const auto it = medians.find(name);
    if (it == medians.end()) return NAN;
    const auto c = it->second.counters.find(key);
    return c == it->second.counters.end() ? NAN : c->second;
  }
};

void print_summary(const MedianReporter &r) {
  std::printf("\n%-44s %14s\n", "benchmark (median of 5 runs)", "time");
  for (const std::string &name : r.order) {
    const double ns = r.ns(name);
    if (ns >= 1e6)
      std::printf("%-44s %11.3f ms\n", name.c_str(), ns / 1e6);
    else
      std::printf("%-44s %11.2f us\n", name.c_str(), ns / 1e3);
  }
  // Ours / the peer over every keyframe: the median of each side's samples.
  std::vector<double> ours_gf, ours_frame, theirs;
  for (const auto &[name, v] : samples) {
    auto &to = name.starts_with("llvmpipe")             ? theirs
               : name.starts_with("ours geometry+fill") ? ours_gf
                                                        : ours_frame;
    to.insert(to.end(), v.begin(), v.end());
  }
  if (!theirs.empty()) {
    std::printf("\n%-44s %11.2f us\n", "ours geometry+fill (alternating)", median(ours_gf) * 1e6);
    std::printf("%-44s %11.2f us\n", "ours scene frame (alternating)", median(ours_frame) * 1e6);
    std::printf("%-44s %11.2f us\n", "peer, same triangles (alternating)", median(theirs) * 1e6);
  }
  const double fixed = r.ns("FixedWork"), floor = r.ns("MemoryFloor");
  const auto per_face = [&](int faces) {
    const std::string name = "Scaling/geometry+fill/" + std::to_string(faces) + "/1/0";
    return r.counter(name, "ns/face") * 1e9;
  };
  std::printf("\nsummary (medians)\n");
  std::printf("ratio scene frame / llvmpipe: %.3f\n", median(ours_frame) / median(theirs));
  std::printf("ratio geometry+fill / llvmpipe: %.3f\n", median(ours_gf) / median(theirs));
  std::printf("ratio fixed work / memory floor: %.2f\n", fixed / floor);
  std::printf("ns per face at 10000: %.1f\n", per_face(10000));
  std::printf("ns per face at 1000000: %.1f\n", per_face(1000000));
  std::printf("time to first frame ms: %.2f\n", r.ns("TimeToFirstFrame") / 1e6);
  const double one = r.ns("Scaling/threads:1/1000000/1/0"),
               two = r.ns("Scaling/threads:2/1000000/1/0");
  std::printf("ms per frame at 1000000 faces, 1 thread: %.2f\n", one / 1e6);
  std::printf("ms per frame at 1000000 faces, 2 threads: %.2f\n", two / 1e6);
  std::printf("speed-up at 1000000 faces, 2 threads over 1: %.2f\n", one / two);
  const double one_m = r.ns("Scaling/threads:1/1000000/1/4000"),
               two_m = r.ns("Scaling/threads:2/1000000/1/4000");
  std::printf("ms per frame at 1000000 faces in 4000-face objects, 1 / 2 threads: %.2f / %.2f\n",
              one_m / 1e6, two_m / 1e6);
  std::printf("speed-up at 1000000 faces in 4000-face objects, 2 threads over 1: %.2f\n",
              one_m / two_m);
  const auto big = [&](const char *threads) {
    std::vector<double> v;
    for (int quarter = 1; quarter <= 3; ++quarter)
      v.push_back(
          r.ns("BigSceneFrame/threads:" + std::string(threads) + "/" + std::to_string(quarter)));
    return median(v);
  };
  std::printf("imported model ms per frame, 1 / 2 threads / the default: %.2f / %.2f / %.2f\n",
              big("1") / 1e6, big("2") / 1e6, big("auto") / 1e6);
  std::printf("llvmpipe ms per frame at 10000 / 100000 / 1000000 faces: %.3f / %.3f / %.3f\n",
              r.ns("PeerGrid/10000") / 1e6, r.ns("PeerGrid/100000") / 1e6,
              r.ns("PeerGrid/1000000") / 1e6);
  std::printf("ratio geometry+fill / llvmpipe at 1000000: %.3f\n",
              std::min(one, two) / r.ns("PeerGrid/1000000"));
}

} // namespace

int main(int argc, char **argv) {
  // --data DIR is ours; everything else goes to Google Benchmark.
  std::vector<char *> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
      data_dir = argv[++i];
      continue;
    }
    if (std::strcmp(argv[i], "--big-model") == 0 && i + 1 < argc) {
      big_model = argv[++i];
      continue;
    }
    args.push_back(argv[i]);
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  if (!find_data_file(data_dir, "toot.3ds"))
    give_up("no toot.3ds in " + data_dir +
            " (run in a folder of show data, or give --data DIR; "
            "snowfall-tool make-data DIR makes one)");
  register_all();
#ifdef SNOWFALL_HAVE_PEER
  report_peer_agreement();
#endif
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_summary(reporter);
  unload();
  remove_big_folder();
  return 0;
}
