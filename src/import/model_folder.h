// A folder given where a model belongs: what to say about it.
#pragma once

#include <string>

namespace import {

// "" when `path` is no folder; else the one-line reason it is not a model,
// naming the model file in it when it holds exactly one that assimp reads.
std::string model_folder_problem(const std::string &path);

} // namespace import
