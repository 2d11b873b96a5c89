/*
 * Turns the show's buffers and the frame drawn again into one of seven pictures, each with a
 * palette of its own. draw_view clears the palette and then picks a view. Show and raw copy pixels
 * and the show's palette. Depth maps each value through depth_colour onto a grey ramp. Buckets and
 * faces fill a colour per face and then paint each pixel from the face that wrote it. Wire dims
 * the frame and draws triangle edges with draw_line. Overdraw caps the write counts at four. The
 * colour table is one static vector reused by every call.
 */
#include "study/views.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "raster/raster.h"

namespace {

// The order follows StudyView's enumerators, so a view's integer value indexes its name, and
// study_view_named searches this same array.
constexpr const char *kViewNames[kStudyViews] = {"show",  "raw",  "depth",   "buckets",
                                                 "faces", "wire", "overdraw"};

// Entry e takes bytes 3e to 3e+2; each component is clamped to the 6-bit range 0..63.
void set_entry(Palette &palette, int entry, int r, int g, int b) {
  palette[entry * 3] = static_cast<uint8_t>(std::clamp(r, 0, 63));
  palette[entry * 3 + 1] = static_cast<uint8_t>(std::clamp(g, 0, 63));
  palette[entry * 3 + 2] = static_cast<uint8_t>(std::clamp(b, 0, 63));
}

// A fully saturated colour of hue `h`, 0 to 319: red, yellow, green, cyan,
// blue, magenta at every 64.
void set_hue(Palette &palette, int entry, int h) {
  // For example h = 100 gives part 1 and f = 36, so down = 27 and the colour is (27, 63, 0),
  // between yellow and green; part is capped at 4, and h = 319 gives (63, 0, 63).
  const int part = h / 64, f = h % 64;
  const int up = f, down = 63 - f;
  const int rgb[5][3] = {{63, up, 0}, {down, 63, 0}, {0, 63, up}, {0, down, 63}, {up, 0, 63}};
  const int *c = rgb[std::min(part, 4)];
  set_entry(palette, entry, c[0], c[1], c[2]);
}

// 1 to 254: near bright, far dark; 0 black for an empty pixel.
void draw_depth(std::span<const uint16_t, kScreenPixels> depth, Picture &picture,
                Palette &palette) {
  for (int i = 0; i < kScreenPixels; ++i)
    picture[i] = depth_colour(depth[i]);
  // Entry e gets grey e*63/254, so entry 0 is black and 254 is full white; entry 255 keeps
  // draw_view's zero.
  for (int e = 0; e < 255; ++e)
    set_entry(palette, e, e * 63 / 254, e * 63 / 254, e * 63 / 254);
}

// A colour per face, worked out once a frame rather than once a pixel:
// entry 0 for the pixels no face wrote (writer -1), then one per face.
std::vector<uint8_t> &colour_table(const FrameStudy &study) {
  // Assign resizes the table to one entry per face plus one and zeroes it, so entry 0, for pixels
  // no face wrote, stays black.
  static std::vector<uint8_t> colours;
  colours.assign(study.faces.size() + 1, 0);
  return colours;
}

void paint_writers(const FrameStudy &study, const std::vector<uint8_t> &colours, Picture &picture) {
  // A writer of -1 reads colours[0] and face f reads colours[f+1], so every writer must be -1 or a
  // valid face index.
  for (int i = 0; i < kScreenPixels; ++i)
    picture[i] = colours[static_cast<size_t>(study.writer[i] + 1)];
}

// A ramp of hues from red (the nearest filled bucket) through yellow, green,
// cyan and blue to magenta (the farthest).
void draw_buckets(const FrameStudy &study, Picture &picture, Palette &palette) {
  // Only faces drawn so far (study.drawn) that wrote pixels set the range, so stepping face by
  // face rescales the ramp.
  int32_t nearest = INT32_MAX, farthest = INT32_MIN;
  for (int32_t i = 0; i < study.drawn; ++i)
    if (study.faces[i].pixels > 0) {
      nearest = std::min(nearest, study.faces[i].bucket);
      farthest = std::max(farthest, study.faces[i].bucket);
    }
  // The difference is taken in 64 bits so it cannot overflow, and it is at least 1 so a single
  // bucket doesn't divide by zero; with buckets 10 to 60, bucket 35 maps to 1 + 25*253/50 = 127.
  const int64_t span = std::max<int64_t>(1, static_cast<int64_t>(farthest) - nearest);
  std::vector<uint8_t> &colours = colour_table(study);
  for (size_t f = 0; f < study.faces.size(); ++f)
    colours[f + 1] = static_cast<uint8_t>(
        1 + (static_cast<int64_t>(study.faces[f].bucket) - nearest) * 253 / span);
  paint_writers(study, colours, picture);
  set_entry(palette, 0, 0, 0, 0);
  // Entry e gets hue (e-1)*320/254, so entry 1 is red (0) and entry 254 is 318, next to magenta.
  for (int e = 1; e < 255; ++e)
    set_hue(palette, e, (e - 1) * 5 * 64 / 254);
}

// A fixed mix of the numbers: the same face has the same colour every frame.
uint32_t mix(uint32_t x) {
  // Same input, same output, so an index keeps its colour from frame to frame.
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

void draw_faces(const FrameStudy &study, Picture &picture, Palette &palette) {
  std::vector<uint8_t> &colours = colour_table(study);
  for (size_t f = 0; f < study.faces.size(); ++f)
    colours[f + 1] = face_colour(study.faces[f].object, study.faces[f].number);
  paint_writers(study, colours, picture);
  set_entry(palette, 0, 0, 0, 0);
  for (int e = 1; e < 255; ++e) {
    // Each component is 12 + (6 bits)*51/63, somewhere from 12 to 63, so no face is as dark as
    // entry 0.
    const uint32_t h = mix(static_cast<uint32_t>(e) * 2654435761u);
    set_entry(palette, e, 12 + static_cast<int>(h & 63) * 51 / 63,
              12 + static_cast<int>((h >> 8) & 63) * 51 / 63,
              12 + static_cast<int>((h >> 16) & 63) * 51 / 63);
  }
}

// The frame in the show's palette at half brightness, the edges white.
void draw_wire(const ShowBuffers &show, const FrameStudy &study, Picture &picture,
               Palette &palette) {
  // Frame pixels already on 254 are moved to 253 so that only the drawn edges use the white entry.
  constexpr uint8_t kEdge = 254;
  for (int i = 0; i < kScreenPixels; ++i)
    picture[i] = show.shown[i] == kEdge ? kEdge - 1 : show.shown[i]; // 255 stays black
  for (int e = 0; e < 255; ++e)
    set_entry(palette, e, show.palette[e * 3] / 2, show.palette[e * 3 + 1] / 2,
              show.palette[e * 3 + 2] / 2);
  set_entry(palette, kEdge, 63, 63, 63);
  // The edges go on after the dimmed copy so they lie on top, one line from each corner k to
  // corner (k+1)%3.
  for (const StudyTriangle &t : study.triangles)
    for (int k = 0; k < 3; ++k)
      draw_line(picture, t.x[k], t.y[k], t.x[(k + 1) % 3], t.y[(k + 1) % 3], kEdge);
}

void draw_overdraw(const FrameStudy &study, Picture &picture, Palette &palette) {
  // Counts of 4 and more share entry 4 (red), and 0 stays black from the fill.
  for (int i = 0; i < kScreenPixels; ++i)
    picture[i] = std::min<uint8_t>(study.overdraw[i], 4);
  palette.fill(0);
  set_entry(palette, 1, 0, 0, 40);
  set_entry(palette, 2, 0, 44, 0);
  set_entry(palette, 3, 60, 56, 0);
  set_entry(palette, 4, 63, 0, 0);
}

} // namespace

// There is no bound check: view must be one of the seven enumerators.
const char *study_view_name(StudyView view) { return kViewNames[static_cast<int>(view)]; }

std::optional<StudyView> study_view_named(std::string_view name) {
  for (int v = 0; v < kStudyViews; ++v)
    if (name == kViewNames[v]) return static_cast<StudyView>(v);
  return std::nullopt;
}

bool view_needs_redraw(StudyView view) {
  return view == StudyView::buckets || view == StudyView::faces || view == StudyView::wire ||
         view == StudyView::overdraw;
}

// Depth 0 gives 254 and depth kEmptyDepth-1 gives 1, so the nearest is brightest and 0 is kept for
// empty.
uint8_t depth_colour(uint16_t depth) {
  if (depth >= kEmptyDepth) return 0;
  return static_cast<uint8_t>(1 + (kEmptyDepth - 1 - depth) * 253 / (kEmptyDepth - 1));
}

uint8_t face_colour(int32_t object, int32_t number) {
  // The result is h % 254 + 1, so it stays within 1..254 and never takes entry 0, which means no
  // writer.
  const uint32_t h = mix(static_cast<uint32_t>(object) * 0x9e3779b9u ^ mix(number + 1u));
  return static_cast<uint8_t>(1 + h % 254);
}

void draw_view(StudyView view, const ShowBuffers &show, const FrameStudy &study, Picture &picture,
               Palette &palette) {
  // The palette is cleared first, so every entry a view leaves unset, 255 always among them, is
  // black.
  palette.fill(0);
  switch (view) {
  case StudyView::show:
  case StudyView::raw:
    std::copy_n((view == StudyView::show ? show.shown : show.raw).begin(), kScreenPixels,
                picture.begin());
    std::copy(show.palette.begin(), show.palette.end(), palette.begin());
    break;
  case StudyView::depth:
    draw_depth(show.depth, picture, palette);
    break;
  case StudyView::buckets:
    draw_buckets(study, picture, palette);
    break;
  case StudyView::faces:
    draw_faces(study, picture, palette);
    break;
  case StudyView::wire:
    draw_wire(show, study, picture, palette);
    break;
  case StudyView::overdraw:
    draw_overdraw(study, picture, palette);
    break;
  }
}

void draw_line(Picture &picture, float x0, float y0, float x1, float y1, uint8_t ink) {
  // A non-finite end would make the step count and the casts meaningless, so such a line draws
  // nothing.
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
  const float dx = x1 - x0, dy = y1 - y0;
  // There is one point for each pixel along the longer axis, capped at 1024: (0,0) to (10,3) gives
  // 10 steps and 11 points.
  const int steps =
      static_cast<int>(std::min(1024.0f, std::ceil(std::max(std::fabs(dx), std::fabs(dy)))));
  if (steps > 0 && x0 >= 0 && y0 >= 0 && x1 >= 0 && y1 >= 0) {
    // Every point lies between two ends that are not negative, so the floor
    // is the truncation: the same pixels, eight points at a time.
    const float span = static_cast<float>(steps);
    // A batch of eight can reach past steps (t > 1); the writing loop keeps only points with k0+j
    // <= steps, and since x and y are never negative, only the upper bounds are checked.
    for (int k0 = 0; k0 <= steps; k0 += 8) {
      int32_t at[8];
      for (int j = 0; j < 8; ++j) {
        const float t = static_cast<float>(k0 + j) / span;
        const auto x = static_cast<int32_t>(x0 + dx * t), y = static_cast<int32_t>(y0 + dy * t);
        at[j] = x < kScreenWidth && y < kScreenHeight ? y * kScreenWidth + x : -1;
      }
      for (int j = 0; j < 8 && k0 + j <= steps; ++j)
        if (at[j] >= 0) picture[at[j]] = ink;
    }
    return;
  }
  // Floor takes a coordinate such as -0.5 to -1, which is clipped, where truncation would put it
  // in column 0; with zero steps the single point (x0, y0) is drawn.
  for (int k = 0; k <= steps; ++k) {
    const float t = steps == 0 ? 0.0f : static_cast<float>(k) / static_cast<float>(steps);
    const int x = static_cast<int>(std::floor(x0 + dx * t));
    const int y = static_cast<int>(std::floor(y0 + dy * t));
    if (x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight)
      picture[y * kScreenWidth + x] = ink;
  }
}

Inks palette_inks(std::span<const uint8_t, kPaletteBytes> palette) {
  Inks inks{0, 0};
  int brightest = -1, darkest = 1 << 30;
  for (int e = 0; e < 255; ++e) {
    // Light is weighted 3R + 6G + 1B; strict comparisons keep the lowest entry on a tie, and entry
    // 255 is never considered.
    const int light = palette[e * 3] * 3 + palette[e * 3 + 1] * 6 + palette[e * 3 + 2];
    if (light > brightest) brightest = light, inks.bright = static_cast<uint8_t>(e);
    if (light < darkest) darkest = light, inks.dark = static_cast<uint8_t>(e);
  }
  return inks;
}
