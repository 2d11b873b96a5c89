// The second thread and the hand-over of one part of the work per call: the
// fill's lower band, or the second half of a large object's faces.
//
// The worker is started once and then waits on an atomic generation counter.
// Each call publishes a new generation; the calling thread does the first
// part, then claims the second. Whoever claims it first (the worker, woken by
// the new generation, or the caller, done with its own part) does it, so a
// worker that the system is slow to wake never makes the call wait longer
// than one thread would. The claim is a compare-and-swap
// from the previous generation to the current one, so a worker that wakes late
// can never claim a band of a generation that has already finished.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "raster/raster_local.h"

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#undef SNOWFALL_FILL_THREADS
#endif

#ifdef SNOWFALL_FILL_THREADS
#include <thread>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#endif

namespace {

struct BandScope {
  explicit BandScope(FillBand band) { fill_band = band; }
  ~BandScope() { fill_band = kEveryRow; }
  BandScope(const BandScope &) = delete;
  BandScope &operator=(const BandScope &) = delete;
};

// Two threads only where the build has them and the machine two cores.
int available(int asked) {
#ifdef SNOWFALL_FILL_THREADS
  return asked >= 2 && std::thread::hardware_concurrency() > 1 ? 2 : 1;
#else
  (void)asked;
  return 1;
#endif
}

// SNOWFALL_THREADS=1 or 2 forces that many; without it (or with anything
// else) the engine chooses per frame by the scene's size.
bool initially_forced() {
  const char *env = std::getenv("SNOWFALL_THREADS");
  return env && std::atoi(env) >= 1;
}

bool forced = initially_forced();
int threads = forced ? available(std::atoi(std::getenv("SNOWFALL_THREADS"))) : 1;

#ifdef SNOWFALL_FILL_THREADS

class Worker {
public:
  Worker() : thread_([this] { run(); }) {}
  ~Worker() {
    stop_ = true;
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_one();
    thread_.join();
  }
  Worker(const Worker &) = delete;
  Worker &operator=(const Worker &) = delete;

  void run(void (*task)(void *, int), void *context) {
    task_ = task;
    context_ = context;
    const uint32_t g = generation_.load(std::memory_order_relaxed) + 1;
    generation_.store(g, std::memory_order_release);
    generation_.notify_one();
    task(context, 0);
    if (claim(g)) {
      task(context, 1);
      return;
    }
    // The worker has the second part: wait for it, spinning only briefly (the
    // machine's other work needs the core more than a spinning thread does).
    for (int spin = 0; spin < 64; ++spin) {
      if (done_.load(std::memory_order_acquire) == g) return;
#if defined(__SSE2__)
      _mm_pause();
#endif
    }
    for (uint32_t d = done_.load(std::memory_order_acquire); d != g;
         d = done_.load(std::memory_order_acquire))
      done_.wait(d, std::memory_order_acquire);
  }

private:
  static constexpr int kSpinsBeforeSleep = 4096;

  bool claim(uint32_t g) {
    uint32_t expected = g - 1;
    return claimed_.compare_exchange_strong(expected, g, std::memory_order_acq_rel);
  }

  void run() {
    uint32_t seen = 0;
    for (;;) {
      // A frame hands over work twice in quick succession (the objects'
      // parts, then the fill's bands): look for the next part a little
      // while before sleeping, so that the second hand-over finds this
      // thread awake instead of waiting for the system to wake it.
      for (int spin = 0; spin < kSpinsBeforeSleep; ++spin) {
        if (generation_.load(std::memory_order_acquire) != seen) break;
#if defined(__SSE2__)
        _mm_pause();
#endif
      }
      generation_.wait(seen, std::memory_order_acquire);
      seen = generation_.load(std::memory_order_acquire);
      if (stop_) return;
      if (!claim(seen)) continue;
      task_(context_, 1);
      done_.store(seen, std::memory_order_release);
      done_.notify_one();
    }
  }

  // Written by the caller before it publishes a generation, read by the
  // worker only after it has claimed that generation's part.
  void (*task_)(void *, int) = nullptr;
  void *context_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<uint32_t> generation_{0};
  std::atomic<uint32_t> claimed_{0};
  std::atomic<uint32_t> done_{0};
  std::thread thread_;
};

Worker &worker() {
  static Worker w;
  return w;
}

#endif

} // namespace

int fill_threads() { return threads; }

void set_fill_threads(int n) {
  forced = true;
#ifdef SNOWFALL_FILL_THREADS
  threads = std::clamp(n, 1, 2);
#else
  (void)n;
  threads = 1;
#endif
}

void set_fill_threads_automatic() {
  forced = false;
  threads = 1;
}

bool fill_threads_automatic() { return !forced; }

void choose_fill_threads(bool large_scene) {
  if (!forced) threads = available(large_scene ? 2 : 1);
}

void run_in_two_parts(void (*task)(void *context, int part), void *context) {
#ifdef SNOWFALL_FILL_THREADS
  if (threads > 1) {
    worker().run(task, context);
    return;
  }
#endif
  task(context, 0);
  task(context, 1);
}

#ifdef SNOWFALL_FILL_THREADS
namespace {

struct BandWalk {
  int32_t split;
  void (*walk)(void *, int);
  void *context;
};

void walk_band(void *context, int part) {
  const auto &b = *static_cast<const BandWalk *>(context);
  const BandScope band(part == 0 ? FillBand{INT32_MIN, b.split} : FillBand{b.split, INT32_MAX});
  b.walk(b.context, part);
}

} // namespace
#endif

void run_fill_bands(int32_t split, void (*walk)(void *, int), void *context) {
#ifdef SNOWFALL_FILL_THREADS
  if (threads > 1) {
    BandWalk b{split, walk, context};
    worker().run(walk_band, &b);
    return;
  }
#else
  (void)split;
#endif
  walk(context, kEveryBand);
}
