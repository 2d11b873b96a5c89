#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/camera/camera.h"
#include "engine/draw/scene_frame.h"
#include "engine/reset.h"
#include "scene/scene.h"
#include "support/fatal_matchers.h"

namespace {

class Cameras : public testing::Test {
protected:
  void SetUp() override { engine_reset(); }
  void TearDown() override { engine_reset(); }
};

// The approximation written out from its definition on s = 2^e * (1 + f),
// through frexp rather than the IEEE bits: 2^(e/2) * (1 + f/2) for even e,
// 2^((e-1)/2) * (1.5 + f/2) for odd e, with f/2 cut to the 23 mantissa bits.
double reference_fast_sqrt(float s) {
  int k = 0;
  const double m = std::frexp(static_cast<double>(s), &k); // s = m * 2^k, m in [0.5, 1)
  const int e = k - 1;
  const double fraction_bits = (2.0 * m - 1.0) * 8388608.0; // f * 2^23, an integer
  const double half_f = std::floor(fraction_bits / 2.0) / 8388608.0;
  const bool odd = (e % 2) != 0;
  const int half_e = odd ? (e - 1) / 2 : e / 2;
  return std::ldexp((odd ? 1.5 : 1.0) + half_f, half_e);
}

// Normal floats over the exponent range, each exponent with a spread of
// mantissas including the ends and the largest error just above 2^odd.
std::vector<float> normal_floats() {
  std::vector<float> values;
  uint32_t state = 12345;
  for (uint32_t exponent = 1; exponent < 255; ++exponent) {
    for (uint32_t mantissa : {0u, 1u, 2u, 3u, 0x400000u, 0x7FFFFEu, 0x7FFFFFu})
      values.push_back(std::bit_cast<float>(exponent << 23 | mantissa));
    for (int i = 0; i < 40; ++i) {
      state = state * 1103515245u + 12345u;
      values.push_back(std::bit_cast<float>(exponent << 23 | (state >> 9)));
    }
  }
  return values;
}

// (x, y, z, 1) * M, row-vector convention.
Vector apply(const Matrix &m, float x, float y, float z) {
  Vector r{};
  r.x = x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0];
  r.y = x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1];
  r.z = x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2];
  return r;
}

Vector vec(float x, float y, float z) { return Vector{x, y, z, 0.0f}; }

const Vector kDown = vec(0, 0, -1); // the up vector the loader and driver use

} // namespace

TEST(FastSqrt, MatchesTheExponentAndMantissaHalvingEverywhere) {
  for (float s : normal_floats())
    ASSERT_EQ(static_cast<double>(fast_sqrt(s)), reference_fast_sqrt(s))
        << "s = " << s << " bits " << std::hex << std::bit_cast<uint32_t>(s);
}

TEST(FastSqrt, IsExactAtPowersOfFourAndAtMostSixPercentHigh) {
  for (int p = -63; p <= 63; ++p) {
    const float s = std::ldexp(1.0f, 2 * p);
    EXPECT_EQ(fast_sqrt(s), std::ldexp(1.0f, p)) << "4^" << p;
  }
  double worst = 1.0, best = 1.0;
  for (float s : normal_floats()) {
    const double ratio = fast_sqrt(s) / std::sqrt(static_cast<double>(s));
    worst = std::max(worst, ratio);
    best = std::min(best, ratio);
  }
  // 1.5 / sqrt(2) just above an odd power of two; cutting f/2 to 23 bits can
  // leave the result under the true root by at most one unit in the last place.
  EXPECT_NEAR(worst, 1.5 / std::sqrt(2.0), 1e-6);
  EXPECT_LT(worst, 1.061);
  EXPECT_GE(best, 1.0 - std::ldexp(1.0, -23));
  EXPECT_EQ(fast_sqrt(100.0f), 10.25f);
  EXPECT_EQ(fast_sqrt(2.0f), 1.5f);
}

