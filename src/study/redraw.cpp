#include "study/redraw.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "engine/anim/anim.h"
#include "engine/draw/draw.h"
#include "engine/draw/scene_frame.h"
#include "raster/raster.h"
#include "scene/view.h"
#include "show/driver.h"

namespace {

// Where each face lives: its object's place in the chain and its number.
struct FacePlaces {
  const Object *chain = nullptr;
  std::unordered_map<const Face *, std::pair<int32_t, int32_t>> places;

  void index(const Object *first) {
    if (first == chain && !places.empty()) return;
    chain = first;
    places.clear();
    int32_t object = 0;
    for (const Object *obj = first; obj; obj = obj->next, ++object)
      for (uint32_t i = 0; i < obj->facecnt; ++i)
        places.emplace(obj->faces[i], std::pair{object, static_cast<int32_t>(i)});
  }
};

FacePlaces face_places;

// The redraw in progress: the filler's hand-over goes to study_fill.
FrameStudy *current = nullptr;
int32_t handed = 0;  // faces handed over so far
int32_t limit_ = -1; // faces to draw
int32_t drawing = -1;
std::vector<uint16_t> before; // the depth under a face before it is filled

struct Box {
  int32_t x0, y0, x1, y1; // [x0, x1) x [y0, y1)
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// The pixels a face can write: its corners' bounds with a margin, within the
// clip rectangle; the whole rectangle when a corner lies behind the near
// plane.
Box reach_of(const Face &face) {
  Box clip{std::max(sxclipmin, 0), std::max(syclipmin, 0), std::min(sxclipmax, kScreenWidth),
           std::min(syclipmax, kScreenHeight)};
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const Vertex *v : face.vert) {
    if (v->clip != 1 || !std::isfinite(v->sx) || !std::isfinite(v->sy)) return clip;
    x0 = std::min(x0, v->sx);
    x1 = std::max(x1, v->sx);
    y0 = std::min(y0, v->sy);
    y1 = std::max(y1, v->sy);
  }
  const auto at = [](float v, int32_t lo, int32_t hi) {
    return static_cast<int32_t>(std::clamp(v, static_cast<float>(lo), static_cast<float>(hi)));
  };
  return {at(std::floor(x0) - 2, clip.x0, clip.x1), at(std::floor(y0) - 2, clip.y0, clip.y1),
          at(std::ceil(x1) + 3, clip.x0, clip.x1), at(std::ceil(y1) + 3, clip.y0, clip.y1)};
}

// The strict depth test means a pixel a face wrote has a lower depth after it.
void study_fill(Face *face) {
  FrameStudy &study = *current;
  const int32_t index = handed++;
  if (limit_ >= 0 && index >= limit_) return;
  if (index >= static_cast<int32_t>(study.faces.size()) || study.faces[index].face != face) return;
  study.drawn = index + 1;
  const Box box = reach_of(*face);
  if (box.empty()) {
    drawing = index;
    drawtexturepoly(face);
    drawing = -1;
    return;
  }
  const int32_t width = box.x1 - box.x0;
  before.resize(static_cast<size_t>(width) * (box.y1 - box.y0));
  for (int32_t y = box.y0; y < box.y1; ++y)
    std::copy_n(&study.depth[y * kScreenWidth + box.x0], width, &before[(y - box.y0) * width]);
  drawing = index;
  drawtexturepoly(face);
  drawing = -1;
  int32_t pixels = 0;
  for (int32_t y = box.y0; y < box.y1; ++y)
    for (int32_t x = box.x0; x < box.x1; ++x) {
      const int32_t i = y * kScreenWidth + x;
      if (study.depth[i] >= before[(y - box.y0) * width + (x - box.x0)]) continue;
      study.writer[i] = index;
      if (study.overdraw[i] < 255) ++study.overdraw[i];
      ++pixels;
    }
  study.faces[index].pixels = pixels;
}

void study_triangle(const Face &, const Vertex &a, const Vertex &b, const Vertex &c) {
  if (drawing < 0) return;
  FrameStudy &study = *current;
  ++study.faces[drawing].triangles;
  study.triangles.push_back({drawing, {a.sx, b.sx, c.sx}, {a.sy, b.sy, c.sy}});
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
      if (const auto at = face_places.places.find(face); at != face_places.places.end()) {
        record.object = at->second.first;
        record.number = at->second.second;
      }
      study.faces.push_back(record);
    }
}

// The vertices the redraw stamped get the show's stamp back, so that the
// show's next frame transforms exactly the vertices it would have.
void restamp(const Object *chain, int32_t redrawn, int32_t shows) {
  for (const Object *obj = chain; obj; obj = obj->next)
    for (uint32_t i = 0; i < obj->vertcnt; ++i)
      if (obj->verts[i]->frame == redrawn) obj->verts[i]->frame = shows;
}

} // namespace

void redraw_frame(FrameStudy &study, int32_t limit) {
  const ShowState &show = show_state();
  study.faces.clear();
  study.triangles.clear();
  study.writer.fill(-1);
  study.overdraw.fill(0);
  study.drawn = 0;
  study.objects = 0;
  if (!show.scene || !show.chain) {
    study.colour.fill(255);
    study.depth.fill(kEmptyDepth);
    return;
  }
  face_places.index(show.chain);

  // What the redraw touches and the show keeps.
  uint8_t *const frame = dblbuf;
  uint16_t *const depth = Izbuf;
  const DrawPolyFn fill = drawpoly;
  const int32_t stamp = cframe, filed = visiblefacets, objects = visibleobjs;
  const int32_t near = minz, far = maxz;
  const float time = fr;

  dblbuf = study.colour.data();
  Izbuf = study.depth.data();
  clear_frame_buffers();
  draw_scene_geometry(show.scene, show.chain, show.slot, show.fr);
  study.objects = visibleobjs;
  list_filed_faces(study);
  current = &study;
  handed = 0;
  limit_ = limit;
  drawpoly = study_fill;
  fill_triangle_hook = study_triangle;
  dump_polygons2();
  fill_triangle_hook = nullptr;
  drawpoly = fill;
  current = nullptr;

  restamp(show.chain, cframe, stamp);
  cframe = stamp;
  visiblefacets = filed;
  visibleobjs = objects;
  minz = near;
  maxz = far;
  fr = time;
  dblbuf = frame;
  Izbuf = depth;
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
