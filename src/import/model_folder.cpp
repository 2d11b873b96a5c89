/*
 * Turns a path that names a folder into a one-line complaint, counting the regular files directly
 * inside whose extension an assimp importer accepts and naming that file when there is exactly
 * one; a path that is no folder, or cannot be checked, gives an empty string.
 */
#include "import/model_folder.h"

#include <assimp/Importer.hpp>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace import {

namespace fs = std::filesystem;

std::string model_folder_problem(const std::string &path) {
  std::error_code ec;
  if (!fs::is_directory(path, ec)) return {};
  // The files assimp takes by their extension, beside each other in the folder.
  const Assimp::Importer importer;
  std::vector<std::string> models;
  for (const auto &entry : fs::directory_iterator(path, ec)) {
    const std::string extension = entry.path().extension().string();
    if (entry.is_regular_file(ec) && !extension.empty() && importer.IsExtensionSupported(extension))
      models.push_back(entry.path().string());
  }
  std::string problem = "is a folder, not a model";
  if (models.size() == 1) problem += "; the model in it is " + models.front();
  if (models.size() > 1)
    problem += "; it holds " + std::to_string(models.size()) + " model files: name one";
  return problem;
}

} // namespace import
