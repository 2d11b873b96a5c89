// Helpers for the loader tests: scene files built with the 3DS writer, loaded
// from memory with warnings captured, and lookups in the loaded scene.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "datagen/threeds/threeds_writer.h"
#include "engine/loader/loader.h"
#include "engine/reset.h"

namespace fixture {

using threeds::ChunkWriter;

// A whole scene file: the main chunk, the editor chunk with what `editor`
// writes and, when given, the keyframer chunk with what `keyframer` writes.
inline std::vector<uint8_t> scene_file(const std::function<void(ChunkWriter &)> &editor,
                                       const std::function<void(ChunkWriter &)> &keyframer = {},
                                       int32_t first = 0, int32_t last = 100) {
  ChunkWriter w;
  threeds::begin_file(w);
  threeds::begin_editor(w);
  if (editor) editor(w);
  w.end();
  if (keyframer) {
    threeds::begin_keyframer(w, first, last);
    keyframer(w);
    w.end();
  }
  w.end();
  return w.data();
}

inline std::vector<std::string> &warnings() {
  static std::vector<std::string> lines;
  return lines;
}

inline void capture_warning(std::string_view line) { warnings().emplace_back(line); }

struct Loaded {
  SceneNode *head = nullptr;
  std::string reason;
};

// Loads `bytes` after a full engine reset, with a display of 320 x 200.
// Textures come from `data_dir`; a texture that cannot be read leaves a blank
// bitmap and a captured warning unless `failure` says otherwise.
inline Loaded load(const std::vector<uint8_t> &bytes, std::string data_dir = "/nonexistent",
                   TextureFailure failure = TextureFailure::blank) {
  engine_reset();
  maxx = 319;
  maxy = 199;
  warnings().clear();
  SceneLoadOptions options;
  options.data_dir = std::move(data_dir);
  options.texture_failure = failure;
  options.warn = capture_warning;
  Loaded result;
  result.head = load_3ds_scene_bytes(bytes, "scene.3ds", options, &result.reason);
  return result;
}

// The warnings that are not about the built-in materials' missing textures.
inline std::vector<std::string> scene_warnings() {
  std::vector<std::string> lines;
  for (const std::string &w : warnings())
    if (w.rfind("texture ", 0) != 0) lines.push_back(w);
  return lines;
}

inline SceneNode *node_named(SceneNode *head, std::string_view name) {
  for (SceneNode *n = head; n; n = n->next)
    if (name == n->name) return n;
  return nullptr;
}

inline int list_length(SceneNode *head) {
  int n = 0;
  for (; head; head = head->next)
    ++n;
  return n;
}

template <typename Key> int key_count(const Key *key) {
  int n = 0;
  for (; key; key = key->next)
    ++n;
  return n;
}

// A triangle mesh with the given vertices and faces and an identity local
// coordinate system.
inline threeds::Mesh mesh(std::vector<threeds::Vec3> vertices,
                          std::vector<threeds::Triangle> faces) {
  threeds::Mesh m;
  m.vertices = std::move(vertices);
  m.faces = std::move(faces);
  return m;
}

} // namespace fixture
