/*
 * Exercises the 4x4 matrix and vector routines: inversion through MInvers, products through
 * mat_mult, point and normal transforms, and cross and dot products. Matrices use the row-vector
 * convention: the translation sits in row 3, and a point maps as x*row0 + y*row1 + z*row2 + row3.
 * oxform and nxform read the global final matrix and m12 that set_final fills, so each of those
 * tests calls set_final first. Singular input is checked through fatal_text_of, which returns the
 * captured fatal message or "<no fatal>".
 */
#include <gtest/gtest.h>

#include <cmath>

#include "scene/math/math3d.h"
#include "support/fatal_matchers.h"

namespace {

// Fills the matrix row by row from the list; entries the list does not reach stay zero.
Matrix make(std::initializer_list<float> values) {
  Matrix m{};
  int i = 0;
  for (float v : values) {
    m.m[i / 4][i % 4] = v;
    ++i;
  }
  return m;
}

// The identity with the translation put into row 3.
Matrix translation(float x, float y, float z) {
  Matrix m;
  IdentityMatrix(m);
  m.m[3][0] = x;
  m.m[3][1] = y;
  m.m[3][2] = z;
  return m;
}

void expect_matrix_near(const Matrix &a, const Matrix &b, float tol) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(a.m[r][c], b.m[r][c], tol) << "element " << r << "," << c;
}

// A general matrix with rotation, scale and translation, column 3 (0,0,0,1).
const Matrix kGeneral = make({0.8f, 0.6f, 0, 0, -0.6f, 0.8f, 0, 0, 0, 0, 2, 0, 5, -3, 7, 1});

} // namespace

TEST(MInvers, OfIdentityAndTranslation) {
  Matrix id, inv;
  IdentityMatrix(id);
  MInvers(inv, id);
  expect_matrix_near(inv, id, 0);
  MInvers(inv, translation(3, 4, 5));
  // Inverting a translation gives the negated translation exactly, with zero tolerance.
  expect_matrix_near(inv, translation(-3, -4, -5), 0);
}

TEST(MInvers, InPlaceGivesTheInverse) {
  Matrix m = kGeneral, expected;
  MInvers(expected, kGeneral);
  // Source and destination are the same matrix, and the result still equals the out-of-place
  // inverse exactly.
  MInvers(m, m);
  expect_matrix_near(m, expected, 0);
  // And it really is the inverse: m * kGeneral is the identity.
  Matrix product, id;
  mat_mult(product, m, kGeneral);
  IdentityMatrix(id);
  // The product is only near the identity, hence the 1e-6 tolerance.
  expect_matrix_near(product, id, 1e-6f);
}

