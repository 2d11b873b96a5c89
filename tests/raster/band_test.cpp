// The fill in row bands: for every kind of triangle list (plain screen
// triangles, camera-space triangles that cross the near plane and the four
// edges, hostile corners) and for two or four bands split anywhere from
// above the frame to below it, the frame and the depth buffer come out byte for byte as a
// single-thread fill leaves them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "raster_support.h"
#include "support/tool_run.h"

namespace raster_test {
namespace {

enum class Kind { screen, small, camera, hostile };

// `count` triangles of one kind, in a fixed order that overlaps a lot.
std::vector<std::unique_ptr<Triangle>> triangles(Kind kind, int count, uint64_t seed) {
  SplitMix rng{seed};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float hostile[] = {nan, inf, -inf, 1e30f, -1e30f, 3e9f, -3e9f, 0.0f, 99.5f, 100.0f, 199.9f};
  std::vector<std::unique_ptr<Triangle>> list;
  for (int n = 0; n < count; ++n) {
    auto t = std::make_unique<Triangle>();
    const float x = rng.in(0, 320), y = rng.in(0, 200); // the centre of a small one
    for (Vertex &v : t->v) {
      switch (kind) {
      case Kind::screen:
        v = projected({rng.in(-60, 380), rng.in(-60, 260), 1.0f / rng.in(1, 400), rng.in(-300, 300),
                       rng.in(-300, 300)});
        break;
      case Kind::small: { // a few pixels across, so that many end on or next to a split
        v = projected({x + rng.in(-6, 6), y + rng.in(-6, 6), 1.0f / rng.in(1, 400),
                       rng.in(-300, 300), rng.in(-300, 300)});
        break;
      }
      case Kind::camera: {
        const float cz = rng.in(-4.0f, 12.0f);
        const float spread = std::fabs(cz) * 3.0f + 1.0f;
        v = camera_corner(rng.in(-spread, spread), rng.in(-spread, spread), cz, rng.in(-500, 500),
                          rng.in(-500, 500));
        break;
      }
      case Kind::hostile:
        v = projected({rng.in(-100, 420), rng.in(-100, 300), 1.0f / rng.in(1, 400),
                       rng.in(-300, 300), rng.in(-300, 300)});
        if (rng.next() % 4 == 0) v.sx = hostile[rng.next() % 11];
        if (rng.next() % 4 == 0) v.sy = hostile[rng.next() % 11];
        if (rng.next() % 6 == 0) v.iz = hostile[rng.next() % 11];
        if (rng.next() % 8 == 0) v.clip = 2;
        break;
      }
    }
    t->relink();
    list.push_back(std::move(t));
  }
  return list;
}

void draw_all(void *context, int /*band*/) {
  for (auto &t : *static_cast<std::vector<std::unique_ptr<Triangle>> *>(context))
    t->draw();
}

class FillBands : public RasterTest {
protected:
  void SetUp() override {
    RasterTest::SetUp();
    use_coordinate_texture();
    // The projection the near-plane stage uses for its cut corners.
    xscaler = 100.0f;
    yscaler = 100.0f;
    sxcenter = 160.0f;
    sycenter = 100.0f;
    threads_before = fill_threads();
  }
  void TearDown() override {
    set_fill_threads(threads_before);
    RasterTest::TearDown();
  }

  // Frame and depth buffer after drawing `list` with `threads` fill threads.
  std::pair<std::vector<uint8_t>, std::vector<uint16_t>>
  render(std::vector<std::unique_ptr<Triangle>> &list, int threads,
         std::span<const int32_t> splits) {
    std::fill(frame.begin(), frame.end(), kBackground);
    std::fill(depth.begin(), depth.end(), kEmptyDepth);
    set_fill_threads(threads);
    run_fill_bands(splits, draw_all, &list);
    return {frame, depth};
  }

