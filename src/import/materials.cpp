/*
 * Decides which materials keep a texture slot of their own and which become cells of the shared
 * swatch texture, then lays out that swatch grid and fills its pixels. It also resamples pictures
 * to the texture size and computes baked light and average colours. A negative `place` from
 * plan_slots is a swatch cell, and swatch_texel and swatch_pixels use those same cell numbers.
 */
#include "import/materials.h"

#include <stb_image_resize.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>

namespace import {

SlotPlan plan_slots(std::span<const Material> materials, std::span<const double> area) {
  SlotPlan plan;
  plan.place.assign(materials.size(), SlotPlan::kUnused);
  std::vector<int> textured, plain;
  for (size_t m = 0; m < materials.size(); ++m) {
    const double a = m < area.size() ? area[m] : 0;
    // The negated test also sends NaN and negative areas here, and materials past the end of
    // `area` count as area 0, so they land in `unused`.
    if (!(a > 0)) {
      plan.unused.push_back(static_cast<int>(m));
      continue;
    }
    (materials[m].texture ? textured : plain).push_back(static_cast<int>(m));
  }
  // Ties go to the lower index, so the order does not depend on the sort.
  auto by_area = [&](int x, int y) { return area[x] > area[y] || (area[x] == area[y] && x < y); };
  std::stable_sort(textured.begin(), textured.end(), by_area);
  const int free_slots = kMaterialSlots - kSlotsTaken;
  // One free slot goes to the swatch texture whenever any plain material exists or textured ones
  // overflow. Example: with 25 free slots and 30 textured materials, 24 get their own slot and 6
  // are swatched.
  const bool swatches = !plain.empty() || static_cast<int>(textured.size()) > free_slots;
  const size_t own = std::min<size_t>(textured.size(), free_slots - (swatches ? 1 : 0));
  plan.own.assign(textured.begin(), textured.begin() + own);
  plan.swatched.assign(textured.begin() + own, textured.end());
  plan.swatched.insert(plan.swatched.end(), plain.begin(), plain.end());
  for (size_t i = 0; i < plan.own.size(); ++i)
    plan.place[plan.own[i]] = static_cast<int>(i);
  for (size_t i = 0; i < plan.swatched.size(); ++i)
    plan.place[plan.swatched[i]] = -1 - static_cast<int>(i);
  return plan;
}

int swatch_columns(int count) {
  int n = 1;
  // Finds the smallest square grid that holds `count` cells: 10 swatches need n = 4.
  while (n * n < count && n < kTextureSize)
    ++n;
  return n;
}

std::array<int, 2> swatch_texel(int cell, int count) {
  const int n = swatch_columns(count);
  // With n = 4, each cell is 64 texels wide, so cell 5 (column 1, row 1) is centred at (96, 96).
  const int size = kTextureSize / n;
  cell = std::clamp(cell, 0, n * n - 1);
  return {(cell % n) * size + size / 2, (cell / n) * size + size / 2};
}

std::vector<uint8_t> swatch_pixels(std::span<const uint8_t> entries) {
  std::vector<uint8_t> pixels(kTextureSize * kTextureSize, entries.empty() ? 0 : entries[0]);
  const int count = static_cast<int>(entries.size());
  const int n = swatch_columns(count), size = kTextureSize / n;
  for (int y = 0; y < kTextureSize; ++y)
    for (int x = 0; x < kTextureSize; ++x) {
      // When 256 does not divide by n, the leftover strip joins the last cell: with n = 3, cells
      // are 85 wide and x = 255 maps to column 2. Cells past `count` keep entries[0].
      const int cell = std::min(y / size, n - 1) * n + std::min(x / size, n - 1);
      if (cell < count) pixels[y * kTextureSize + x] = entries[cell];
    }
  return pixels;
}

RgbImage resample_texture(const RgbImage &picture) {
  RgbImage out{kTextureSize, kTextureSize, std::vector<Rgb8>(kTextureSize * kTextureSize)};
  // A malformed picture gives an all-black 256 x 256 image.
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() != size_t(picture.width) * picture.height)
    return out;
  stbir_resize_uint8_srgb_edgemode(
      reinterpret_cast<const unsigned char *>(picture.pixels.data()), picture.width, picture.height,
      0, reinterpret_cast<unsigned char *>(out.pixels.data()), kTextureSize, kTextureSize, 0, 3,
      STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_WRAP);
  return out;
}

float light_factor(Vec3 n) {
  const double length = std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z);
  const Vec3 l = kLightFrom;
  const double light_length = std::sqrt(double(l.x) * l.x + double(l.y) * l.y + double(l.z) * l.z);
  if (!(length > 0) || !std::isfinite(length)) return kAmbientLight;
  const double facing =
      (double(n.x) * l.x + double(n.y) * l.y + double(n.z) * l.z) / (length * light_length);
  // Facing -0.5 gives 0, facing at right angles gives 1/3, and facing the light gives 1, so the
  // factor ranges from 0.45 to 1.25.
  const double wrapped = (facing + kLightWrap) / (1 + kLightWrap);
  return kAmbientLight + kDirectLight * static_cast<float>(std::max(0.0, wrapped));
}

Rgb8 mean_colour(const RgbImage &picture) {
  if (picture.pixels.empty()) return {};
  double r = 0, g = 0, b = 0;
  for (const Rgb8 &c : picture.pixels)
    r += c.r, g += c.g, b += c.b;
  const double n = static_cast<double>(picture.pixels.size());
  return {static_cast<uint8_t>(std::lround(r / n)), static_cast<uint8_t>(std::lround(g / n)),
          static_cast<uint8_t>(std::lround(b / n))};
}

} // namespace import
