// One frame of the scene as the show draws it, for every caller that needs
// the whole road from a loaded scene to dblbuf and Izbuf: the render tool,
// the fuzz target and the show's driver.
#pragma once

#include <cstdint>

#include "scene/scene.h"

// A camera window in pixels, corners included.
struct ViewWindow {
  int32_t x0, y0, x1, y1;
};

// The scene stage's letterbox: columns 2 to 318, rows 25 to 175.
inline constexpr ViewWindow kLetterbox{2, 25, 318, 175};
// The near and far clip distances of the show's scene, camera z.
inline constexpr float kSceneZclip = 1.0f;
inline constexpr float kSceneFarclip = 768.0f;

// The display the show sets up, as far as the engine sees it: maxx 319 and
// maxy 199 (320 x 200). Callers without a display set it before loading.
void set_display_geometry();

// The scene-stage view: zclip and FARCLIP first (the window's depth scaler is
// derived from them), then camera `slot` made active and given `window`, with
// rows of maxx + 1. maxx must be set.
void set_scene_view(int slot, const ViewWindow &window = kLetterbox);

// Links the Object of every node of the list, each once, through the Objects'
// `next` fields, in list order; returns the first (null when there is none).
Object *link_draw_chain(SceneNode *head);

// The frame's two clears: Izbuf to 511 (kEmptyDepth) and dblbuf to 255, each
// kFramePixels entries.
void clear_frame_buffers();
// The same on given buffers: the plain form, and where the build has SSE2 the
// form the show uses (the tests compare the two).
void clear_frame_buffers_plain(uint8_t *frame, uint16_t *depth);
#if defined(__SSE2__)
void clear_frame_buffers_sse2(uint8_t *frame, uint16_t *depth);
#endif

// The engine's part of a scene frame before the fill: starts an engine frame,
// moves the animation to `frame` with the show's step, makes camera `slot`
// active with the up vector (0, 0, -1), clears the counters and files every
// object of the chain in the depth buckets.
void draw_scene_geometry(SceneNode *head, Object *chain, int slot, float frame);

// One whole scene frame: the two clears, the geometry above, and the buckets
// handed to the rasterizer. The window, zclip and FARCLIP must be set, and
// dblbuf and Izbuf must point at full frames.
void draw_scene_frame(SceneNode *head, Object *chain, int slot, float frame);
