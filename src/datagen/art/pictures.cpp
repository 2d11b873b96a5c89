#include "datagen/art/pictures.h"

#include <algorithm>
#include <cstdlib>

#include "datagen/art/canvas.h"
#include "datagen/art/font.h"
#include "datagen/art/palette.h"

namespace art {
namespace {

constexpr int kWordScale = 7; // font pixel -> 7 x 7 screen pixels
constexpr int kNameScale = 2;
constexpr int kNameTop = 5;
constexpr int kWordTop = 24;
constexpr int kLightsY = 88;

// A mask of ink pixels the size of the picture.
struct Mask {
  std::vector<uint8_t> ink = std::vector<uint8_t>(kPictureWidth * kPictureHeight, 0);
  bool at(int x, int y) const {
    return x >= 0 && y >= 0 && x < kPictureWidth && y < kPictureHeight &&
           ink[y * kPictureWidth + x] != 0;
  }
};

Mask set_text(std::string_view text, int left, int top, int scale) {
  Mask mask;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto &rows = glyph(text[i]);
    const int gx = left + static_cast<int>(i) * (kGlyphWidth + 1) * scale;
    for (int r = 0; r < kGlyphHeight; ++r)
      for (int c = 0; c < kGlyphWidth; ++c)
        if (rows[r][c] == '#')
          for (int y = top + r * scale; y < top + (r + 1) * scale; ++y)
            for (int x = gx + c * scale; x < gx + (c + 1) * scale; ++x)
              if (x >= 0 && y >= 0 && x < kPictureWidth && y < kPictureHeight)
                mask.ink[y * kPictureWidth + x] = 1;
  }
  return mask;
}

int centred_left(std::string_view text, int scale) {
  return (kPictureWidth - text_width(text) * scale) / 2;
}

// The big word: a drop shadow, a dark outline, and a snow-white body that
// cools towards its foot, lit on its upper edges and shaded on its lower ones.
void draw_word(Canvas &pic, std::string_view word) {
  const Mask m = set_text(word, centred_left(word, kWordScale), kWordTop, kWordScale);
  const int height = kGlyphHeight * kWordScale;
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x) {
      if (m.at(x, y)) continue;
      if (m.at(x - 3, y - 3) || m.at(x - 2, y - 3) || m.at(x - 3, y - 2))
        pic.set(x, y, kCold.at(18));
      bool near = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          near = near || m.at(x + dx, y + dy);
      if (near) pic.set(x, y, kCold.at(30));
    }
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x) {
      if (!m.at(x, y)) continue;
      const int depth_in_word = (y - kWordTop) * 256 / height;
      int level = 255 - depth_in_word * 70 / 256;
      if (!m.at(x, y - 1) || !m.at(x - 1, y))
        level = 255;
      else if (!m.at(x, y + 1) || !m.at(x + 1, y))
        level = 150;
      pic.set(x, y, kCold.at(level));
    }
}

void draw_name(Canvas &pic) {
  const Mask m = set_text(kShowName, centred_left(kShowName, kNameScale), kNameTop, kNameScale);
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x) {
      if (m.at(x, y)) pic.set(x, y, kWarm.at(y - kNameTop < kNameScale * 3 ? 255 : 200));
    }
}

// n / d rounded to nearest, halves away from zero (d > 0).
int divide_rounded(int n, int d) {
  return n >= 0 ? (2 * n + d) / (2 * d) : -((-2 * n + d) / (2 * d));
}

// A straight line of pixels from (x0, y0) to (x1, y1).
void line(Canvas &pic, int x0, int y0, int x1, int y1, int index) {
  const int dx = x1 - x0, dy = y1 - y0;
  const int steps = std::max(std::abs(dx), std::abs(dy));
  if (steps == 0) {
    pic.set(x0, y0, index);
    return;
  }
  for (int i = 0; i <= steps; ++i)
    pic.set(x0 + divide_rounded(dx * i, steps), y0 + divide_rounded(dy * i, steps), index);
}

// A six-armed snowflake of radius r: each arm with two pairs of side twigs.
// The arm directions use sin 60 = 222 / 256.
void draw_snowflake(Canvas &pic, int cx, int cy, int r) {
  constexpr int kDirs[6][2] = {{256, 0},  {128, 222},   {-128, 222},
                               {-256, 0}, {-128, -222}, {128, -222}};
  const int arm = kCold.at(235);
  const int twig = kCold.at(190);
  for (int a = 0; a < 6; ++a) {
    const int ux = kDirs[a][0], uy = kDirs[a][1];
    line(pic, cx, cy, cx + ux * r / 256, cy + uy * r / 256, arm);
    for (int k = 1; k <= 2; ++k) {
      const int bx = cx + ux * r * k / 768, by = cy + uy * r * k / 768;
      const int len = r * (4 - k) / 8;
      // Twigs parallel to the two neighbouring arms: 60 degrees off this one.
      const int left = (a + 1) % 6, right = (a + 5) % 6;
      line(pic, bx, by, bx + kDirs[left][0] * len / 256, by + kDirs[left][1] * len / 256, twig);
      line(pic, bx, by, bx + kDirs[right][0] * len / 256, by + kDirs[right][1] * len / 256, twig);
    }
  }
  pic.set(cx, cy, kCold.at(255));
}

// A row of seven small warm lights, the middle one largest, as a garland.
void draw_lights(Canvas &pic) {
  for (int i = -3; i <= 3; ++i) {
    const int cx = kPictureWidth / 2 + i * 18;
    const int r = i == 0 ? 4 : 2;
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx) {
        const int d = std::abs(dx) + std::abs(dy);
        if (d <= r) pic.set(cx + dx, kLightsY + dy, kWarm.at(255 - d * 150 / (r + 1)));
      }
    if (i < 3) line(pic, cx + r + 2, kLightsY, cx + 18 - 4, kLightsY, kWarm.at(40));
  }
}

// Lays `layer` over `pic` with a dark one-pixel outline around everything it
// draws, so thin lines stay readable over the bright snow of the backdrop.
void lay_outlined(Canvas &pic, const Canvas &layer) {
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x) {
      if (layer.get(x, y) != kPictureBackground) {
        pic.set(x, y, layer.get(x, y));
        continue;
      }
      bool near = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          near = near ||
                 (layer.inside(x + dx, y + dy) && layer.get(x + dx, y + dy) != kPictureBackground);
      if (near && pic.get(x, y) == kPictureBackground) pic.set(x, y, kCold.at(30));
    }
}

} // namespace

std::vector<uint8_t> make_credit_pixels(std::string_view word) {
  Canvas pic(kPictureWidth, kPictureHeight, kPictureBackground);
  draw_word(pic, word);
  Canvas ornaments(kPictureWidth, kPictureHeight, kPictureBackground);
  draw_name(ornaments);
  const int flake_y = kWordTop + kGlyphHeight * kWordScale / 2;
  draw_snowflake(ornaments, 20, flake_y, 16);
  draw_snowflake(ornaments, kPictureWidth - 21, flake_y, 16);
  draw_lights(ornaments);
  lay_outlined(pic, ornaments);
  return pic.pixels;
}

} // namespace art
