// The benchmarks' peer: the same triangles of the same scene frame drawn by
// Mesa's software OpenGL (OSMesa) into a 320 x 200 RGBA frame with a 16-bit
// depth buffer, the way a person would draw them with OpenGL: every object's
// vertices and faces once in buffer objects, one modelview matrix per object
// (our object-to-camera matrix), a projection that reproduces our scalers and
// window, the textures expanded to RGBA through the palette, nearest
// filtering, depth test, no blending, back faces culled by OpenGL.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "scene/scene.h"

class OsmesaPeer {
public:
  // A context on the Gallium driver the environment chooses (GALLIUM_DRIVER;
  // llvmpipe when unset). Null, with `error` set, when there is none.
  static std::unique_ptr<OsmesaPeer> create(std::string *error);
  ~OsmesaPeer();
  OsmesaPeer(const OsmesaPeer &) = delete;
  OsmesaPeer &operator=(const OsmesaPeer &) = delete;

  // The GL_RENDERER string, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)".
  std::string renderer() const;

  // Uploads the texture of every material slot that has one, expanded to
  // RGBA through `palette` (256 entries of 6-bit red, green, blue).
  void upload_textures(std::span<const uint8_t, 768> palette);
  // Uploads every object of the draw chain: positions and texture
  // coordinates per vertex, the faces grouped by material.
  void upload_objects(Object *chain);

  // One frame: clears colour and depth, sets the projection and scissor from
  // the current camera globals (scalers, centre, clip rectangle, zclip,
  // FARCLIP), draws every active object of the chain with its modelview from
  // `modelviews` (one per object, in chain order: our object-to-camera
  // matrices) and waits for the drawing with glFinish.
  void draw(const std::vector<Matrix> &modelviews);

  // Pixels of our clip rectangle the last frame covered (depth written), read
  // back row by row in our orientation: 1 where covered. For sanity checks.
  std::vector<uint8_t> coverage() const;

private:
  OsmesaPeer() = default;
  struct State;
  std::unique_ptr<State> state_;
};

// The object-to-camera matrix of each active object of the chain for the
// current camera matrix, in chain order, as draw_object forms it.
std::vector<Matrix> object_to_camera_matrices(Object *chain);
