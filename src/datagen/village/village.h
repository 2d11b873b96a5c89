// The show's scene file, "toot.3ds": the winter village written as a 3D Studio
// file that other tools read too.
#pragma once

#include <cstdint>
#include <vector>

// The bytes of "toot.3ds", the same on every call.
std::vector<uint8_t> make_village_scene();