TEST(MakeCamera, MapsWorldPointsIntoCameraSpace) {
  struct Case {
    const char *what;
    Vector pos, target, up;
    float bank;
    Vector world, expected;
  };
  const float down = -1.0f;
  const Case cases[] = {
      // All lengths powers of four: N = (0,1,0), U = (1,0,0), V = (0,0,-1) exactly.
      {"on the axis", vec(0, 0, 0), vec(0, 4, 0), kDown, 0, vec(0, 4, 0), vec(0, 0, 4)},
      {"to the right", vec(0, 0, 0), vec(0, 4, 0), kDown, 0, vec(1, 4, 0), vec(1, 0, 4)},
      {"world up is screen up", vec(0, 0, 0), vec(0, 4, 0), kDown, 0, vec(0, 4, 1),
       vec(0, down, 4)},
      {"behind the eye", vec(0, 0, 0), vec(0, 4, 0), kDown, 0, vec(0, -2, 0), vec(0, 0, -2)},
      {"eye moved", vec(3, -1, 2), vec(3, 3, 2), kDown, 0, vec(4, 3, 1), vec(1, 1, 4)},
      // Straight down the up axis: U falls back to (0,1,0), V = N x U = (-1,0,0).
      {"straight down", vec(0, 0, 0), vec(0, 0, 4), kDown, 0, vec(1, 2, 4), vec(2, -1, 4)},
      // Straight up: N = (0,0,-1), U = (0,1,0), V = (1,0,0).
      {"straight up", vec(0, 0, 0), vec(0, 0, -4), kDown, 0, vec(1, 2, -4), vec(2, 1, 4)},
      // No up at all takes both fallbacks.
      {"zero up", vec(0, 0, 0), vec(0, 4, 0), vec(0, 0, 0), 0, vec(1, 2, 3), vec(2, 1, 2)},
  };
  for (const Case &c : cases) {
    Matrix m{};
    make_camera(c.pos, c.target, c.up, &m, c.bank);
    const Vector got = apply(m, c.world.x, c.world.y, c.world.z);
    EXPECT_EQ(got.x, c.expected.x) << c.what;
    EXPECT_EQ(got.y, c.expected.y) << c.what;
    EXPECT_EQ(got.z, c.expected.z) << c.what;
    EXPECT_EQ(m.m[0][3], 0.0f) << c.what;
    EXPECT_EQ(m.m[3][3], 1.0f) << c.what;
  }
}

TEST(MakeCamera, TenUnitsAheadIsShortenedByTheFastRoot) {
  // fast_sqrt(100) = 10.25, so the viewing axis has length 10 / 10.25.
  Matrix m{};
  make_camera(vec(1, 2, 3), vec(1, 12, 3), kDown, &m, 0);
  const Vector target = apply(m, 1, 12, 3);
  EXPECT_FLOAT_EQ(target.z, 100.0f / 10.25f);
  EXPECT_EQ(target.x, 0.0f);
  EXPECT_EQ(target.y, 0.0f);
  EXPECT_FLOAT_EQ(m.m[1][2], 10.0f / 10.25f);
}

TEST(MakeCamera, AxesPointAlongTheExactBasisWithLengthsWithinTheRootsError) {
  // Directions from an exact double-precision construction; the lengths are
  // what the approximate root leaves: between 1/1.0607 and 1.
  const Vector poses[][3] = {
      {vec(1, 2, 3), vec(4, -2, 3.5f), kDown},
      {vec(-7, 0.5f, 1), vec(-6, 9, -3), kDown},
      {vec(0, 0, 0), vec(0.3f, 0.2f, 0.1f), vec(0.2f, 0.5f, -1)},
  };
  for (const auto &p : poses) {
    Matrix m{};
    make_camera(p[0], p[1], p[2], &m, 0);
    auto cross = [](const double a[3], const double b[3], double out[3]) {
      out[0] = a[1] * b[2] - a[2] * b[1];
      out[1] = a[2] * b[0] - a[0] * b[2];
      out[2] = a[0] * b[1] - a[1] * b[0];
    };
    double n[3] = {double(p[1].x) - p[0].x, double(p[1].y) - p[0].y, double(p[1].z) - p[0].z};
    const double up[3] = {p[2].x, p[2].y, p[2].z};
    double u[3], v[3];
    cross(up, n, u);
    cross(n, u, v);
    const double *axes[3] = {u, v, n};
    for (int c = 0; c < 3; ++c) {
      const double *a = axes[c];
      const double exact_len = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
      const double col[3] = {m.m[0][c], m.m[1][c], m.m[2][c]};
      const double len = std::sqrt(col[0] * col[0] + col[1] * col[1] + col[2] * col[2]);
      EXPECT_GE(len, 1.0 / 1.0607) << "column " << c;
      EXPECT_LE(len, 1.0 + 1e-6) << "column " << c;
      for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(col[i] / len, a[i] / exact_len, 1e-6) << "column " << c << " row " << i;
      // Row 3 takes the eye to the origin.
      const double eye = p[0].x * col[0] + p[0].y * col[1] + p[0].z * col[2];
      EXPECT_NEAR(m.m[3][c], -eye, 1e-5) << "column " << c;
    }
  }
}

