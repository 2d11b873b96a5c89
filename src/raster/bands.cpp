// The second thread and the hand-over of parts of the work: the fill's two
// bands, or the parts of a frame's objects.
//
// The worker is started once and then waits on an atomic generation counter.
// Each call publishes a new generation; the calling thread and the worker
// then claim its parts one at a time, in order, until none is left, so a
// worker that the system is slow to wake (or that loses its core) leaves
// its share to the calling thread instead of making it wait; the call waits
// at most for the parts the worker has claimed. The claim is a
// compare-and-swap on the generation and the next part together, so a
// worker that wakes late can never claim a part of a generation that has
// already finished.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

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

// SNOWFALL_THREADS as the program starts: 1 or 2 forces that many; without
// it, with auto or with a value it warns about, the engine chooses per frame
// by the scene's size.
int initial_setting() {
  std::string warning;
  const int asked = threads_setting(std::getenv("SNOWFALL_THREADS"), warning);
  if (!warning.empty()) std::fputs(warning.c_str(), stderr);
  return asked;
}

const int asked_at_start = initial_setting();
bool forced = asked_at_start > 0;
int threads = forced ? available(asked_at_start) : 1;

// The default's trials, and the start of the frame being timed (only while
// the default would draw with two threads).
ThreadTrials trials;
bool timing = false;
std::chrono::steady_clock::time_point frame_start;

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

  void run(void (*task)(void *, int), void *context, int count) {
    task_ = task;
    context_ = context;
    count_.store(static_cast<uint32_t>(count), std::memory_order_relaxed);
    done_.store(0, std::memory_order_relaxed);
    const uint32_t g = generation_.load(std::memory_order_relaxed) + 1;
    next_.store(uint64_t{g} << 32, std::memory_order_release);
    generation_.store(g, std::memory_order_release);
    generation_.notify_one();
    for (int part = claim(g); part >= 0; part = claim(g))
      finish(part);
    // The worker has the last parts: wait for them, spinning only briefly
    // (the machine's other work needs the core more than a spinning thread
    // does).
    for (int spin = 0; spin < 64; ++spin) {
      if (done_.load(std::memory_order_acquire) == static_cast<uint32_t>(count)) return;
#if defined(__SSE2__)
      _mm_pause();
#endif
    }
    for (uint32_t d = done_.load(std::memory_order_acquire); d != static_cast<uint32_t>(count);
         d = done_.load(std::memory_order_acquire))
      done_.wait(d, std::memory_order_acquire);
  }

private:
  static constexpr int kSpinsBeforeSleep = 4096;

  // The next unclaimed part of generation g, or -1 when every part of it is
  // claimed or a later generation has begun. The generation and the next
  // part share one word, so a worker that wakes late can never claim a part
  // of a generation other than the one it saw.
  int claim(uint32_t g) {
    uint64_t seen = next_.load(std::memory_order_acquire);
    for (;;) {
      // The count may already be the next generation's while the worker
      // looks at a finished one; the exchange then fails on the generation.
      if (seen >> 32 != g || (seen & 0xffffffffu) >= count_.load(std::memory_order_relaxed))
        return -1;
      if (next_.compare_exchange_weak(seen, seen + 1, std::memory_order_acq_rel))
        return static_cast<int>(seen & 0xffffffffu);
    }
  }

  void finish(int part) {
    task_(context_, part);
    done_.fetch_add(1, std::memory_order_release);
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
      bool any = false;
      for (int part = claim(seen); part >= 0; part = claim(seen)) {
        finish(part);
        any = true;
      }
      if (any) done_.notify_one();
    }
  }

  // Written by the caller before it publishes a generation, read by the
  // worker only after it has claimed one of that generation's parts.
  void (*task_)(void *, int) = nullptr;
  void *context_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<uint32_t> count_{0}; // parts of the generation
  std::atomic<uint32_t> generation_{0};
  std::atomic<uint64_t> next_{0}; // generation << 32 | next part
  std::atomic<uint32_t> done_{0}; // parts of the generation finished
  std::thread thread_;
};

Worker &worker() {
  static Worker w;
  return w;
}

#endif

} // namespace

int threads_setting(const char *value, std::string &warning) {
  warning.clear();
  if (!value) return 0;
  const std::string_view v(value);
  if (v == "1" || v == "2") return v[0] - '0';
  if (v == "auto") return 0;
  std::string shown; // the value on one line, cut short when long
  for (const char c : v.substr(0, 32))
    shown += c >= 0x20 && c < 0x7f ? c : '?';
  if (v.size() > 32) shown += "...";
  warning = "snowfall: SNOWFALL_THREADS=" + shown +
            " is not 1, 2 or auto; the engine chooses the threads frame by frame\n";
  return 0;
}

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
  trials = ThreadTrials{};
  timing = false;
}

bool fill_threads_automatic() { return !forced; }

int ThreadTrials::threads() const {
  if (trial_frame_ < 0) return settled_;
  return trial_frame_ % 2 == 0 ? 2 : 1;
}

void ThreadTrials::record(double seconds) {
  if (trial_frame_ < 0) {
    if (--countdown_ <= 0) trial_frame_ = 0;
    return;
  }
  (trial_frame_ % 2 == 0 ? two_ : one_)[static_cast<size_t>(trial_frame_ / 2)] = seconds;
  if (++trial_frame_ < 2 * kPairs) return;
  const auto median = [](std::array<double, kPairs> t) {
    std::sort(t.begin(), t.end());
    return t[kPairs / 2];
  };
  settled_ = median(two_) <= median(one_) ? 2 : 1;
  trial_frame_ = -1;
  countdown_ = kSettled;
}

void choose_fill_threads(bool large_scene) {
  timing = false;
  if (forced) return;
  threads = available(large_scene ? 2 : 1);
  if (threads < 2) return;
  threads = trials.threads();
  timing = true;
  frame_start = std::chrono::steady_clock::now();
}

void fill_frame_drawn() {
  if (!timing) return;
  timing = false;
  trials.record(
      std::chrono::duration<double>(std::chrono::steady_clock::now() - frame_start).count());
}

void run_in_parts(void (*task)(void *context, int part), void *context, int count) {
#ifdef SNOWFALL_FILL_THREADS
  if (threads > 1 && count > 1) {
    worker().run(task, context, count);
    return;
  }
#endif
  for (int part = 0; part < count; ++part)
    task(context, part);
}

#ifdef SNOWFALL_FILL_THREADS
namespace {

struct BandWalk {
  std::span<const int32_t> splits;
  void (*walk)(void *, int);
  void *context;
};

void walk_band(void *context, int part) {
  const auto &b = *static_cast<const BandWalk *>(context);
  const auto k = static_cast<size_t>(part);
  const BandScope band(FillBand{k == 0 ? INT32_MIN : b.splits[k - 1],
                                k == b.splits.size() ? INT32_MAX : b.splits[k]});
  b.walk(b.context, part);
}

} // namespace
#endif

void run_fill_bands(std::span<const int32_t> splits, void (*walk)(void *, int), void *context) {
#ifdef SNOWFALL_FILL_THREADS
  if (threads > 1 && !splits.empty()) {
    BandWalk b{splits, walk, context};
    worker().run(walk_band, &b, static_cast<int>(splits.size() + 1));
    return;
  }
#else
  (void)splits;
#endif
  walk(context, kEveryBand);
}