TEST(MInvers, DeterminantThatRoundsToZeroIsSingular) {
  Matrix zero{};
  // det = 1e-25 * -1e-25 underflows to -0.0 in single precision.
  Matrix underflow = make({1e-25f, 0, 0, 0, 0, -1e-25f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  Matrix tiny = translation(0, 0, 0);
  tiny.m[0][0] = 1e-20f; // not zero: inverted, no tolerance
  // Both a zero matrix and one whose determinant underflows are refused with the same message, and
  // the destination keeps its old values.
  for (Matrix m : {zero, underflow}) {
    Matrix dst = translation(9, 9, 9);
    EXPECT_EQ(fatal_text_of([&] { MInvers(dst, m); }), "3Singular matrix in MInvers.");
    expect_matrix_near(dst, translation(9, 9, 9), 0); // nothing written
  }
  Matrix dst;
  // A determinant of 1e-20 is not zero, so the matrix is inverted and the entry becomes 1e20.
  EXPECT_EQ(fatal_text_of([&] { MInvers(dst, tiny); }), "<no fatal>");
  EXPECT_FLOAT_EQ(dst.m[0][0], 1e20f);
}

TEST(MatMult, AppliesTheLeftOperandFirst) {
  Matrix id, out;
  IdentityMatrix(id);
  mat_mult(out, kGeneral, id);
  expect_matrix_near(out, kGeneral, 0);
  // Scale x by 2 then translate by (1,0,0): the point (1,0,0) goes to 3.
  Matrix scale = translation(0, 0, 0);
  scale.m[0][0] = 2;
  // Scale, then translate: row 3's x is 1, so x = 1 maps to 2*1+1 = 3.
  mat_mult(out, scale, translation(1, 0, 0));
  EXPECT_EQ(out.m[3][0], 1.0f);
  EXPECT_EQ(1 * out.m[0][0] + out.m[3][0], 3.0f);
  // Translate, then scale: row 3 becomes (2,0,0), so x = 1 maps to 1*2+2 = 4.
  mat_mult(out, translation(1, 0, 0), scale);
  EXPECT_EQ(1 * out.m[0][0] + out.m[3][0], 4.0f);
}

TEST(Nxform, RotatesWithoutTranslationAndKeepsXy) {
  set_final(kGeneral);
  Vector out{0, 0, 0, 42.0f};
  // Only rows 0 to 2 are applied: (1,0,0) maps to row 0 = (0.8,0.6,0). The input's xy of 99 is
  // ignored, and out.xy keeps 42.
  nxform(Vector{1, 0, 0, 99}, out);
  EXPECT_FLOAT_EQ(out.x, 0.8f);
  EXPECT_FLOAT_EQ(out.y, 0.6f);
  EXPECT_FLOAT_EQ(out.z, 0.0f);
  EXPECT_EQ(out.xy, 42.0f);
}

TEST(Oxform, FastTransformMatchesTheDirectProduct) {
  set_final(kGeneral);
  // set_final also stores the product of final's m[0][0] and m[1][0].
  EXPECT_FLOAT_EQ(m12, 0.8f * -0.6f);
  const Vector points[] = {{1, 2, 3, 2}, {-4.5f, 0.25f, 10, -1.125f}, {0, 0, 0, 0}};
  for (const Vector &p : points) {
    Vector out{};
    oxform(p, out);
    const auto &f = final.m;
    EXPECT_NEAR(out.x, p.x * f[0][0] + p.y * f[1][0] + p.z * f[2][0] + f[3][0], 1e-5f);
    EXPECT_NEAR(out.y, p.x * f[0][1] + p.y * f[1][1] + p.z * f[2][1] + f[3][1], 1e-5f);
    EXPECT_NEAR(out.z, p.x * f[0][2] + p.y * f[1][2] + p.z * f[2][2] + f[3][2], 1e-5f);
  }
}

TEST(Oxform, StaleXyShiftsEveryCoordinateByItsError) {
  set_final(kGeneral);
  // The correct cached xy for (1,2) is 2; the stale one is 0.5 too large, and each output
  // coordinate comes out 0.5 lower.
  Vector good{1, 2, 3, 2}, stale{1, 2, 3, 2.5f};
  Vector a{}, b{};
  oxform(good, a);
  oxform(stale, b);
  EXPECT_FLOAT_EQ(b.x - a.x, -0.5f);
  EXPECT_FLOAT_EQ(b.y - a.y, -0.5f);
  EXPECT_FLOAT_EQ(b.z - a.z, -0.5f);
}

TEST(VectorOps, CrossAndDotProducts) {
  Vector out{0, 0, 0, 7};
  // The cross product leaves out.xy untouched.
  CrossPRODUCT(Vector{1, 0, 0, 0}, Vector{0, 1, 0, 0}, out);
  EXPECT_EQ(out.x, 0);
  EXPECT_EQ(out.y, 0);
  EXPECT_EQ(out.z, 1);
  EXPECT_EQ(out.xy, 7);
  CrossPRODUCT(Vector{2, 3, 4, 0}, Vector{5, 6, 7, 0}, out);
  // (3*7-4*6, 4*5-2*7, 2*6-3*5) = (-3,6,-3).
  EXPECT_EQ(out.x, -3);
  EXPECT_EQ(out.y, 6);
  EXPECT_EQ(out.z, -3);
  // 10+18+28 = 56; the xy fields do not enter the dot product.
  EXPECT_EQ(DotP(Vector{2, 3, 4, 100}, Vector{5, 6, 7, 100}), 56);
}