TEST(MakeCamera, BankTurnsByDegreesWithPiTakenAsThreePointOneFour) {
  struct Case {
    float bank;
    double angle; // radians
  };
  const Case cases[] = {{90.0f, 1.57}, {-45.0f, -0.785}, {180.0f, 3.14}, {10.0f, 0.1744444444}};
  for (const Case &c : cases) {
    Matrix m{};
    make_camera(vec(0, 0, 0), vec(0, 4, 0), kDown, &m, c.bank);
    // Camera point (1, 0, 4) is the world point (1, 4, 0); (0, 1, 4) is (0, 4, -1).
    const Vector right = apply(m, 1, 4, 0);
    const Vector below = apply(m, 0, 4, -1);
    EXPECT_NEAR(right.x, std::cos(c.angle), 1e-6) << c.bank;
    EXPECT_NEAR(right.y, -std::sin(c.angle), 1e-6) << c.bank;
    EXPECT_EQ(right.z, 4.0f) << c.bank;
    EXPECT_NEAR(below.x, std::sin(c.angle), 1e-6) << c.bank;
    EXPECT_NEAR(below.y, std::cos(c.angle), 1e-6) << c.bank;
  }
  // Bank 90 stops short of a quarter turn.
  Matrix m{};
  make_camera(vec(0, 0, 0), vec(0, 4, 0), kDown, &m, 90.0f);
  EXPECT_GT(apply(m, 1, 4, 0).x, 0.0007f);
  EXPECT_LT(apply(m, 1, 4, 0).x, 0.0009f);
}

TEST(MakeCamera, NegativeZeroBankIsNoBank) {
  Matrix plain{}, negative{};
  make_camera(vec(1, 2, 3), vec(4, -2, 3.5f), kDown, &plain, 0.0f);
  make_camera(vec(1, 2, 3), vec(4, -2, 3.5f), kDown, &negative, -0.0f);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_EQ(std::bit_cast<uint32_t>(plain.m[r][c]), std::bit_cast<uint32_t>(negative.m[r][c]));
}

TEST(MakeCamera, TargetOnTheEyeIsAFaultyCamera) {
  for (const Vector &p : {vec(0, 0, 0), vec(5, -3, 2), vec(1e-30f, 0, 0)}) {
    Matrix m{};
    m.m[0][0] = 42.0f;
    EXPECT_EQ(fatal_text_of([&] { make_camera(p, p, kDown, &m, 0); }),
              "4Faulty camera N zero length");
    EXPECT_EQ(m.m[0][0], 42.0f); // nothing written
  }
  // A tiny offset whose square underflows to zero counts as no length too.
  Matrix m{};
  EXPECT_EQ(fatal_text_of([&] { make_camera(vec(0, 0, 0), vec(1e-30f, 0, 0), kDown, &m, 0); }),
            "4Faulty camera N zero length");
}

TEST_F(Cameras, MakeCameraMatrixBuildsTheActiveCameraAndLeavesDirty) {
  set_active_camera(1);
  camera->pos = vec(0, 0, 0);
  camera->target = vec(0, 4, 0);
  camera->up = kDown;
  camera->bank = 0;
  camera->dirty = 1;
  make_camera_matrix();
  EXPECT_EQ(camera->dirty, 1);
  const Vector p = apply(cameras[1].matrix, 1, 4, 0);
  EXPECT_EQ(p.x, 1.0f);
  EXPECT_EQ(p.z, 4.0f);
  EXPECT_EQ(cameras[0].matrix.m[3][3], 0.0f); // other slots untouched
}

TEST_F(Cameras, LensTableClampsAndInterpolates) {
  struct Case {
    float lens, stored, fov;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {50.0f, 50.0f, 46.0f},       {42.5f, 42.5f, 54.5f},          {5.0f, 9.857142f, 175.0f},
      {300.0f, 200.0f, 12.0f},     {nan, 9.857142f, 175.0f},       {-inf, 9.857142f, 175.0f},
      {inf, 200.0f, 12.0f},        {9.857142f, 9.857142f, 175.0f}, {200.0f, 200.0f, 12.0f},
      {17.5f, 17.5f, 104.642857f}, {160.0f, 160.0f, 15.692308f},
  };
  for (const Case &c : cases) {
    camera->dirty = 0;
    set_camera_lens(c.lens);
    EXPECT_EQ(camera->lens, c.stored) << c.lens;
    EXPECT_FLOAT_EQ(camera->fov, c.fov) << c.lens;
    EXPECT_EQ(camera->dirty, 1) << c.lens;
  }
  EXPECT_EQ(llens[0], 9.857142f);
}

