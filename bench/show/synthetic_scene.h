// Synthetic scenes for the scaling benchmarks: a grid of textured triangles
// that fills the camera window, every face facing the camera and in view, at
// depths spread over the whole bucket range of the show's view.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/scene.h"

struct SyntheticScene {
  std::vector<Vertex> vertices;
  std::vector<Face> faces;
  std::vector<Vertex *> vertex_list;
  std::vector<Face *> face_list;
  Object object{};
  std::vector<Object> objects; // build_grid_objects: the chain, through `next`
};

// About `faces` faces (rounded to whole grid cells) with material `slot`,
// placed for a camera whose world-to-camera matrix is the identity and for the
// current window and scalers (set_scene_view). The scene must stay where it
// is: its object points into it.
void build_grid(SyntheticScene &scene, int64_t faces, int slot);

// The same grid cut into objects of about `per_object` faces (whole rows of
// cells; at least one row), each with vertices of its own, as imported
// models come: objects[0] heads their chain. `object` stays empty.
void build_grid_objects(SyntheticScene &scene, int64_t faces, int slot, int64_t per_object);
