/*
 * Sets up and draws one scene frame of the show. set_display_geometry and set_scene_view prepare
 * the display and the camera window. link_draw_chain turns the node list into the chain of Objects
 * that the drawing walks. draw_scene_frame then clears dblbuf and Izbuf, moves the animation,
 * files the chain's objects and hands the buckets to the rasterizer, in that order. The clear
 * comes in a plain form and an SSE2 form that fill the same values.
 */
#include "engine/draw/scene_frame.h"

#include <algorithm>
#include <unordered_set>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/anim/anim.h"
#include "engine/camera/camera.h"
#include "engine/draw/draw.h"
#include "raster/raster.h"

Object *link_draw_chain(SceneNode *head) {
  Object *first = nullptr, *last = nullptr;
  std::unordered_set<const Object *> seen; // a hostile list may share an Object
  for (SceneNode *node = head; node; node = node->next) {
    Object *obj = node->object;
    if (!obj || !seen.insert(obj).second) continue;
    // Cleared before linking, so the last Object ends the chain even if it kept a next from an
    // earlier chain. The seen set also keeps an Object from being linked twice, which would make
    // the chain loop.
    obj->next = nullptr;
    (last ? last->next : first) = obj;
    last = obj;
  }
  return first;
}

void set_display_geometry() {
  maxx = kFrameWidth - 1;
  maxy = kFrameHeight - 1;
}

void set_scene_view(int slot, const ViewWindow &window) {
  zclip = kSceneZclip;
  FARCLIP = kSceneFarclip;
  set_active_camera(slot);
  set_camera_window(window.x0, window.y0, window.x1, window.y1, maxx + 1);
}

void clear_frame_buffers_plain(uint8_t *frame, uint16_t *depth) {
  std::fill(depth, depth + kFramePixels, kEmptyDepth);
  std::fill(frame, frame + kFramePixels, uint8_t{255});
}

#if defined(__SSE2__)
namespace {

// Stores `value` into the `bytes` bytes from p (a multiple of 64), four
// 16-byte stores a step. A library memset that turns into `rep stosb` is
// no faster at these sizes, and the two buffers take one loop each.
void fill_16s(uint8_t *p, size_t bytes, __m128i value) {
  for (size_t i = 0; i < bytes; i += 64) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p + i), value);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p + i + 16), value);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p + i + 32), value);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p + i + 48), value);
  }
}

} // namespace

void clear_frame_buffers_sse2(uint8_t *frame, uint16_t *depth) {
  // Both fills step 64 bytes at a time; with kFramePixels a multiple of 64, the depth buffer's 2 *
  // kFramePixels bytes are a multiple of 64 too.
  static_assert(kFramePixels % 64 == 0, "whole steps of 64 bytes");
  fill_16s(reinterpret_cast<uint8_t *>(depth), sizeof(uint16_t) * kFramePixels,
           _mm_set1_epi16(static_cast<int16_t>(kEmptyDepth)));
  fill_16s(frame, kFramePixels, _mm_set1_epi8(static_cast<char>(255)));
}

void clear_frame_buffers() { clear_frame_buffers_sse2(dblbuf, Izbuf); }
#else
void clear_frame_buffers() { clear_frame_buffers_plain(dblbuf, Izbuf); }
#endif

void draw_scene_geometry(SceneNode *head, Object *chain, int slot, float frame) {
  init_3Dframe();
  fr = frame;
  next_frame(head);
  set_active_camera(slot);
  set_camera_up(0.0f, 0.0f, -1.0f);
  // Zeroed before draw_objects, so this frame's counts start from 0.
  visibleobjs = 0;
  visiblefacets = 0;
  draw_objects(chain);
}

void draw_scene_frame(SceneNode *head, Object *chain, int slot, float frame) {
  clear_frame_buffers();
  draw_scene_geometry(head, chain, slot, frame);
  dump_polygons2();
}
