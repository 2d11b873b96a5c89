// Study mode's views of a frame, each a 320 x 200 picture of palette indices
// with a palette of its own (6-bit components, entry 255 unused):
//   show      the show's frame, in the show's palette
//   raw       the frame before the smoothing pass (with the snow)
//   depth     the depth buffer as the smoothing pass reads it: near bright,
//             far dark, empty (511) black
//   buckets   each pixel by the depth bucket of the face that wrote it last, on
//             a ramp from the nearest filled bucket to the farthest
//   faces     each face one flat colour from a fixed hash of (object, face)
//   wire      the edges of every triangle the filler received, over a dimmed
//             copy of the frame
//   overdraw  how often each pixel was written: 0, 1, 2, 3, 4 and more
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/platform.h"
#include "study/redraw.h"

enum class StudyView { show, raw, depth, buckets, faces, wire, overdraw };
inline constexpr int kStudyViews = 7;

const char *study_view_name(StudyView view);
std::optional<StudyView> study_view_named(std::string_view name);

// Whether the view is drawn from the frame drawn again (buckets, faces, wire,
// overdraw) rather than from the show's own buffers.
bool view_needs_redraw(StudyView view);

using Picture = std::array<uint8_t, kScreenPixels>;
using Palette = std::array<uint8_t, kPaletteBytes>;

// The frame as the show drew it, as the views read it: the presented frame,
// the frame before smoothing, the depth buffer and the show's palette.
struct ShowBuffers {
  std::span<const uint8_t, kScreenPixels> shown;
  std::span<const uint8_t, kScreenPixels> raw;
  std::span<const uint16_t, kScreenPixels> depth;
  std::span<const uint8_t, kPaletteBytes> palette;
};

// Draws `view` into `picture` and its palette into `palette`. `study` is the
// frame drawn again (read by the views that need it).
void draw_view(StudyView view, const ShowBuffers &show, const FrameStudy &study, Picture &picture,
               Palette &palette);

// The depth view's colour of one depth value.
uint8_t depth_colour(uint16_t depth);

// The faces view's colour of face `number` of object `object`: 1 to 254.
uint8_t face_colour(int32_t object, int32_t number);

// A line from (x0, y0) to (x1, y1) in colour `ink`, the parts on screen.
void draw_line(Picture &picture, float x0, float y0, float x1, float y1, uint8_t ink);

// The brightest and the darkest entry of a palette (0 to 254).
struct Inks {
  uint8_t bright, dark;
};
Inks palette_inks(std::span<const uint8_t, kPaletteBytes> palette);
