// The show's music, "poppi.xm": a looping wintry tune in the FastTracker 2
// extended module format, with every instrument synthesized here.
#pragma once

#include <cstdint>
#include <vector>

// The complete module file. The same bytes on every call and every run: the
// synthesis draws its noise from a fixed seed and reads no clock.
std::vector<uint8_t> make_tune_module();
