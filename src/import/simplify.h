// Large models: past a budget of faces most faces are under a pixel at
// 320 x 200 and only cost drawing time, so the model is simplified to the
// budget with meshoptimizer, each part in proportion to its faces.
#pragma once

#include <cstddef>
#include <vector>

#include "import/model.h"

namespace import {

inline constexpr size_t kDefaultFaceBudget = 100000;

struct SimplifyCounts {
  size_t before = 0, after = 0; // faces of all parts
};

// Simplifies `parts` to at most `budget` faces together when they hold more,
// each part to its share of the budget. Vertices are welded by position,
// texture coordinates, material and colour first, so that texture seams and
// material borders stay split and are kept.
SimplifyCounts simplify_to_budget(std::vector<Part> &parts, size_t budget);

} // namespace import
