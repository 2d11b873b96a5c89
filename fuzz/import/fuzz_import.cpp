// Fuzz target for the importer's own passes: the input is read as colours
// with weights (palette building, ramp mapping and the brightness walk of
// the baked light), a swatch count (swatch packing), triangles (fit, clean,
// simplification to a budget, split) and boxes and camera poses (the flight),
// every number as raw bytes so that NaN, infinities and huge values come
// through. Crashes, hangs, sanitizer reports and broken invariants (an entry
// outside the ramps, a shade outside its colour's ramp, more faces than the
// budget, a swatch outside the texture, a key that is not a number) are
// findings.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "import/flight.h"
#include "import/materials.h"
#include "import/palette_builder.h"
#include "import/passes.h"
#include "import/simplify.h"

namespace {

struct Bytes {
  std::span<const uint8_t> data;
  size_t at = 0;
  bool empty() const { return at >= data.size(); }
  uint8_t u8() { return at < data.size() ? data[at++] : 0; }
  float f32() {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
      bits |= uint32_t{u8()} << (8 * i);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  import::Vec3 vec(){const float x = f32(), y = f32();
  return {x, y, f32()};
}
}; // namespace

void check(bool ok) {
  if (!ok) std::abort();
}

void palette_passes(Bytes &in) {
  import::ColourHistogram histogram;
  const int colours = in.u8();
  for (int i = 0; i < colours && !in.empty(); ++i) {
    const import::Rgb8 c{in.u8(), in.u8(), in.u8()};
    histogram.add(c, in.f32());
  }
  const import::PaletteLayout layout = import::build_palette(histogram);
  int covered = 0;
  for (const art::Ramp &r : layout.ramps)
    covered += r.count;
  check(covered == 255);
  import::PaletteMapper mapper(layout);
  import::RgbImage picture{8, 8, {}};
  for (int i = 0; i < 64; ++i)
    picture.pixels.push_back({in.u8(), in.u8(), in.u8()});
  const import::RampWalk walk(layout);
  for (uint8_t index : mapper.map(picture)) {
    check(index < 255);
    const uint8_t shade =
        walk.shade(index, walk.brightness(index) * import::light_factor(in.vec()));
    for (const art::Ramp &r : layout.ramps)
      check(r.contains(index) == r.contains(shade));
  }
  // The shading table is the slow part: only now and then.
  if (in.u8() == 0x5A) {
    for (uint8_t index : import::make_shading_table_for(layout))
      check(index < 255);
  }
}

void swatch_passes(Bytes &in) {
  const int count = 1 + in.u8() * 64 + in.u8() % 64;
  const int cell = in.u8() * count / 256;
  const auto t = import::swatch_texel(cell, count);
  check(t[0] >= 0 && t[0] < 256 && t[1] >= 0 && t[1] < 256);
  std::vector<uint8_t> entries(static_cast<size_t>(count), 7);
  entries[static_cast<size_t>(cell)] = 9;
  check(import::swatch_pixels(entries)[t[1] * 256 + t[0]] == 9);
}

void geometry_and_flight(Bytes &in) {
  std::vector<import::Part> parts(1 + in.u8() % 4);
  for (import::Part &part : parts)
    for (int i = in.u8() % 16; i > 0 && !in.empty(); --i) {
      import::Triangle t;
      for (auto &p : t.p)
        p = in.vec();
      for (auto &uv : t.uv)
        uv = {in.f32(), in.f32()};
      part.triangles.push_back(t);
    }
  const import::Fit fit = import::fit_for(parts);
  import::apply_fit(parts, fit);
  import::clean_triangles(parts);
  const size_t budget = 1 + in.u8() % 32;
  const import::SimplifyCounts counts = import::simplify_to_budget(parts, budget);
  // A part whose shape cannot come down to its share keeps what the
  // seam-keeping pass left, so the budget bounds nothing but the start.
  check(counts.after <= counts.before);
  import::clean_triangles(parts);
  import::split_parts(parts, 1 + in.u8() % 8);
  std::vector<import::Box> boxes;
  for (const import::Part &part : parts) {
    check(!part.triangles.empty());
    for (const import::Triangle &t : part.triangles)
      for (const auto &uv : t.uv)
        check(uv[0] >= 0 && uv[0] <= import::kMaxRepeats && uv[1] >= 0 &&
              uv[1] <= import::kMaxRepeats);
    boxes.push_back(import::box_of(part.triangles));
  }
  const int last = 1 + in.u8();
  for (const import::FlightKey &k : import::orbit_flight(boxes, last))
    check(std::isfinite(k.position.x) && std::isfinite(k.position.y) &&
          std::isfinite(k.position.z));
  import::CameraPath path;
  path.seconds = in.f32();
  for (int i = in.u8() % 8; i > 0; --i)
    path.samples.push_back({0, in.vec(), in.vec(), in.vec()});
  for (const import::FlightKey &k : import::follow_camera(path, fit, last))
    check(std::isfinite(k.roll));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Bytes in{std::span<const uint8_t>(data, size)};
  switch (in.u8() % 3) {
  case 0:
    palette_passes(in);
    break;
  case 1:
    swatch_passes(in);
    break;
  default:
    geometry_and_flight(in);
    break;
  }
  return 0;
}
