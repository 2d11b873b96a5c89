#include "study/redraw.h"

#include <algorithm>
#include <cmath>
#include <functional>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <utility>

#include "core/fixed.h"
#include "engine/anim/anim.h"
#include "engine/draw/draw.h"
#include "engine/draw/scene_frame.h"
#include "raster/raster.h"
#include "scene/view.h"
#include "show/driver.h"
#include "show/smooth.h"

namespace {

// Where each face lives: its object's place in the chain and its number. The
// faces of an object lie in runs of consecutive records (the scene allocates
// them in slabs), so the index holds those runs sorted by address, and a
// table that gives, for each window of 8 KB of addresses, the first run
// reaching into it: a lookup reads the table and one or two runs.
struct FacePlaces {
  struct Run {
    uintptr_t start, end; // addresses of the first record and past the last
    int32_t object, number;
  };
  static constexpr int kWindowBits = 13;
  static constexpr uintptr_t kMaxWindows = uintptr_t{1} << 22;
  const Object *chain = nullptr;
  std::vector<Run> runs;
  std::vector<uint32_t> first_run; // per window; empty when the faces lie too far apart

  void index(const Object *first) {
    if (first == chain && !runs.empty()) return;
    chain = first;
    runs.clear();
    first_run.clear();
    int32_t object = 0;
    for (const Object *obj = first; obj; obj = obj->next, ++object)
      for (uint32_t i = 0; i < obj->facecnt; ++i) {
        const auto at = reinterpret_cast<uintptr_t>(obj->faces[i]);
        Run *last = runs.empty() ? nullptr : &runs.back();
        if (last && last->object == object && at == last->end)
          last->end += sizeof(Face);
        else
          runs.push_back({at, at + sizeof(Face), object, static_cast<int32_t>(i)});
      }
    std::sort(runs.begin(), runs.end(),
              [](const Run &a, const Run &b) { return a.start < b.start; });
    if (runs.empty()) return;
    const uintptr_t windows = ((runs.back().end - runs.front().start) >> kWindowBits) + 1;
    if (windows > kMaxWindows) return;
    first_run.resize(windows);
    uint32_t r = 0;
    for (uintptr_t w = 0; w < windows; ++w) {
      const uintptr_t from = runs.front().start + (w << kWindowBits);
      while (r < runs.size() && runs[r].end <= from)
        ++r;
      first_run[w] = r;
    }
  }

