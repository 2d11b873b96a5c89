// One frame of the scene as the show draws it, for every caller that needs
// the whole road from a loaded scene to dblbuf and Izbuf: the render tool,
// the fuzz target and the show's driver.
#pragma once

#include "engine/scene/scene.h"

// Links the Object of every node of the list, each once, through the Objects'
// `next` fields, in list order; returns the first (null when there is none).
Object *link_draw_chain(SceneNode *head);

// Clears Izbuf to 511 and dblbuf to 255, starts an engine frame, moves the
// animation to `frame` with the show's step, makes camera `slot` active with
// the up vector (0, 0, -1), clears the counters, draws every object of the
// chain and hands the buckets to the rasterizer. The window, zclip and
// FARCLIP must be set, and dblbuf and Izbuf must point at full frames.
void draw_scene_frame(SceneNode *head, Object *chain, int slot, float frame);