  int threads_before = 1;
};

TEST_F(FillBands, TwoBandsDrawTheSameFrameAsOneThreadWhereverTheSplit) {
  const struct {
    const char *name;
    Kind kind;
    int count;
    uint64_t seed;
    std::array<int32_t, 4> clip; // x0, y0, x1, y1
  } cases[] = {
      {"screen triangles, whole frame", Kind::screen, 400, 1, {0, 0, 319, 199}},
      {"screen triangles, letterbox", Kind::screen, 400, 2, {2, 25, 318, 175}},
      {"small triangles", Kind::small, 20000, 6, {0, 0, 319, 199}},
      {"camera triangles through every clip stage", Kind::camera, 600, 3, {40, 30, 280, 170}},
      {"hostile corners", Kind::hostile, 800, 4, {0, 0, 319, 199}},
      {"hostile corners, rectangle past the buffers", Kind::hostile, 800, 5, {-50, -50, 400, 300}},
  };
  const std::vector<std::vector<int32_t>> splits = {
      {INT32_MIN},   {-5},           {0},           {1},      {25},  {99},  {100},
      {101},         {137},          {175},         {199},    {200}, {300}, {0, 60, 130},
      {25, 99, 175}, {-5, 100, 300}, {50, 50, 120}, {1, 2, 3}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    set_clip(c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
    auto list = triangles(c.kind, c.count, c.seed);
    const auto one = render(list, 1, std::vector<int32_t>{100});
    EXPECT_GT(std::count_if(one.second.begin(), one.second.end(),
                            [](uint16_t d) { return d != kEmptyDepth; }),
              1000);
    for (const std::vector<int32_t> &split : splits) {
      SCOPED_TRACE(testing::PrintToString(split));
      const auto two = render(list, 2, split);
      ASSERT_TRUE(one.first == two.first) << "frames differ";
      ASSERT_TRUE(one.second == two.second) << "depth buffers differ";
    }
  }
}

TEST_F(FillBands, TheSwitchKeepsOneOrTwoThreads) {
  const struct { int asked, kept; } cases[] = {{1, 1}, {0, 1}, {-3, 1}, {2, 2}, {3, 2}, {64, 2}};
  for (const auto &c : cases) {
    set_fill_threads(c.asked);
#ifdef SNOWFALL_FILL_THREADS
    EXPECT_EQ(fill_threads(), c.kept) << c.asked;
#else
    EXPECT_EQ(fill_threads(), 1) << c.asked;
#endif
  }
}

// SNOWFALL_THREADS: 1 and 2 force, no value and auto choose silently;
// anything else chooses and warns in one line that names the value.
TEST(ThreadsSetting, TakesOneTwoAndAutoAndWarnsAboutAnythingElse) {
  const struct {
    const char *value;
    int asked;
    const char *named; // in the warning; null: none
  } cases[] = {
      {nullptr, 0, nullptr}, {"1", 1, nullptr},     {"2", 2, nullptr},   {"auto", 0, nullptr},
      {"0", 0, "=0 "},       {"-1", 0, "=-1 "},     {"abc", 0, "=abc "}, {"", 0, "= "},
      {"999", 0, "=999 "},   {"2abc", 0, "=2abc "}, {" 2", 0, "= 2 "},   {"3", 0, "=3 "},
      {"AUTO", 0, "=AUTO "}, {"1\n", 0, "=1? "},
  };
  for (const auto &c : cases) {
    std::string warning = "left over";
    EXPECT_EQ(threads_setting(c.value, warning), c.asked) << (c.value ? c.value : "(none)");
    if (!c.named) {
      EXPECT_EQ(warning, "") << c.value;
      continue;
    }
    EXPECT_NE(warning.find(std::string("SNOWFALL_THREADS") + c.named), std::string::npos)
        << warning;
    EXPECT_NE(warning.find("chooses"), std::string::npos) << warning;
    EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 1) << warning;
    EXPECT_EQ(warning.back(), '\n');
  }
}

// A program started with a value it does not take says so once on stderr.
TEST(ThreadsSetting, AProgramStartedWithABadValueSaysSoOnce) {
  const ToolRun run = run_shell("SNOWFALL_THREADS=2abc " + quoted(SNOWFALL_TOOL) + " --version");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "snowfall: SNOWFALL_THREADS=2abc is not 1, 2 or auto; the engine chooses the "
                     "threads frame by frame\n");
  const ToolRun good = run_shell("SNOWFALL_THREADS=auto " + quoted(SNOWFALL_TOOL) + " --version");
  EXPECT_EQ(good.err, "");
}

TEST_F(FillBands, TheAutomaticChoiceTakesTwoForLargeScenesUnlessForced) {
#ifdef SNOWFALL_FILL_THREADS
  set_fill_threads(2);
  const int two = fill_threads(); // 1 on a build or machine without two
#else
  const int two = 1;
#endif
  set_fill_threads_automatic();
  EXPECT_TRUE(fill_threads_automatic());
  EXPECT_EQ(fill_threads(), 1) << "one thread until a frame chooses";
  choose_fill_threads(true);
  EXPECT_EQ(fill_threads(), two);
  choose_fill_threads(false);
  EXPECT_EQ(fill_threads(), 1);
  for (const int forced : {1, 2}) {
    set_fill_threads(forced);
    EXPECT_FALSE(fill_threads_automatic());
    for (const bool large : {true, false}) {
      choose_fill_threads(large);
      EXPECT_EQ(fill_threads(), std::min(forced, two)) << forced << " forced, large " << large;
    }
  }
  set_fill_threads_automatic();
}

// Frames drawn under a ThreadTrials: frame n takes time(n, threads) seconds.
// Returns the thread count it chose for each frame.
template <typename Time> std::vector<int> trial_run(ThreadTrials &trials, int frames, Time time) {
  std::vector<int> chosen;
  for (int n = 0; n < frames; ++n) {
    const int threads = trials.threads();
    chosen.push_back(threads);
    trials.record(time(n, threads));
  }
  return chosen;
}

int one_thread_frames(std::span<const int> chosen) {
  return static_cast<int>(std::count(chosen.begin(), chosen.end(), 1));
}

TEST(ThreadTrials, KeepsWhicheverCountDrawsFasterAndTriesAgainLater) {
  constexpr int kCycle = ThreadTrials::kSettled + 2 * ThreadTrials::kPairs;
  constexpr int kFrames = ThreadTrials::kFirstTrial + 4 * kCycle;
  const struct {
    const char *machine;
    double two, one; // seconds a frame
    int settled;
  } cases[] = {
      {"quiet: two threads faster", 0.010, 0.016, 2},
      {"busy: one thread faster", 0.014, 0.010, 1},
      {"equal: two kept", 0.010, 0.010, 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.machine);
    ThreadTrials trials;
    const std::vector<int> chosen =
        trial_run(trials, kFrames, [&](int, int threads) { return threads == 2 ? c.two : c.one; });
    EXPECT_EQ(trials.settled(), c.settled);
    // Before the first trial two threads; within each trial, two and one
    // alternately; between trials the settled count.
    for (int n = 0; n < ThreadTrials::kFirstTrial; ++n)
      EXPECT_EQ(chosen[static_cast<size_t>(n)], 2) << "frame " << n;
    for (int n = ThreadTrials::kFirstTrial; n < kFrames; ++n) {
      const int in_cycle = (n - ThreadTrials::kFirstTrial) % kCycle;
      const int expected =
          in_cycle < 2 * ThreadTrials::kPairs ? (in_cycle % 2 == 0 ? 2 : 1) : c.settled;
      ASSERT_EQ(chosen[static_cast<size_t>(n)], expected) << "frame " << n;
    }
  }
}

TEST(ThreadTrials, FollowsTheMachineAsItsLoadChanges) {
  // Busy for the first 400 frames (one thread faster), quiet after.
  ThreadTrials trials;
  const auto time = [](int n, int threads) {
    const bool busy = n < 400;
    return threads == 2 ? (busy ? 0.020 : 0.008) : 0.012;
  };
  const std::vector<int> chosen = trial_run(trials, 800, time);
  const std::span<const int> all(chosen);
  EXPECT_EQ(trials.settled(), 2);
  // Settled on one thread while busy: two only within the trials.
  EXPECT_LE(400 - one_thread_frames(all.subspan(0, 400)),
            ThreadTrials::kFirstTrial + 3 * ThreadTrials::kPairs);
  // Back on two by the first trial after the change.
  EXPECT_LE(one_thread_frames(all.subspan(400 + ThreadTrials::kSettled + 2 * ThreadTrials::kPairs)),
            2 * ThreadTrials::kPairs);
}

TEST(ThreadTrials, OneSlowFrameInATrialDoesNotDecideIt) {
  // Two threads faster, but the first two-thread frame of every trial lost
  // its core for a while.
  ThreadTrials trials;
  int two_frames = 0;
  trial_run(trials, ThreadTrials::kFirstTrial + 2 * ThreadTrials::kPairs, [&](int n, int threads) {
    if (threads == 1) return 0.016;
    return n >= ThreadTrials::kFirstTrial && two_frames++ == 0 ? 0.5 : 0.010;
  });
  EXPECT_EQ(trials.settled(), 2);
}

} // namespace
} // namespace raster_test