  // The object and number of `face`; false for a face of no object.
  bool find(const Face *face, int32_t &object, int32_t &number) const {
    if (runs.empty()) return false;
    const auto at = reinterpret_cast<uintptr_t>(face);
    size_t r = 0;
    if (!first_run.empty()) {
      if (at < runs.front().start) return false;
      const uintptr_t w = (at - runs.front().start) >> kWindowBits;
      if (w >= first_run.size()) return false;
      r = first_run[w];
    } else {
      r = static_cast<size_t>(
          std::upper_bound(runs.begin(), runs.end(), at,
                           [](uintptr_t a, const Run &run) { return a < run.start; }) -
          runs.begin());
      if (r == 0) return false;
      --r;
    }
    for (; r < runs.size() && runs[r].start <= at; ++r)
      if (at < runs[r].end) {
        object = runs[r].object;
        number = runs[r].number + static_cast<int32_t>((at - runs[r].start) / sizeof(Face));
        return true;
      }
    return false;
  }
};

FacePlaces face_places;

// The redraw in progress: the filler's hand-over goes to study_fill.
FrameStudy *current = nullptr;
int32_t handed = 0;  // faces handed over so far
int32_t limit_ = -1; // faces to draw
int32_t drawing = -1;

struct Box {
  int32_t x0, y0, x1, y1; // [x0, x1) x [y0, y1)
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// The depth buffer as it stood before the face being drawn, kept equal to
// the redraw's own outside the box of the face's triangles: a face writes
// only inside the triangles the filler received, so only there can the two
// differ, and only there are they compared and brought level again.
std::array<uint16_t, kScreenPixels> prior;
Box reach{0, 0, 0, 0}; // the face's triangles so far, with a margin

Box clip_box() {
  return {std::max(sxclipmin, 0), std::max(syclipmin, 0), std::min(sxclipmax, kScreenWidth),
          std::min(syclipmax, kScreenHeight)};
}

// The pixels one triangle can write: its corners' bounds with a margin for
// the filler's rounding, within the clip rectangle; the whole rectangle for
// corners that are not numbers.
Box triangle_box(const Vertex &a, const Vertex &b, const Vertex &c) {
  const Box clip = clip_box();
  for (const Vertex *v : {&a, &b, &c})
    if (!std::isfinite(v->sx) || !std::isfinite(v->sy)) return clip;
  const auto at = [](float v, int32_t lo, int32_t hi) {
    return static_cast<int32_t>(std::clamp(v, static_cast<float>(lo), static_cast<float>(hi)));
  };
  const float x0 = std::min({a.sx, b.sx, c.sx}), x1 = std::max({a.sx, b.sx, c.sx});
  const float y0 = std::min({a.sy, b.sy, c.sy}), y1 = std::max({a.sy, b.sy, c.sy});
  return {at(std::floor(x0) - 2, clip.x0, clip.x1), at(std::floor(y0) - 2, clip.y0, clip.y1),
          at(std::ceil(x1) + 3, clip.x0, clip.x1), at(std::ceil(y1) + 3, clip.y0, clip.y1)};
}

Box joined(const Box &a, const Box &b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// The watched pixel of a history, -1 when none.
int32_t watched = -1;
PixelHistory *history = nullptr;

// The texture pictures a face is drawn with to learn which texel the filler
// took at the watched pixel: each texel's column, and its row.
struct TexelRamps {
  std::array<uint8_t, kTextureBytes> column, row;
  TexelRamps() {
    for (int i = 0; i < kTextureBytes; ++i) {
      column[i] = static_cast<uint8_t>(i % 256);
      row[i] = static_cast<uint8_t>(i / 256);
    }
  }
};

// Draws `face` once more into buffers of its own in which only the watched
// pixel can pass the depth test, with `texture` in place of its own; true
// with what the filler wrote there when the face covers the pixel.
bool probe(Face &face, uint8_t *texture, uint8_t &colour, uint16_t &depth) {
  static std::array<uint8_t, kScreenPixels> probe_colour;
  static std::array<uint16_t, kScreenPixels> probe_depth;
  static bool ready = false;
  if (!ready) {
    probe_depth.fill(0);
    ready = true;
  }
  constexpr uint16_t kOpen = 0xffff;
  probe_depth[watched] = kOpen;
  Material *const m = material[face.mat];
  uint8_t *const own_texture = m->texture;
  if (texture) m->texture = texture;
  uint8_t *const frame = dblbuf;
  uint16_t *const depths = Izbuf;
  dblbuf = probe_colour.data();
  Izbuf = probe_depth.data();
  drawtexturepoly(&face);
  dblbuf = frame;
  Izbuf = depths;
  m->texture = own_texture;
  colour = probe_colour[watched];
  depth = probe_depth[watched];
  probe_depth[watched] = 0;
  return depth != kOpen;
}

// Every face that covers the watched pixel: its depth there, the depth it
// was tested against, the texel and the colour it wrote or would have.
void watch_face(Face &face, int32_t index, uint16_t before) {
  static TexelRamps ramps;
  const int32_t x = watched % kScreenWidth, y = watched / kScreenWidth;
  if (x < reach.x0 || x >= reach.x1 || y < reach.y0 || y >= reach.y1) return;
  PixelCover cover;
  cover.face = index;
  cover.before = before;
  uint8_t column = 0, row = 0;
  uint16_t depth = 0;
  if (!probe(face, nullptr, cover.colour, cover.depth) ||
      !probe(face, ramps.column.data(), column, depth) ||
      !probe(face, ramps.row.data(), row, depth))
    return;
  cover.texel_x = column;
  cover.texel_y = row;
  cover.passed = cover.depth < before;
  history->covers.push_back(cover);
}

// One pixel of a row after a face: a lower depth than before means the face
// wrote it. A depth only ever falls, so the prior depth simply takes the new.
inline int32_t compare_pixel(FrameStudy &study, int32_t i, int32_t index) {
  if (Izbuf[i] >= prior[i]) return 0;
  prior[i] = Izbuf[i];
  study.writer[i] = index;
  if (study.overdraw[i] < 255) ++study.overdraw[i];
  return 1;
}

// `width` pixels from `i` of the depth buffer being drawn: the pixels written, with their writer
// and overdraw updated. Eight at a time where the build has SSE2: most blocks of a face's box hold
// no pixel it wrote.
int32_t compare_row(FrameStudy &study, int32_t i, int32_t width, int32_t index) {
  int32_t pixels = 0;
  const int32_t end = i + width;
#if defined(__SSE2__)
  const __m128i sign = _mm_set1_epi16(static_cast<int16_t>(0x8000));
  for (; i + 8 <= end; i += 8) {
    const auto *now = reinterpret_cast<const __m128i *>(&Izbuf[i]);
    auto *was = reinterpret_cast<__m128i *>(&prior[i]);
    const __m128i d = _mm_loadu_si128(now);
    const __m128i lower =
        _mm_cmplt_epi16(_mm_xor_si128(d, sign), _mm_xor_si128(_mm_loadu_si128(was), sign));
    if (_mm_movemask_epi8(lower) == 0) continue;
    _mm_storeu_si128(was, d);
    // The writer: four 32-bit entries at a time, each half of the mask widened.
    const __m128i who = _mm_set1_epi32(index);
    for (int half = 0; half < 2; ++half) {
      const __m128i mask =
          half ? _mm_unpackhi_epi16(lower, lower) : _mm_unpacklo_epi16(lower, lower);
      auto *w = reinterpret_cast<__m128i *>(&study.writer[i + half * 4]);
      const __m128i old = _mm_loadu_si128(w);
      _mm_storeu_si128(w, _mm_or_si128(_mm_and_si128(mask, who), _mm_andnot_si128(mask, old)));
    }
    // The overdraw: one more where written, held at 255.
    auto *o = reinterpret_cast<__m128i *>(&study.overdraw[i]);
    const __m128i ones = _mm_and_si128(_mm_packs_epi16(lower, lower), _mm_set1_epi8(1));
    _mm_storel_epi64(o, _mm_adds_epu8(_mm_loadl_epi64(o), ones));
    pixels += __builtin_popcount(static_cast<unsigned>(_mm_movemask_epi8(lower))) / 2;
  }
#endif
  for (; i < end; ++i)
    pixels += compare_pixel(study, i, index);
  return pixels;
}

// The strict depth test means a pixel a face wrote has a lower depth after it.
void study_fill(Face *face) {
  FrameStudy &study = *current;
  const int32_t index = handed++;
  if (limit_ >= 0 && index >= limit_) return;
  if (index >= static_cast<int32_t>(study.faces.size()) || study.faces[index].face != face) return;
  study.drawn = index + 1;
  const uint16_t before = watched >= 0 ? Izbuf[watched] : 0;
  reach = {0, 0, 0, 0};
  drawing = index;
  drawtexturepoly(face);
  drawing = -1;
  if (reach.empty()) return;
  // Widened to whole blocks of eight: pixels the face did not write compare
  // equal wherever they are, so a wider row counts the same.
  const int32_t x0 = reach.x0 & ~7, x1 = std::min((reach.x1 + 7) & ~7, kScreenWidth);
  int32_t pixels = 0;
  for (int32_t y = reach.y0; y < reach.y1; ++y)
    pixels += compare_row(study, y * kScreenWidth + x0, x1 - x0, index);
  study.faces[index].pixels = pixels;
  if (watched >= 0) watch_face(*face, index, before);
}

void study_triangle(const Face &, const Vertex &a, const Vertex &b, const Vertex &c) {
  if (drawing < 0) return;
  FrameStudy &study = *current;
  ++study.faces[drawing].triangles;
  study.triangles.push_back({drawing, {a.sx, b.sx, c.sx}, {a.sy, b.sy, c.sy}});
  reach = joined(reach, triangle_box(a, b, c));
}

// The faces the buckets hold, nearest bucket first, as dump_polygons2 hands
// them over; read without emptying anything.
void list_filed_faces(FrameStudy &study) {
  int64_t left = visiblefacets;
  const int32_t first = std::max(minz, 0), last = std::min(maxz, kLastBucket);
  for (int32_t b = first; b <= last; ++b)
    for (const Face *face = buckets[b]; face && left-- > 0; face = face->znext) {
      StudyFace record;
      record.face = face;
      record.bucket = b;
      study.faces.push_back(record);
    }
}

// ---- the show's own frame, recorded as it is drawn --------------------------

bool recorded = false;          // the recording of the last frame is complete
DrawPolyFn show_fill = nullptr; // the show's drawpoly while recording

// The first face: the list of the faces filed (the buckets are whole until
// the walk ends) and the depth buffer before any face.
void start_recording(FrameStudy &study) {
  study.faces.clear();
  study.triangles.clear();
  study.writer.fill(-1);
  study.overdraw.fill(0);
  study.drawn = 0;
  study.placed = false;
  study.objects = visibleobjs;
  list_filed_faces(study);
  std::copy_n(Izbuf, kScreenPixels, prior.begin());
}

// Each face as study_fill draws it; after the last, the frame as the faces
// left it, before the snow.
void record_fill(Face *face) {
  FrameStudy &study = *current;
  if (handed == 0) start_recording(study);
  study_fill(face);
  if (handed != static_cast<int32_t>(study.faces.size())) return;
  std::copy_n(dblbuf, kScreenPixels, study.colour.begin());
  std::copy_n(Izbuf, kScreenPixels, study.depth.begin());
  recorded = true;
}

// The frame stamp the redraw transforms its vertices with: far from the
// show's own (a billion frames on), so that the show's next frames never take
// a vertex the redraw stamped for one they transformed themselves. The redraw
// takes the show's decisions, so it transforms the vertices the presented
// frame transformed (those of faces past the back-face test and the eye's
// pre-test) and leaves the others with what an earlier frame wrote, as the
// show did. Vertices it leaves stamped hold the values of the presented
// frame, as the show's own stamp would; the show compares stamps only for
// equality.
int32_t redraw_stamp(int32_t shows) { return wrap_add(shows, int32_t{1} << 30); }

} // namespace

void redraw_frame(FrameStudy &study, int32_t limit) {
  const ShowState &show = show_state();
  recorded = false;
  study.faces.clear();
  study.triangles.clear();
  study.writer.fill(-1);
  study.overdraw.fill(0);
  study.drawn = 0;
  study.objects = 0;
  study.placed = false;
  if (!show.scene || !show.chain) {
    study.colour.fill(255);
    study.depth.fill(kEmptyDepth);
    return;
  }
  // What the redraw touches and the show keeps.
  uint8_t *const frame = dblbuf;
  uint16_t *const depth = Izbuf;
  const DrawPolyFn fill = drawpoly; // (the recording's, when a frame is being recorded)
  const FillTriangleHook hook = fill_triangle_hook;
  FrameStudy *const recording = current;
  const int32_t recorded_faces = handed;
  const int32_t stamp = cframe, filed = visiblefacets, objects = visibleobjs;
  const int32_t near = minz, far = maxz;
  const float time = fr;

  dblbuf = study.colour.data();
  Izbuf = study.depth.data();
  clear_frame_buffers();
  prior = study.depth;
  cframe = redraw_stamp(stamp); // init_3Dframe steps it on by one
  draw_scene_geometry(show.scene, show.chain, show.slot, show.fr);
  study.objects = visibleobjs;
  list_filed_faces(study);
  current = &study;
  handed = 0;
  limit_ = limit;
  drawpoly = study_fill;
  fill_triangle_hook = study_triangle;
  dump_polygons2();
  fill_triangle_hook = hook;
  drawpoly = fill;
  current = recording;
  handed = recorded_faces;
  limit_ = -1;

  cframe = stamp;
  visiblefacets = filed;
  visibleobjs = objects;
  minz = near;
  maxz = far;
  fr = time;
  dblbuf = frame;
  Izbuf = depth;
}

void record_next_frame(FrameStudy &study) {
  current = &study;
  handed = 0;
  limit_ = -1;
  recorded = false;
  show_fill = drawpoly;
  drawpoly = record_fill;
  fill_triangle_hook = study_triangle;
}

bool stop_recording() {
  if (drawpoly != record_fill) return false;
  drawpoly = show_fill;
  fill_triangle_hook = nullptr;
  current = nullptr;
  return recorded;
}

bool frame_recorded() { return recorded; }

PixelHistory pixel_history(FrameStudy &study, int32_t x, int32_t y) {
  PixelHistory h;
  h.x = x;
  h.y = y;
  const int32_t i = y * kScreenWidth + x;
  history = &h;
  watched = i;
  redraw_frame(study);
  place_faces(study);
  watched = -1;
  history = nullptr;
  h.faces_colour = study.colour[i];
  h.faces_depth = study.depth[i];

  const ShowState &show = show_state();
  if (!show.shown || !show.raw || !show.depth) return h;
  h.raw = show.raw[i];
  h.depth = show.depth[i];
  h.shown = show.shown[i];
  // The picture stage copies the backdrop each frame but keeps one depth
  // buffer, so a dot's depth stays after the dot has gone: only the colour
  // tells there. The scene stage draws both afresh.
  h.snow = h.raw != h.faces_colour || (show.stage == ShowStage::scene && h.depth != h.faces_depth);
  const bool scene = show.stage == ShowStage::scene;
  const int32_t first = scene ? 25 : 1, end = scene ? kScreenHeight - 25 : kScreenHeight - 1;
  h.smoothed = y >= first && y < end && show.intensity;
  if (h.smoothed) {
    const int32_t left = show.raw[i - 1], right = show.raw[i + 1], up = show.raw[i - kScreenWidth];
    h.average = static_cast<uint8_t>(((left + right) / 2 + (up + h.raw) / 2) / 2);
    static std::array<uint8_t, kScreenPixels> smoothed;
    smooth_pass(scene ? SmoothVariant::letterbox : SmoothVariant::full_frame, smoothed,
                std::span<const uint8_t>(show.raw, kScreenPixels),
                std::span<const uint16_t>(show.depth, kScreenPixels),
                std::span<const uint8_t>(show.intensity, kIntensityBytes), kScreenWidth,
                kScreenHeight);
    h.smooth_colour = smoothed[i];
  }
  return h;
}

void place_faces(FrameStudy &study) {
  if (study.placed) return;
  study.placed = true;
  const Object *chain = show_state().chain;
  if (!chain) return;
  face_places.index(chain);
  for (StudyFace &face : study.faces)
    face_places.find(face.face, face.object, face.number);
}

FrameCounts count_frame(const FrameStudy &study) {
  FrameCounts counts;
  for (int32_t i = 0; i < study.drawn; ++i) {
    const StudyFace &face = study.faces[i];
    counts.faces_filled += face.triangles > 0;
    counts.faces_with_pixels += face.pixels > 0;
    counts.pixels += face.pixels;
  }
  return counts;
}