TEST_F(Cameras, WindowSetsTheClipRectangleCentreAndScalers) {
  struct Case {
    int32_t xmin, ymin, xmax, ymax;
    int64_t wx, wy;
    float xcenter, ycenter;
  };
  const Case cases[] = {
      {0, 0, 319, 199, 159, 132, 159, 99},
      {2, 25, 318, 175, 158, 100, 160, 100},
      {-3, -3, 0, 0, 1, 2, -1, -1}, // centres truncate toward zero
      {10, 10, 3, 3, -3, -4, 6, 6}, // so do the widths of an inverted window
  };
  zclip = 1.0f;
  FARCLIP = 768.0f;
  for (const Case &c : cases) {
    camera->dirty = 0;
    set_camera_window(c.xmin, c.ymin, c.xmax, c.ymax, 320);
    EXPECT_EQ(camera->xmin, c.xmin);
    EXPECT_EQ(camera->ymin, c.ymin);
    EXPECT_EQ(camera->xmax, c.xmax);
    EXPECT_EQ(camera->ymax, c.ymax);
    EXPECT_EQ(camera->xlen, 320);
    EXPECT_EQ(sxclipmin, c.xmin);
    EXPECT_EQ(syclipmin, c.ymin);
    EXPECT_EQ(sxclipmax, c.xmax);
    EXPECT_EQ(syclipmax, c.ymax);
    EXPECT_EQ(sxlen, 320);
    EXPECT_EQ(sxcenter, c.xcenter);
    EXPECT_EQ(sycenter, c.ycenter);
    EXPECT_FLOAT_EQ(xscaler, static_cast<float>(c.wx * std::cos(0.785)));
    EXPECT_FLOAT_EQ(yscaler, static_cast<float>(c.wy * std::cos(0.785)));
    EXPECT_FLOAT_EQ(zscaler, static_cast<float>(std::sin(0.785) / (1.0 - 1.0 / 768.0)));
    EXPECT_EQ(camera->dirty, 0);
  }
  // Extreme windows stay defined.
  set_camera_window(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0);
  EXPECT_EQ(sxcenter, 0.0f);
  EXPECT_FLOAT_EQ(xscaler, static_cast<float>(2147483647.0 * std::cos(0.785)));
}

TEST_F(Cameras, ScalersFollowTheClipPlanes) {
  set_camera_window(0, 0, 319, 199, 320);
  zclip = 2.0f;
  FARCLIP = 100.0f;
  set_camera_vars();
  EXPECT_FLOAT_EQ(zscaler, static_cast<float>(std::sin(0.785) / 0.98));
  EXPECT_FLOAT_EQ(xscaler, static_cast<float>(159 * std::cos(0.785)));
  // The lens plays no part in the projection.
  const float x = xscaler, y = yscaler, z = zscaler;
  set_camera_lens(20.0f);
  EXPECT_EQ(xscaler, x);
  EXPECT_EQ(yscaler, y);
  EXPECT_EQ(zscaler, z);
}

TEST_F(Cameras, SelectingACameraKeepsTheWindowAndScalers) {
  set_display_geometry();
  set_scene_view(0); // the letterbox, columns 2 to 318
  const float x = xscaler, cx = sxcenter;
  set_active_camera(3);
  EXPECT_EQ(camera, &cameras[3]);
  EXPECT_EQ(xscaler, x);
  EXPECT_EQ(sxcenter, cx);
  EXPECT_EQ(sxclipmin, 2);
  EXPECT_EQ(cameras[3].xmin, 0); // the new slot's own record is not rewritten
  // Outside the four slots nothing changes.
  for (int32_t bad : {-1, 4, 1000})
    set_active_camera(bad);
  EXPECT_EQ(camera, &cameras[3]);
}

TEST_F(Cameras, SettersStoreAndMarkDirty) {
  set_active_camera(2);
  struct Step {
    const char *what;
    void (*run)();
  };
  const Step steps[] = {
      {"up", [] { set_camera_up(0, 0, -1); }},        {"pos", [] { set_camera_pos(1, 2, 3); }},
      {"target", [] { set_camera_target(4, 5, 6); }}, {"fov", [] { set_camera_fov(60); }},
      {"bank", [] { set_camera_bank(15); }},          {"lens", [] { set_camera_lens(35); }},
  };
  for (const Step &s : steps) {
    camera->dirty = 0;
    s.run();
    EXPECT_EQ(camera->dirty, 1) << s.what;
  }
  EXPECT_EQ(cameras[2].up.z, -1.0f);
  EXPECT_EQ(cameras[2].pos.y, 2.0f);
  EXPECT_EQ(cameras[2].target.z, 6.0f);
  EXPECT_EQ(cameras[2].bank, 15.0f);
  EXPECT_EQ(cameras[2].fov, 63.0f); // the lens set last derives it
  EXPECT_EQ(cameras[0].dirty, 0);
}

TEST_F(Cameras, NewCameraHandsOutFourSlots) {
  for (int32_t i = 0; i < 4; ++i)
    EXPECT_EQ(new_camera(), i);
  EXPECT_EQ(new_camera(), -1);
  EXPECT_EQ(camcnt, 4);
}
