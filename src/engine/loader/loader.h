// The 3D Studio scene loader: reads a .3ds file's editor chunks (materials,
// meshes, cameras, lights) and keyframer chunks (frame range, nodes, tracks)
// into the scene records, then loads the textures and prepares every mesh for
// drawing (scaled origin, vertices in object space, normals, seam correction).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/material/material.h"
#include "scene/scene.h"

struct SceneLoadOptions {
  std::string data_dir = ".";                             // where textures are looked up
  TextureFailure texture_failure = TextureFailure::fatal; // see material.h
  WarningSink warn = warn_on_stderr;                      // one line per warning
};

// Loads the scene file `filename` and returns the head of the scene list (the
// node made last), or null when the file cannot be opened, is not a 3DS file,
// makes no node, or is refused as damaged; `reason` (when given) then receives
// a one-line explanation that names the file and, for a damaged file, the
// chunk id and its file offset. Texture, memory and singular-matrix failures
// end through the engine's fatal exit.
SceneNode *Load_3DS_Scene(const char *filename, const SceneLoadOptions &options = {},
                          std::string *reason = nullptr);

// The same on the bytes of a file already in memory; `name` names it in the
// reason and the warnings.
SceneNode *load_3ds_scene_bytes(std::span<const uint8_t> bytes, std::string_view name,
                                const SceneLoadOptions &options = {},
                                std::string *reason = nullptr);
