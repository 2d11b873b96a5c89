// The snow dots and the picture parts on their own: the ball's shapes, the
// dot's clip and depth rules, a particle's depth range and window tests, the
// number of random draws a frame makes, and the parts' rectangle and lives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "core/random.h"
#include "engine/camera/camera.h"
#include "engine/reset.h"
#include "raster/raster.h"
#include "scene/view.h"
#include "show/pictures.h"
#include "show/snow.h"

namespace {

using Dot = std::pair<int, int>;

// A 320 x 200 frame of colour 0 and an empty depth buffer behind the
// rasterizer's pointers, and a clip window.
class Screen : public testing::Test {
protected:
  std::vector<uint8_t> frame = std::vector<uint8_t>(kFramePixels, 0);
  std::vector<uint16_t> depth = std::vector<uint16_t>(kFramePixels, kEmptyDepth);

  void SetUp() override {
    engine_reset();
    maxx = 319;
    maxy = 199;
    dblbuf = frame.data();
    Izbuf = depth.data();
    clip(0, 0, 319, 199);
  }
  void TearDown() override {
    dblbuf = nullptr;
    Izbuf = nullptr;
  }
  static void clip(int x0, int y0, int x1, int y1) {
    sxclipmin = x0;
    syclipmin = y0;
    sxclipmax = x1;
    syclipmax = y1;
  }
  std::set<Dot> drawn() const {
    std::set<Dot> dots;
    for (int i = 0; i < kFramePixels; ++i)
      if (frame[i] != 0) dots.insert({i % 320, i / 320});
    return dots;
  }
};

using BallShape = Screen;

TEST_F(BallShape, SizeFallsWithDepth) {
  const std::set<Dot> block = {{99, 100},  {100, 100}, {101, 100}, {99, 99},   {100, 99},
                               {101, 99},  {99, 101},  {100, 101}, {101, 101}, {100, 98},
                               {100, 102}, {98, 100},  {102, 100}};
  const std::set<Dot> plus = {{100, 100}, {100, 99}, {100, 101}, {99, 100}, {101, 100}};
  const std::set<Dot> single = {{100, 100}};
  const struct {
    int depth;
    const std::set<Dot> &dots;
  } cases[] = {{0, block}, {32, block}, {33, plus}, {64, plus}, {65, single}, {255, single}};
  for (const auto &c : cases) {
    std::fill(frame.begin(), frame.end(), uint8_t{0});
    std::fill(depth.begin(), depth.end(), kEmptyDepth);
    ball(100, 100, c.depth, 255);
    EXPECT_EQ(drawn(), c.dots) << "depth " << c.depth;
    EXPECT_EQ(depth[100 * 320 + 100], c.depth);
  }
}

using Dots = Screen;

TEST_F(Dots, RightColumnTakesDotsBottomRowDoesNot) {
  clip(10, 20, 30, 40);
  const struct {
    int x, y;
    bool drawn;
  } cases[] = {{30, 30, true},  {31, 30, false}, {10, 30, true},  {9, 30, false}, {20, 20, true},
               {20, 19, false}, {20, 39, true},  {20, 40, false}, {30, 39, true}, {30, 40, false}};
  for (const auto &c : cases) {
    std::fill(frame.begin(), frame.end(), uint8_t{0});
    dlot(c.x, c.y, 5, 7);
    EXPECT_EQ(frame[c.y * 320 + c.x] == 7, c.drawn) << c.x << "," << c.y;
  }
}

TEST_F(Dots, OnlyNearerDotsWinAndOnlyTheLowByteIsStored) {
  dlot(50, 50, 40, 0x1234);
  EXPECT_EQ(frame[50 * 320 + 50], 0x34);
  dlot(50, 50, 40, 0x99); // the same depth: not nearer
  EXPECT_EQ(frame[50 * 320 + 50], 0x34);
  dlot(50, 50, 41, 0x99);
  EXPECT_EQ(frame[50 * 320 + 50], 0x34);
  dlot(50, 50, 39, 0x99);
  EXPECT_EQ(frame[50 * 320 + 50], 0x99);
  EXPECT_EQ(depth[50 * 320 + 50], 39);
}

// The show's generator, written out: state = state * 1103515245 + 12345,
// r = bits 16 to 30. `draws` draws from the start, then the next r.
int draw_after(int draws) {
  uint32_t state = 1;
  for (int i = 0; i <= draws; ++i)
    state = state * 1103515245u + 12345u;
  return static_cast<int>((state >> 16) & 0x7FFF);
}

using Snow = Screen;

// A particle placed anew has whole units in x; one that moved keeps its
// fraction.
bool placed_anew(const SnowParticle &p) { return p.x % 256 == 0; }

TEST_F(Snow, ParticlesLeaveTheDepthRangeOnlyBelowZeroOrBeyond256Units) {
  // On the viewing axis, so that only the depth decides; a particle placed
  // anew is seen by the random draws it made.
  const struct {
    int32_t z;
    bool anew;
  } cases[] = {{256 * 256, false}, {257 * 256, true}, {256 * 256 + 255, false},
               {-255, false},      {-256, true}, // z + 256 = 0: placed anew before the projection
               {-257, true},       {0, false}};
  for (const auto &c : cases) {
    reset_random();
    SnowParticle p{0, 0, c.z};
    move_particle(p, {0, 0, 0}, SnowVariant::fast);
    EXPECT_EQ(random_draw() != draw_after(0), c.anew) << "z " << c.z;
    if (!c.anew) {
      EXPECT_EQ(p.z, c.z);
    }
  }
}

TEST_F(Snow, ParticlesOutsideTheWindowArePlacedAnewAndStillDrawnWhereTheyWere) {
  clip(100, 50, 220, 150);
  // At depth 0 the fast snow's screen x is x * 256 / 256 + 160.
  SnowParticle inside{2, 0, 0};
  move_particle(inside, {0, 0, 0}, SnowVariant::fast);
  EXPECT_FALSE(placed_anew(inside));
  EXPECT_NE(frame[100 * 320 + 162], 0);

  SnowParticle outside{70, 0, 0}; // x = 230, past the window
  move_particle(outside, {0, 0, 0}, SnowVariant::fast);
  EXPECT_TRUE(placed_anew(outside));
  EXPECT_EQ(drawn().size(), 13u); // the first particle's ball, and nothing at x = 230
}

TEST_F(Snow, AnEmptyWindowPlacesEveryParticleAnewInEveryPassAndDrawsNothing) {
  clip(200, 150, 100, 50);
  cameras[0].matrix = Matrix{};
  set_active_camera(0);
  reset_random();
  place_snow();
  snow_step(SnowVariant::slow);
  EXPECT_TRUE(drawn().empty());
  // 750 draws to place the field, 3 for the velocity, 3 per placement in
  // each of the five passes.
  EXPECT_EQ(random_draw(), draw_after(750 + 3 + 5 * 250 * 3));
}

TEST_F(Snow, AFieldInViewMakesOnlyTheVelocityDraws) {
  // Particles in front of the centre that the velocity (at most 3 per pass
  // with a still camera) keeps in the window and the depth range.
  cameras[0].matrix = Matrix{};
  set_active_camera(0);
  for (SnowParticle &p : snowpart)
    p = {0, 0, 100 * 256};
  reset_random();
  snow_step(SnowVariant::slow);
  EXPECT_EQ(random_draw(), draw_after(3));
  EXPECT_FALSE(drawn().empty());
}

class Pictures : public Screen {
protected:
  std::vector<uint8_t> picture = std::vector<uint8_t>(kPictureBytes, 9);
  std::span<const uint8_t, kPictureBytes> pixels() const {
    return std::span<const uint8_t, kPictureBytes>(picture.data(), kPictureBytes);
  }
};

TEST_F(Pictures, APictureOfOneColourHasNoParts) {
  start_picture(0, pixels());
  EXPECT_EQ(imagepartcount, 0);
  EXPECT_EQ(alivecount, 0);
}

TEST_F(Pictures, PartsStayInThePicturesRectangleAndLiveTheirLifetimes) {
  // Every pixel but the first, the background, makes a part: the corners
  // are where a part is likeliest to be carried out.
  for (int i = 1; i < kPictureBytes; ++i)
    picture[i] = static_cast<uint8_t>(10 + i % 200);
  for (int p = 0; p < kPictures; ++p) {
    std::fill(frame.begin(), frame.end(), uint8_t{0});
    start_picture(p, pixels());
    ASSERT_EQ(imagepartcount, kPictureBytes - 1);
    const PictureTiming &t = kuvajuttu[p];
    for (int i = 0; i < imagepartcount; ++i) {
      ASSERT_GE(imagepart[i].lifetime, t.base);
      ASSERT_LT(imagepart[i].lifetime, t.base + t.range);
    }
    int frames = 0;
    while (alivecount > 0) {
      move_picture_parts(t);
      ++frames;
      for (int i = 0; i < imagepartcount; ++i) {
        const ImagePart &part = imagepart[i];
        ASSERT_GE(part.x, 40 * 256);
        ASSERT_LT(part.x, 280 * 256);
        ASSERT_GE(part.y, 50 * 256);
        ASSERT_LT(part.y, 150 * 256);
      }
      ASSERT_LE(frames, t.base + t.range - 1);
    }
    // The last part died in the frame its age reached the longest lifetime.
    int longest = 0;
    for (int i = 0; i < imagepartcount; ++i)
      longest = std::max(longest, imagepart[i].age);
    EXPECT_EQ(frames, longest);
    for (const Dot &d : drawn()) {
      EXPECT_GE(d.first, 40);
      EXPECT_LT(d.first, 280);
      EXPECT_GE(d.second, 50);
      EXPECT_LT(d.second, 150);
    }
  }
}

TEST_F(Pictures, APartReachesItsPixelAndIsDrawnInAllButItsLastFrame) {
  picture[50 * kPictureWidth + 120] = 77; // one part, at screen (160, 100)
  start_picture(2, pixels());
  ASSERT_EQ(imagepartcount, 1);
  imagepart[0].lifetime = 100;
  for (int f = 1; f < 100; ++f) {
    std::fill(frame.begin(), frame.end(), uint8_t{0});
    move_picture_parts(kuvajuttu[2]);
    EXPECT_EQ(drawn().size(), 1u) << "frame " << f;
  }
  EXPECT_EQ(frame[100 * 320 + 160], 77); // long since home
  std::fill(frame.begin(), frame.end(), uint8_t{0});
  move_picture_parts(kuvajuttu[2]);
  EXPECT_TRUE(drawn().empty());
  EXPECT_EQ(alivecount, 0);
  EXPECT_EQ(imagepart[0].lifetime, 0);
}

} // namespace
