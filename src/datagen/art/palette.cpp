#include "datagen/art/palette.h"

#include <span>

namespace art {
namespace {

// A point of a ramp's colour curve: position 0..256 along the ramp (dark end
// first) and the colour there. Colours between points are interpolated.
struct Stop {
  int at;
  Rgb6 colour;
};

// Each curve runs from the dark end (at = 0) to the bright end (at = 256).
constexpr Stop kPineCurve[] = {{0, {2, 4, 6}},
                               {64, {4, 13, 9}},
                               {144, {10, 24, 14}},
                               {208, {20, 34, 24}},
                               {256, {40, 50, 46}}};
constexpr Stop kWoodCurve[] = {
    {0, {6, 4, 5}}, {80, {17, 10, 6}}, {160, {30, 19, 10}}, {256, {48, 36, 22}}};
constexpr Stop kWarmCurve[] = {{0, {12, 4, 4}},     {64, {32, 13, 4}},   {128, {52, 28, 6}},
                               {192, {62, 46, 16}}, {232, {63, 57, 34}}, {256, {63, 62, 50}}};
constexpr Stop kBrickCurve[] = {
    {0, {7, 3, 6}}, {80, {24, 8, 7}}, {160, {40, 16, 11}}, {256, {54, 36, 30}}};
// The cold ramp climbs quickly from navy to a medium blue-grey, then drifts
// slowly to a faintly blue white, and ends on pure white for the snow.
constexpr Stop kColdCurve[] = {{0, {1, 2, 6}},      {12, {5, 7, 15}},    {32, {12, 15, 25}},
                               {56, {20, 24, 34}},  {112, {31, 35, 43}}, {176, {45, 48, 54}},
                               {224, {56, 58, 61}}, {256, {63, 63, 63}}};

uint8_t lerp_component(uint8_t a, uint8_t b, int num, int den) {
  // Rounded to nearest, halves up: the values are small non-negative integers.
  return static_cast<uint8_t>((a * (den - num) + b * num + den / 2) / den);
}

Rgb6 colour_on_curve(std::span<const Stop> curve, int at) {
  for (size_t i = 1; i < curve.size(); ++i) {
    if (at <= curve[i].at) {
      const Stop &lo = curve[i - 1];
      const Stop &hi = curve[i];
      const int num = at - lo.at;
      const int den = hi.at - lo.at;
      return {lerp_component(lo.colour.r, hi.colour.r, num, den),
              lerp_component(lo.colour.g, hi.colour.g, num, den),
              lerp_component(lo.colour.b, hi.colour.b, num, den)};
    }
  }
  return curve.back().colour;
}

void fill_ramp(Palette &palette, const Ramp &ramp, std::span<const Stop> curve) {
  for (int step = 0; step < ramp.count; ++step) {
    const int at = step * 256 / (ramp.count - 1); // dark end 0, bright end 256
    const int index = ramp.ascending ? ramp.first + step : ramp.first + ramp.count - 1 - step;
    palette[index] = colour_on_curve(curve, at);
  }
}

Palette build_palette() {
  Palette palette{};
  fill_ramp(palette, kPine, kPineCurve);
  fill_ramp(palette, kWood, kWoodCurve);
  fill_ramp(palette, kWarm, kWarmCurve);
  fill_ramp(palette, kBrick, kBrickCurve);
  fill_ramp(palette, kCold, kColdCurve);
  palette[kSnowIndex] = {0, 0, 0};
  return palette;
}

} // namespace

int Ramp::at(int level) const {
  const int step = level * (count - 1) / 255;
  return ascending ? first + step : first + count - 1 - step;
}

const Ramp &ramp_of(int index) {
  for (const Ramp &r : kRamps)
    if (r.contains(index)) return r;
  return kRamps.back();
}

const Palette &show_palette() {
  static const Palette palette = build_palette();
  return palette;
}

int fog_index() { return kCold.at(12); }

} // namespace art
