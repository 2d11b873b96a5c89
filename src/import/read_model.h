// The importer's reading edge: assimp reads the model file, and what it read
// becomes our own records at once (read_model) with every node transform
// baked into world positions, z up. Textures come from files beside the model
// or from the model itself, decoded with stb_image.
#pragma once

#include <string>
#include <variant>

#include "import/model.h"

namespace import {

// The model, or the reason it cannot be read as one line ("no triangles", or
// assimp's own reason). `camera_wanted` reads the first camera even when it
// does not move.
std::variant<ImportedModel, std::string> read_model(const std::string &path, bool camera_wanted);

// Decodes a PNG, JPEG, TGA, BMP, GIF (stb_image) or PCX file held in memory;
// nullopt when neither reader can.
std::optional<RgbImage> decode_picture(const uint8_t *bytes, size_t size);

// Whether assimp takes `path`'s extension as a model's.
bool is_model_extension(const std::string &path);

} // namespace import
