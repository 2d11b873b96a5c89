// The importer's reading edge: assimp reads the model file, and what it read
// becomes our own records at once (read_model) with every node transform
// baked into world positions, turned so that the model's up axis is z. Textures come from files
// beside the model or from the model itself, decoded with stb_image.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "import/model.h"

namespace import {

// The model, or the reason it cannot be read as one line ("no triangles", or
// assimp's own reason). `camera_wanted` reads the first camera even when it
// does not move. The model stands on its up axis: `up` when given, else the
// one its file or format states, else the one its geometry shows.
std::variant<ImportedModel, std::string> read_model(const std::string &path, bool camera_wanted,
                                                    std::optional<UpAxis> up = std::nullopt);

// Decodes a PNG, JPEG, TGA, BMP, GIF (stb_image) or PCX file held in memory;
// nullopt when neither reader can.
std::optional<RgbImage> decode_picture(const uint8_t *bytes, size_t size);

// Whether assimp takes `path`'s extension as a model's.
bool is_model_extension(const std::string &path);

} // namespace import
