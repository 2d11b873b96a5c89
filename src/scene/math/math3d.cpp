/*
 * Implements the engine's matrix and vector helpers and holds the shared object-to-camera matrix
 * final together with its three precomputed products. set_final is the one place that keeps m12,
 * m45 and m78 in step with final, and oxform reads them through the fast_x/y/z inlines, so final
 * must be changed through set_final before any point is transformed. MInvers builds the inverse as
 * the adjugate divided by the determinant, using 3x3 minors.
 */
#include "scene/math/math3d.h"

#include "core/fatal.h"

Matrix final;
float m12, m45, m78;

void MCopy(Matrix &dst, const Matrix &src) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      dst.m[r][c] = src.m[r][c];
}

void IdentityMatrix(Matrix &m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      m.m[r][c] = r == c ? 1.0f : 0.0f;
}

void mat_mult(Matrix &dst, const Matrix &a, const Matrix &b) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      dst.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                    a.m[i][3] * b.m[3][j];
}

namespace {

// Determinant of the 3x3 minor of a that leaves out row `row` and column `col`.
float minor3(const float a[4][4], int row, int col) {
  int r[3], c[3];
  for (int i = 0, n = 0; i < 4; ++i)
    if (i != row) r[n++] = i;
  for (int i = 0, n = 0; i < 4; ++i)
    if (i != col) c[n++] = i;
  return a[r[0]][c[0]] * (a[r[1]][c[1]] * a[r[2]][c[2]] - a[r[1]][c[2]] * a[r[2]][c[1]]) -
         a[r[0]][c[1]] * (a[r[1]][c[0]] * a[r[2]][c[2]] - a[r[1]][c[2]] * a[r[2]][c[0]]) +
         a[r[0]][c[2]] * (a[r[1]][c[0]] * a[r[2]][c[1]] - a[r[1]][c[1]] * a[r[2]][c[0]]);
}

} // namespace

void MInvers(Matrix &dst, const Matrix &src) {
  // Works on a local copy so that dst may be the same matrix as src.
  float a[4][4];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      a[r][c] = src.m[r][c];

  // Cofactor expansion along row 0.
  const float det = a[0][0] * minor3(a, 0, 0) - a[0][1] * minor3(a, 0, 1) +
                    a[0][2] * minor3(a, 0, 2) - a[0][3] * minor3(a, 0, 3);
  if (det == 0.0f) // +0.0 and -0.0 alike; no tolerance
    error(3, "Singular matrix in MInvers.");

  const float r = 1.0f / det;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      // Entry (i, j) takes the cofactor of (j, i), which transposes the cofactors into the
      // adjugate; for example, i=0, j=1 uses -minor3(a, 1, 0).
      const float cofactor = ((i + j) & 1) ? -minor3(a, j, i) : minor3(a, j, i);
      dst.m[i][j] = cofactor * r;
    }
}

void set_final(const Matrix &m) {
  MCopy(final, m);
  m12 = final.m[0][0] * final.m[1][0];
  m45 = final.m[0][1] * final.m[1][1];
  m78 = final.m[0][2] * final.m[1][2];
}

void nxform(Vector v, Vector &out) {
  const auto &f = final.m;
  out.x = v.x * f[0][0] + v.y * f[1][0] + v.z * f[2][0];
  out.y = v.x * f[0][1] + v.y * f[1][1] + v.z * f[2][1];
  out.z = v.x * f[0][2] + v.y * f[1][2] + v.z * f[2][2];
}

void oxform(Vector p, Vector &out) {
  // (x + f10)(y + f00) - xy - m12 expands to x*f00 + y*f10, so each coordinate needs two
  // multiplications instead of three.
  out.x = fast_x(p.x, p.y, p.z, p.xy);
  out.y = fast_y(p.x, p.y, p.z, p.xy);
  out.z = fast_z(p.x, p.y, p.z, p.xy);
}

void CrossPRODUCT(const Vector &a, const Vector &b, Vector &out) {
  // Temporaries let out be the same vector as a or b.
  const float x = a.y * b.z - a.z * b.y;
  const float y = a.z * b.x - a.x * b.z;
  const float z = a.x * b.y - a.y * b.x;
  out.x = x;
  out.y = y;
  out.z = z;
}

float DotP(const Vector &a, const Vector &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
