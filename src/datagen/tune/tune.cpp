#include "datagen/tune/tune.h"

// Filled in by the synthesis and the song below as they are written.
std::vector<uint8_t> make_tune_module() { return {}; }
