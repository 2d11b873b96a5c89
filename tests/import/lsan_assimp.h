// Leaks inside libassimp are its own: the import tests suppress them, in
// their own process and in the programs they run, and only them.
#pragma once

#include <string>

// `command` with LeakSanitizer told to suppress libassimp's leaks.
inline std::string with_assimp_leaks_suppressed(const std::string &command) {
  return "LSAN_OPTIONS=suppressions=" + std::string(SNOWFALL_LSAN_SUPPRESSIONS) + " " + command;
}
