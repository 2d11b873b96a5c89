// The picture as a person sees it: the 320 x 200 frame of palette indices
// shown at 4:3 (each pixel 1.2 times taller than wide). The window and the
// video capture both size and scale it through these functions, so a window
// frame and a captured frame of the same tick are the same picture.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/platform.h"

// The source row shown on output row `y` of an output `height` rows tall:
// floor(y x 200 / height); likewise for columns with 320.
constexpr int source_row(int y, int height) {
  return static_cast<int>(static_cast<int64_t>(y) * kScreenHeight / height);
}
constexpr int source_column(int x, int width) {
  return static_cast<int>(static_cast<int64_t>(x) * kScreenWidth / width);
}

// The screen's palette as 8-bit red, green, blue: entries 0 to 254 of `rgb6`
// (6-bit components) through palette_component_8bit, entry 255 black.
std::array<uint8_t, kPaletteBytes> palette_8bit(std::span<const uint8_t, kPaletteBytes> rgb6);

// Scales `frame` to width x height pixels into `out`, each pixel 3 bytes (red,
// green, blue), rows laid end to end. `out` holds width x height x 3 bytes.
void scale_frame_rgb24(std::span<const uint8_t, kScreenPixels> frame,
                       std::span<const uint8_t, kPaletteBytes> palette8, int width, int height,
                       std::span<uint8_t> out);

// The same into 32-bit pixels 0xFFRRGGBB (SDL's ARGB8888), `pitch` pixels a row.
void scale_frame_argb32(std::span<const uint8_t, kScreenPixels> frame,
                        std::span<const uint8_t, kPaletteBytes> palette8, int width, int height,
                        uint32_t *out, int pitch);

// The largest 4:3 rectangle with whole pixels that fits a width x height
// output, centred: {x, y, w, h}.
struct FitRect {
  int x, y, w, h;
};
FitRect fit_4_3(int width, int height);

// The picture's pixel shown at output pixel (x, y) when the picture fills
// `rect`; none when (x, y) lies outside it.
struct PicturePixel {
  int x, y;
};
std::optional<PicturePixel> picture_pixel(const FitRect &rect, int x, int y);

// How the 320 x 200 frame grows to the 4:3 rectangle.
enum class Scaling {
  sharp,   // nearest neighbour by whole factors, then smoothed into the rectangle
  nearest, // nearest neighbour straight into the rectangle (rows of uneven height)
  linear   // smoothed straight into the rectangle
};

// The scaling a command line names ("sharp", "nearest" or "linear").
std::optional<Scaling> scaling_named(std::string_view name);

// Sharp scaling first enlarges the frame by whole factors per axis, the
// smallest that reach a w x h rectangle, so that every source row and column
// comes out the same size; the enlarged frame is then smoothed down into the
// rectangle. A renderer's largest texture (max_w x max_h, 0 for no limit)
// caps the factors; each is at least 1.
struct WholeFactors {
  int x, y;
};
WholeFactors sharp_factors(int w, int h, int max_w, int max_h);
