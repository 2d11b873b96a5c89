// The pure parts of the window and capture: the tick clock fed played-sample
// counts and its switch to a timer when the device goes, the headless audio sink's samples per
// frame, the 4:3 nearest-neighbour scaling, the palette as the screen shows it, and the set-up
// screen's font.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <numeric>
#include <vector>

#include "platform/scale.h"
#include "platform/setup_screen.h"
#include "platform/tick_clock.h"

namespace {

TEST(TickClock, CountsFloorOfPlayedTimesSeventyOverRate) {
  struct Case {
    uint64_t rate, played, ticks;
  };
  const Case cases[] = {
      {44100, 0, 0},         {44100, 629, 0},
      {44100, 630, 1},       {44100, 1259, 1},
      {44100, 1260, 2},      {44100, 44099, 69},
      {44100, 44100, 70},    {48000, 685, 0},
      {48000, 686, 1},       {48000, 48000, 70},
      {22050, 315, 1},       {1'000'000, 14285, 0},
      {1'000'000, 14286, 1}, {44100, 44100ull * 3600, 70ull * 3600},
      {0, 1000, 0},
  };
  for (const Case &c : cases) {
    TickClock clock(c.rate);
    EXPECT_EQ(clock.advance(c.played), c.ticks) << c.rate << " " << c.played;
    EXPECT_EQ(ticks_for_units(c.played, c.rate), c.ticks);
  }
}

TEST(TickClock, TickKEndsAtCeilOfKTimesRateOverSeventy) {
  for (const uint64_t rate : {44100ull, 48000ull, 22050ull, 11025ull}) {
    for (uint64_t k = 1; k < 500; ++k) {
      const uint64_t end = units_for_ticks(k, rate);
      EXPECT_EQ(ticks_for_units(end, rate), k) << rate << " " << k;
      EXPECT_EQ(ticks_for_units(end - 1, rate), k - 1) << rate << " " << k;
    }
  }
}

// Fed in uneven steps, as audio callbacks come, the clock hands out every
// tick exactly once and never goes back when a count shrinks.
TEST(TickClock, HandsOutEachTickOnceAndNeverGoesBack) {
  TickClock clock(44100);
  const uint64_t counts[] = {0, 512, 1024, 1024, 700, 5000, 4999, 44100, 88200, 88199, 88201};
  const uint64_t expected[] = {0, 0, 1, 0, 0, 6, 0, 63, 70, 0, 0};
  uint64_t total = 0;
  for (size_t i = 0; i < std::size(counts); ++i) {
    const uint64_t fresh = clock.advance(counts[i]);
    EXPECT_EQ(fresh, expected[i]) << "step " << i;
    total += fresh;
    EXPECT_EQ(clock.ticks(), total);
  }
  EXPECT_EQ(total, 140u);
}

// The window's clock when the sound device goes: steps as the audio
// callback (played), the clock's thread (watch: a stall switches to the
// timer, then the timer's ticks) and the event loop (removed) take them.
// After the switch the timer goes on from the tick reached: no tick at the
// switch, the next one 1/70 s later, and samples counted afterwards (SDL keeps
// calling a removed device's callback) make none.
TEST(DeviceTickClock, GoesOnFromTheTickReachedWhenTheDeviceStallsOrGoes) {
  enum Kind { played, watch, removed };
  struct Step {
    Kind kind;
    uint64_t samples, now_us, fresh, total;
  };
  struct Case {
    const char *name;
    uint64_t rate;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"stall",
       44100,
       {
           {played, 0, 0, 0, 0},
           {played, 630, 14'286, 1, 1},
           {played, 1000, 20'000, 0, 1}, // partway into the second tick
           {watch, 0, 300'000, 0, 1},
           {played, 1000, 300'000, 0, 1},  // the count stands still
           {watch, 0, 420'000, 0, 1},      // 400 ms since it moved: not yet
           {watch, 0, 420'001, 0, 1},      // stalled: the timer takes over, no jump
           {watch, 0, 434'286, 0, 1},      // 14,285 us on the timer
           {watch, 0, 434'287, 1, 2},      // 1/70 s on the timer
           {played, 44100, 500'000, 0, 2}, // the device again: no second count
           {watch, 0, 1'420'001, 69, 71},  // one second on the timer: 70 ticks
       }},
      {"removed",
       48000,
       {
           {played, 0, 0, 0, 0},
           {played, 48000, 1'000'000, 70, 70},
           {removed, 0, 1'005'000, 0, 70},
           {played, 50000, 1'010'000, 0, 70}, // SDL's callbacks after the removal
           {watch, 0, 1'019'285, 0, 70},
           {watch, 0, 1'019'286, 1, 71},
           {played, 96000, 2'000'000, 0, 71},
           {watch, 0, 2'005'000, 69, 140},
       }},
  };
  for (const Case &c : cases) {
    DeviceTickClock clock(c.rate, 0);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step &step = c.steps[i];
      uint64_t fresh = 0;
      if (step.kind == played) fresh = clock.played(step.samples, step.now_us);
      if (step.kind == removed) {
        EXPECT_TRUE(clock.lose_device(step.now_us));
      }
      if (step.kind == watch) {
        if (clock.stalled(step.now_us)) {
          EXPECT_TRUE(clock.lose_device(step.now_us));
        }
        fresh = clock.timed(step.now_us);
      }
      EXPECT_EQ(fresh, step.fresh) << c.name << " step " << i;
      EXPECT_EQ(clock.ticks(), step.total) << c.name << " step " << i;
    }
    EXPECT_TRUE(clock.on_timer()) << c.name;
    EXPECT_FALSE(clock.lose_device(3'000'000)) << c.name; // the switch happens once
  }
}

// A pause on purpose holds the count: a paused device that plays nothing is
// no stalled one, the timer's ticks wait, a step gives exactly the next tick,
// and after resuming the timer goes on from where it held, so no tick is lost
// or given twice however long the pause.
TEST(DeviceTickClock, APauseHoldsTheCountAndAStepGivesOneTick) {
  DeviceTickClock samples(44100, 0);
  EXPECT_EQ(samples.played(6300, 100'000), 10u);
  samples.pause(100'000);
  EXPECT_FALSE(samples.stalled(5'000'000)); // five seconds paused
  EXPECT_EQ(samples.samples_for_next_tick(), 6930u);
  EXPECT_EQ(samples.played(6930, 5'000'000), 1u); // the step's samples, rendered unheard
  samples.resume(5'000'000);
  EXPECT_FALSE(samples.stalled(5'400'000));
  EXPECT_TRUE(samples.stalled(5'400'001)); // the watch starts again at the resume

  DeviceTickClock timer(44100, 0);
  ASSERT_TRUE(timer.lose_device(0)); // no sound: the timer counts from the start
  EXPECT_EQ(timer.timed(1'000'000), 70u);
  timer.pause(1'007'000); // half a tick into tick 71
  EXPECT_EQ(timer.timed(9'000'000), 0u);
  EXPECT_EQ(timer.step_timer(), 1u);
  EXPECT_EQ(timer.step_timer(), 1u);
  EXPECT_EQ(timer.step_timer(), 1u);
  EXPECT_EQ(timer.ticks(), 73u);
  timer.resume(9'000'000);
  EXPECT_EQ(timer.timed(9'000'000), 0u);
  EXPECT_EQ(timer.timed(9'014'284), 0u);
  EXPECT_EQ(timer.timed(9'014'285), 1u); // tick 74 a full tick after the steps' end
  EXPECT_EQ(timer.step_timer(), 0u);     // no step while playing
}

// Going to a frame, back or on, while paused: the samples count from the
// first sample of that frame's tick, so the next step is that tick's samples
// and resuming goes on from there; on the timer, the next tick comes a full
// tick after the resume.
TEST(DeviceTickClock, GoingToATickCountsOnFromItsFirstSample) {
  DeviceTickClock samples(44100, 0);
  EXPECT_EQ(samples.played(441'000, 10'000'000), 700u);
  samples.pause(10'000'000);
  for (const uint64_t tick : {uint64_t{3000}, uint64_t{200}, uint64_t{0}}) {
    samples.go_to_tick(tick, 10'000'000);
    const uint64_t first = units_for_ticks(tick, 44100);
    EXPECT_EQ(samples.samples_for_next_tick(), units_for_ticks(tick + 1, 44100)) << tick;
    EXPECT_EQ(samples.played(first, 10'000'000), 0u) << tick;
    EXPECT_EQ(samples.played(samples.samples_for_next_tick() - 1, 10'000'000), 0u) << tick;
    EXPECT_EQ(samples.played(samples.samples_for_next_tick(), 10'000'000), 1u) << tick;
  }
  samples.resume(11'000'000);
  EXPECT_FALSE(samples.stalled(11'100'000));

  DeviceTickClock timer(44100, 0);
  ASSERT_TRUE(timer.lose_device(0));
  EXPECT_EQ(timer.timed(1'000'000), 70u);
  timer.pause(1'000'000);
  timer.go_to_tick(5, 2'000'000);
  timer.resume(3'000'000);
  EXPECT_EQ(timer.timed(3'014'285), 0u);
  EXPECT_EQ(timer.timed(3'014'286), 1u);
}

// A device that plays on, one 512-sample buffer every 11.6 ms, never counts
// as stalled however long the show, and every tick comes from its samples.
TEST(DeviceTickClock, ADeviceThatPlaysOnNeverStalls) {
  DeviceTickClock clock(44100, 0);
  uint64_t samples = 0, total = 0;
  for (uint64_t now = 0; now < 600'000'000; now += 11'610, samples += 512) {
    total += clock.played(samples, now);
    EXPECT_FALSE(clock.stalled(now + 50'000));
    EXPECT_EQ(clock.timed(now), 0u);
  }
  EXPECT_FALSE(clock.on_timer());
  EXPECT_EQ(total, ticks_for_units(samples - 512, 44100));
}

// Frame n's samples run from ceil(n x rate / 70) to ceil((n + 1) x rate / 70)
// - 1: the frames' shares tile the music without gap or overlap.
TEST(TickClock, FramesShareTheSamplesWithoutGaps) {
  uint64_t total = 0;
  for (uint64_t n = 0; n < 70 * 5; ++n) {
    const uint64_t share = units_for_ticks(n + 1, 44100) - units_for_ticks(n, 44100);
    EXPECT_TRUE(share == 630) << n; // 44100 / 70 divides evenly
    total += share;
  }
  EXPECT_EQ(total, 44100u * 5);
  std::vector<uint64_t> shares;
  for (uint64_t n = 0; n < 70; ++n)
    shares.push_back(units_for_ticks(n + 1, 48000) - units_for_ticks(n, 48000));
  EXPECT_EQ(std::accumulate(shares.begin(), shares.end(), uint64_t{0}), 48000u);
  for (const uint64_t s : shares)
    EXPECT_TRUE(s == 685 || s == 686);
}

TEST(Scale, OutputRowsAndColumnsShowFloorOfPositionTimesSourceOverOutput) {
  struct Case {
    int out, pos, source_row, source_column;
  };
  // rows: floor(y * 200 / H); columns: floor(x * 320 / W), with W = 4 H / 3
  const Case cases[] = {
      {240, 0, 0, 0},       {240, 1, 0, 1},       {240, 5, 4, 5},         {240, 6, 5, 6},
      {240, 239, 199, 239}, {720, 719, 199, 239}, {720, 3, 0, 1},         {960, 959, 199, 239},
      {960, 5, 1, 1},       {200, 199, 199, 239}, {1080, 1079, 199, 239},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(source_row(c.pos, c.out), c.source_row) << c.out << " " << c.pos;
    EXPECT_EQ(source_column(c.pos, c.out * 4 / 3), c.source_column) << c.out << " " << c.pos;
  }
}

// A frame whose every pixel names its own row and column, scaled: each output
// pixel carries the colour of the source pixel the mapping names.
TEST(Scale, ScaledFramesFollowTheMapping) {
  std::array<uint8_t, kScreenPixels> frame{};
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x)
      frame[static_cast<size_t>(y * kScreenWidth + x)] =
          static_cast<uint8_t>((x * 7 + y * 13) % 255);
  std::array<uint8_t, kPaletteBytes> palette8{};
  for (int i = 0; i < 256; ++i) {
    palette8[static_cast<size_t>(i * 3)] = static_cast<uint8_t>(i);
    palette8[static_cast<size_t>(i * 3 + 1)] = static_cast<uint8_t>(255 - i);
    palette8[static_cast<size_t>(i * 3 + 2)] = static_cast<uint8_t>(i ^ 0x5A);
  }
  for (const auto &[w, h] : {std::pair{320, 240}, std::pair{960, 720}, std::pair{333, 250}}) {
    std::vector<uint8_t> rgb(static_cast<size_t>(w * h * 3));
    scale_frame_rgb24(frame, palette8, w, h, rgb);
    std::vector<uint32_t> argb(static_cast<size_t>((w + 3) * h));
    scale_frame_argb32(frame, palette8, w, h, argb.data(), w + 3);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t index =
            frame[static_cast<size_t>(source_row(y, h) * kScreenWidth + source_column(x, w))];
        const uint8_t *got = &rgb[static_cast<size_t>((y * w + x) * 3)];
        ASSERT_EQ(got[0], index) << w << "x" << h << " at " << x << "," << y;
        ASSERT_EQ(got[1], 255 - index);
        ASSERT_EQ(got[2], index ^ 0x5A);
        ASSERT_EQ(argb[static_cast<size_t>(y * (w + 3) + x)], 0xFF000000u | uint32_t{index} << 16 |
                                                                  uint32_t(255 - index) << 8 |
                                                                  uint32_t(index ^ 0x5A));
      }
  }
}

TEST(Scale, PaletteScalesSixBitsToEightAndKeepsEntry255Black) {
  std::array<uint8_t, kPaletteBytes> rgb6{};
  rgb6.fill(63);
  rgb6[0] = 0;
  rgb6[1] = 1;
  rgb6[2] = 32;
  rgb6[3] = 0xFF; // bits above the sixth are ignored
  const auto rgb8 = palette_8bit(rgb6);
  EXPECT_EQ(rgb8[0], 0);
  EXPECT_EQ(rgb8[1], 4);
  EXPECT_EQ(rgb8[2], 130);
  EXPECT_EQ(rgb8[3], 255);
  EXPECT_EQ(rgb8[254 * 3], 255);
  EXPECT_EQ(rgb8[255 * 3], 0);
  EXPECT_EQ(rgb8[255 * 3 + 1], 0);
  EXPECT_EQ(rgb8[255 * 3 + 2], 0);
}

TEST(Scale, FitsTheLargestCentredFourByThree) {
  struct Case {
    int w, h;
    FitRect fit;
  };
  const Case cases[] = {{960, 720, {0, 0, 960, 720}},
                        {1920, 1080, {240, 0, 1440, 1080}},
                        {1280, 1024, {0, 32, 1280, 960}},
                        {0, 100, {0, 0, 0, 0}}};
  for (const Case &c : cases) {
    const FitRect r = fit_4_3(c.w, c.h);
    EXPECT_EQ(r.x, c.fit.x);
    EXPECT_EQ(r.y, c.fit.y);
    EXPECT_EQ(r.w, c.fit.w);
    EXPECT_EQ(r.h, c.fit.h);
  }
}

// A click's pixel: output pixels map back to the picture's 320 x 200 across
// the 4:3 rectangle, edges included; the black bars around it map to none.
TEST(Scale, AClickFindsThePicturesPixelUnderIt) {
  const FitRect full{0, 0, 960, 720}, barred{240, 0, 1440, 1080};
  const struct {
    FitRect rect;
    int x, y;
    std::optional<PicturePixel> pixel;
  } cases[] = {
      {full, 0, 0, PicturePixel{0, 0}},
      {full, 959, 719, PicturePixel{319, 199}},
      {full, 480, 360, PicturePixel{160, 100}},
      {full, 2, 3, PicturePixel{0, 0}},
      {full, 3, 4, PicturePixel{1, 1}},
      {barred, 239, 500, std::nullopt},
      {barred, 240, 0, PicturePixel{0, 0}},
      {barred, 1679, 1079, PicturePixel{319, 199}},
      {barred, 1680, 10, std::nullopt},
      {full, 960, 10, std::nullopt},
      {full, -1, 10, std::nullopt},
      {FitRect{0, 0, 0, 0}, 0, 0, std::nullopt},
  };
  for (const auto &c : cases) {
    const auto got = picture_pixel(c.rect, c.x, c.y);
    ASSERT_EQ(got.has_value(), c.pixel.has_value()) << c.x << "," << c.y;
    if (!got) continue;
    EXPECT_EQ(got->x, c.pixel->x) << c.x << "," << c.y;
    EXPECT_EQ(got->y, c.pixel->y) << c.x << "," << c.y;
  }
}

// Sharp scaling's whole factors: the smallest per axis that reach the 4:3
// rectangle (so the enlarged frame is never smaller than it), within the
// renderer's largest texture.
TEST(Scale, SharpFactorsAreTheSmallestWholeOnesThatReachTheRectangle) {
  struct Case {
    int w, h, max_w, max_h;
    WholeFactors factors;
  };
  const Case cases[] = {
      {320, 240, 0, 0, {1, 2}},    // 320 x 400, down to 240 rows
      {640, 480, 0, 0, {2, 3}},    // 640 x 600
      {960, 720, 0, 0, {3, 4}},    // the default window: 960 x 800
      {1280, 960, 0, 0, {4, 5}},   // the default capture: 1280 x 1000
      {1440, 1080, 0, 0, {5, 6}},  // 1920 x 1080 full screen
      {2880, 2160, 0, 0, {9, 11}}, // 3840 x 2160 full screen
      {2880, 2160, 16384, 16384, {9, 11}},
      {2880, 2160, 2048, 2048, {6, 10}}, // a renderer of 2048-pixel textures
      {2880, 2160, 200, 100, {1, 1}},    // never below 1
      {100, 75, 0, 0, {1, 1}},           // a window smaller than the frame
      {1, 1, 0, 0, {1, 1}},
  };
  for (const Case &c : cases) {
    const WholeFactors f = sharp_factors(c.w, c.h, c.max_w, c.max_h);
    EXPECT_EQ(f.x, c.factors.x) << c.w << "x" << c.h << " max " << c.max_w << "x" << c.max_h;
    EXPECT_EQ(f.y, c.factors.y) << c.w << "x" << c.h << " max " << c.max_w << "x" << c.max_h;
  }
}

TEST(Scale, ScalingNamesAreSharpNearestAndLinear) {
  EXPECT_EQ(scaling_named("sharp"), Scaling::sharp);
  EXPECT_EQ(scaling_named("nearest"), Scaling::nearest);
  EXPECT_EQ(scaling_named("linear"), Scaling::linear);
  for (const char *other : {"", "Sharp", "bilinear", "sharp ", "neighbor"})
    EXPECT_EQ(scaling_named(other), std::nullopt) << other;
}

TEST(SetupScreen, FontDrawsTheScreensTextAndNothingOutsideItsCells) {
  for (const char c : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.:!")) {
    const auto cell = font_cell(c);
    EXPECT_TRUE(std::any_of(cell.begin(), cell.end(), [](uint8_t row) { return row != 0; })) << c;
    EXPECT_EQ(cell[7], 0) << c; // the blank row below
    for (const uint8_t row : cell)
      EXPECT_EQ(row & 0x80, 0) << c; // the blank column on the left
  }
  EXPECT_EQ(font_cell('a'), font_cell('A'));
  EXPECT_EQ(font_cell(' '), (std::array<uint8_t, 8>{}));
  std::array<uint8_t, kScreenPixels> screen{};
  draw_setup_screen(screen, "no such audio driver");
  const auto ink = std::count_if(screen.begin(), screen.end(), [](uint8_t p) { return p != 0; });
  EXPECT_GT(ink, 1000);
  // Text that runs off the screen is cut, not written past the frame.
  draw_text(screen, 310, 195, "WWWW", 9);
  draw_text(screen, -20, -3, "WWWW", 9);
}

} // namespace
