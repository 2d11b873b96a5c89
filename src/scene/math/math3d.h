// Vectors and 4x4 matrices of the engine, in single precision.
// Points are row vectors on the left: (x', y', z', 1) = (x, y, z, 1) * M, so
// rows 0..2 are the images of the axes and row 3 is the translation.
#pragma once

struct Vector {
  float x, y, z;
  float xy; // x * y beside a point, for the fast transform
};

struct Matrix {
  float m[4][4];
};

// The object-to-camera matrix of the object being drawn, and the three
// products the fast transform needs; set together by the object drawing.
extern Matrix final;
extern float m12; // final[0][0] * final[1][0]
extern float m45; // final[0][1] * final[1][1]
extern float m78; // final[0][2] * final[1][2]

void MCopy(Matrix &dst, const Matrix &src);
void IdentityMatrix(Matrix &m);
// dst = a * b (a applied first). dst must be neither a nor b.
void mat_mult(Matrix &dst, const Matrix &a, const Matrix &b);
// dst = inverse of src by cofactors; dst may be src. A determinant of exactly
// zero ends through error(3, "Singular matrix in MInvers.").
void MInvers(Matrix &dst, const Matrix &src);
// Sets final and recomputes m12, m45, m78 from it.
void set_final(const Matrix &m);
// Rotates direction v by the 3x3 of final into out.x/y/z; out.xy is kept.
void nxform(Vector v, Vector &out);
// Transforms point p (with p.xy = p.x * p.y) by final with the fast transform.
void oxform(Vector p, Vector &out);
void CrossPRODUCT(const Vector &a, const Vector &b, Vector &out);
float DotP(const Vector &a, const Vector &b);

// The fast point transform on plain values: two multiplications per output
// coordinate, thanks to the stored product xy and the per-matrix products.
inline float fast_x(float x, float y, float z, float xy) {
  return (x + final.m[1][0]) * (y + final.m[0][0]) - xy - m12 + z * final.m[2][0] + final.m[3][0];
}
inline float fast_y(float x, float y, float z, float xy) {
  return (y + final.m[0][1]) * (x + final.m[1][1]) - xy - m45 + z * final.m[2][1] + final.m[3][1];
}
inline float fast_z(float x, float y, float z, float xy) {
  return (y + final.m[0][2]) * (x + final.m[1][2]) - xy - m78 + z * final.m[2][2] + final.m[3][2];
}
