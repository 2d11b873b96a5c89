#include "engine/draw/scene_frame.h"

#include <algorithm>
#include <unordered_set>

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

void clear_frame_buffers() {
  std::fill(Izbuf, Izbuf + kFramePixels, kEmptyDepth);
  std::fill(dblbuf, dblbuf + kFramePixels, uint8_t{255});
}

void draw_scene_geometry(SceneNode *head, Object *chain, int slot, float frame) {
  init_3Dframe();
  fr = frame;
  next_frame(head);
  set_active_camera(slot);
  set_camera_up(0.0f, 0.0f, -1.0f);
  visibleobjs = 0;
  visiblefacets = 0;
  draw_objects(chain);
}

void draw_scene_frame(SceneNode *head, Object *chain, int slot, float frame) {
  clear_frame_buffers();
  draw_scene_geometry(head, chain, slot, frame);
  dump_polygons2();
}
