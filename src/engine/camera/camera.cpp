#include "engine/camera/camera.h"

#include <cmath>

#include "core/bits.h"
#include "core/fatal.h"
#include "scene/scene.h"

const float llens[kLensTableSize] = {9.857142f, 15.0f, 20.0f, 24.0f,  28.0f,
                                     35.0f,     50.0f, 85.0f, 135.0f, 200.0f};
const float lfov[kLensTableSize] = {175.0f, 115.0f, 94.285713f, 84.0f, 76.36364f,
                                    63.0f,  46.0f,  28.0f,      18.0f, 12.0f};

namespace {

// Degrees to radians with pi taken as 3.14, as the bank has always been turned.
constexpr double kBankDegToRad = 0.01744444444444445;
// The projection's fixed half-angle, radians.
constexpr double kViewAngle = 0.785;
// Below this on all three axes a camera axis counts as degenerate.
constexpr double kAxisEpsilon = 0.01;

constexpr uint32_t kOneBits = 0x3F800000u; // the IEEE bits of 1.0f

bool all_below_epsilon(const Vector &v) {
  return std::fabs(v.x) < kAxisEpsilon && std::fabs(v.y) < kAxisEpsilon &&
         std::fabs(v.z) < kAxisEpsilon;
}

// Divides v by the fast length of v; a zero length ends with `message`.
void fast_normalize(Vector &v, const char *message) {
  const float len2 = DotP(v, v);
  if (len2 == 0.0f) error(4, message);
  const float len = fast_sqrt(len2);
  v.x = v.x / len;
  v.y = v.y / len;
  v.z = v.z / len;
}

// Turns camera space by `bank` degrees about the viewing axis: m = m * R.
void apply_bank(Matrix &m, float bank) {
  const float a = static_cast<float>(static_cast<double>(bank) * kBankDegToRad);
  const float c = static_cast<float>(std::cos(static_cast<double>(a)));
  const float s = static_cast<float>(std::sin(static_cast<double>(a)));
  Matrix r, turned;
  IdentityMatrix(r);
  r.m[0][0] = c;
  r.m[0][1] = -s;
  r.m[1][0] = s;
  r.m[1][1] = c;
  mat_mult(turned, m, r);
  MCopy(m, turned);
}

} // namespace

// Halves the exponent and the mantissa separately on the IEEE bits: the
// mantissa's halving is linear, so the result is exact at powers of four and
// otherwise a little too large. Wrapping unsigned arithmetic throughout; the
// exponent is shifted with its sign kept.
float fast_sqrt(float s) {
  const uint32_t b = bits_as<uint32_t>(s);
  const uint32_t d = b - kOneBits;
  const int32_t exponent = static_cast<int32_t>(d & 0xFF000000u);
  const uint32_t high = static_cast<uint32_t>(exponent >> 1) + kOneBits;
  const uint32_t low = ((b & 0x007FFFFFu) | (d & 0x00800000u)) >> 1;
  return bits_as<float>(high + low);
}

void make_camera(Vector pos, Vector target, Vector up, Matrix *out, float bank) {
  Vector n{target.x - pos.x, target.y - pos.y, target.z - pos.z, 0.0f};
  fast_normalize(n, "Faulty camera N zero length");

  Vector u{};
  CrossPRODUCT(up, n, u);
  if (all_below_epsilon(u)) u = Vector{0.0f, 1.0f, 0.0f, 0.0f};
  fast_normalize(u, "Faulty camera U zero length");

  Vector v{};
  CrossPRODUCT(n, u, v);
  if (all_below_epsilon(v)) v = Vector{1.0f, 0.0f, 0.0f, 0.0f};
  fast_normalize(v, "Faulty camera V zero length");

  // Columns are the camera axes, so a world point p maps to
  // (U.(p - pos), V.(p - pos), N.(p - pos)).
  Matrix m;
  IdentityMatrix(m);
  const Vector axes[3] = {u, v, n};
  for (int c = 0; c < 3; ++c) {
    m.m[0][c] = axes[c].x;
    m.m[1][c] = axes[c].y;
    m.m[2][c] = axes[c].z;
    m.m[3][c] = -DotP(axes[c], pos);
  }

  if (bank != 0.0f) apply_bank(m, bank);
  MCopy(*out, m);
}

void make_camera_matrix() {
  make_camera(camera->pos, camera->target, camera->up, &camera->matrix, camera->bank);
}

// Only the four slots exist; an index outside them keeps the active camera so
// that no caller can point the engine past the table.
void set_active_camera(int32_t index) {
  if (index < 0 || index >= kMaxCameras) return;
  camera = &cameras[index];
}

void set_camera_up(float x, float y, float z) {
  camera->up = Vector{x, y, z, 0.0f};
  camera->dirty = 1;
}

void set_camera_pos(float x, float y, float z) {
  camera->pos = Vector{x, y, z, 0.0f};
  camera->dirty = 1;
}

void set_camera_target(float x, float y, float z) {
  camera->target = Vector{x, y, z, 0.0f};
  camera->dirty = 1;
}

void set_camera_lens(float lens) {
  // A lens that is not a number fails both comparisons the same way as one
  // that is too small.
  if (!(lens >= llens[0])) lens = llens[0];
  if (lens > llens[kLensTableSize - 1]) lens = llens[kLensTableSize - 1];

  int k = 0;
  while (llens[k] < lens)
    ++k;
  float fov;
  if (llens[k] == lens) {
    fov = lfov[k];
  } else {
    const float t = (lens - llens[k - 1]) / (llens[k] - llens[k - 1]);
    fov = (1.0f - t) * lfov[k - 1] + t * lfov[k];
  }

  camera->lens = lens;
  camera->fov = fov;
  camera->dirty = 1;
  set_camera_vars();
}

void set_camera_fov(float fov) {
  camera->fov = fov;
  camera->dirty = 1;
  set_camera_vars();
}

void set_camera_bank(float bank) {
  camera->bank = bank;
  camera->dirty = 1;
  set_camera_vars();
}

void set_camera_window(int32_t xmin, int32_t ymin, int32_t xmax, int32_t ymax, int32_t xlen) {
  camera->xmin = xmin;
  camera->ymin = ymin;
  camera->xmax = xmax;
  camera->ymax = ymax;
  camera->xlen = xlen;
  sxclipmin = xmin;
  syclipmin = ymin;
  sxclipmax = xmax;
  syclipmax = ymax;
  sxlen = xlen;
  // Integer centre, truncated toward zero; 64-bit so no window can overflow.
  sxcenter = static_cast<float>((int64_t{xmin} + xmax) / 2);
  sycenter = static_cast<float>((int64_t{ymin} + ymax) / 2);
  set_camera_vars();
}

// The window's width and height relative to a 640x480 view at half size,
// in whole pixels, times the cosine of the fixed half-angle.
void set_camera_vars() {
  const int64_t wx = (int64_t{sxclipmax} - sxclipmin) * 320 / 640;
  const int64_t wy = (int64_t{syclipmax} - syclipmin) * 320 / 480;
  xscaler = static_cast<float>(static_cast<double>(wx) * std::cos(kViewAngle));
  yscaler = static_cast<float>(static_cast<double>(wy) * std::cos(kViewAngle));
  const float near_ratio = zclip / FARCLIP;
  zscaler = static_cast<float>(std::sin(kViewAngle) / (1.0f - near_ratio));
}

// Counts the scene's cameras in camcnt. With all four slots taken there is no
// slot to hand out: -1, and the count stays at four.
int32_t new_camera() {
  if (camcnt < 0 || camcnt >= kMaxCameras) return -1;
  return camcnt++;
}
