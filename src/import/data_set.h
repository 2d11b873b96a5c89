// The whole import after reading: the passes over the model's records (fit,
// clean, split, slots, palette, flight) and the data folder's files, written
// with the show's own writers. Nothing here touches the disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "import/model.h"
#include "import/passes.h"
#include "import/simplify.h"

namespace import {

enum class FlightChoice { automatic, orbit, camera };

struct ImportOptions {
  std::optional<double> seconds; // the flight's length; default: the camera's or the show's
  FlightChoice flight = FlightChoice::automatic;
  // A model with more faces is simplified to this many; none: kept whole.
  std::optional<size_t> face_budget = kDefaultFaceBudget;
};

struct ImportReport {
  size_t objects = 0, faces = 0, vertices = 0; // the model's, without the snow field
  UpAxis up;
  std::string up_why;
  size_t materials_kept = 0, materials_merged = 0, textures = 0;
  size_t degenerate = 0;
  std::optional<size_t> face_budget;           // as the options said
  size_t faces_read = 0, faces_simplified = 0; // before and after simplification
  int palette_ramps = 0;
  int cameras = 3;
  std::string flight; // "orbit" or "camera"
  int lastframe = 0;
  double flight_seconds = 0;
  Fit fit;
  std::vector<std::string> warnings;
};

struct DataSet {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files; // every file but the tune
  ImportReport report;
};

// The data set, or why the model cannot become one (one line).
std::variant<DataSet, std::string> make_data_set(ImportedModel model, const ImportOptions &options);

} // namespace import
