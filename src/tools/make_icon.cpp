// snowfall-make-icon FILE.png: draws the desktop icon, a six-armed snowflake
// on the night sky of the show's palette, 128 x 128, with the project's own
// PNG writer. The build runs it; nothing of it is installed but the picture.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "image/png_write.h"

namespace {

constexpr int kSize = 64; // drawn at 64 x 64, written 2 x 2 to a pixel
constexpr uint8_t kSky = 0, kSkyLight = 1, kFlake = 2, kFlakeEdge = 3;

void plot(std::vector<uint8_t> &pixels, double x, double y, uint8_t colour) {
  const int ix = static_cast<int>(std::lround(x)), iy = static_cast<int>(std::lround(y));
  if (ix < 0 || iy < 0 || ix >= kSize || iy >= kSize) return;
  pixels[static_cast<size_t>(iy * kSize + ix)] = colour;
}

// A line from (x0, y0) to (x1, y1), `width` pixels thick.
void line(std::vector<uint8_t> &pixels, double x0, double y0, double x1, double y1, double width,
          uint8_t colour) {
  const double length = std::hypot(x1 - x0, y1 - y0);
  for (double t = 0; t <= length; t += 0.25)
    for (double w = -width / 2; w <= width / 2; w += 0.5) {
      const double nx = -(y1 - y0) / length, ny = (x1 - x0) / length;
      plot(pixels, x0 + (x1 - x0) * t / length + nx * w, y0 + (y1 - y0) * t / length + ny * w,
           colour);
    }
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fputs("usage: snowfall-make-icon FILE.png\n", stderr);
    return 1;
  }
  std::vector<uint8_t> pixels(kSize * kSize, kSky);
  // The sky lightens towards the bottom in bands, as the show's ramps do.
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      if ((y > 40 && (x + y) % 2 == 0) || y > 52)
        pixels[static_cast<size_t>(y * kSize + x)] = kSkyLight;
  const double c = (kSize - 1) / 2.0, arm = 26;
  for (const uint8_t colour : {kFlakeEdge, kFlake}) {
    const double width = colour == kFlakeEdge ? 4.0 : 2.0;
    for (int i = 0; i < 6; ++i) {
      const double a = i * M_PI / 3 + M_PI / 2;
      const double ex = c + std::cos(a) * arm, ey = c - std::sin(a) * arm;
      line(pixels, c, c, ex, ey, width, colour);
      // two pairs of branches on each arm
      for (const double at : {0.45, 0.7}) {
        const double bx = c + std::cos(a) * arm * at, by = c - std::sin(a) * arm * at;
        const double len = arm * (at > 0.5 ? 0.22 : 0.32);
        for (const double side : {-1.0, 1.0}) {
          const double b = a + side * M_PI / 4;
          line(pixels, bx, by, bx + std::cos(b) * len, by - std::sin(b) * len, width * 0.75,
               colour);
        }
      }
    }
  }
  std::array<uint8_t, 768> palette{};
  const uint8_t colours[4][3] = {{3, 5, 16}, {10, 14, 30}, {58, 61, 63}, {30, 40, 56}};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k)
      palette[static_cast<size_t>(i * 3 + k)] = colours[i][k];
  const std::string problem = write_indexed_png(argv[1], pixels, kSize, kSize, palette, 2);
  if (!problem.empty()) {
    std::fprintf(stderr, "snowfall-make-icon: %s\n", problem.c_str());
    return 1;
  }
  return 0;
}
