// The two independent XM players the tune is checked against, behind one
// small interface: load from memory, render interleaved 16-bit stereo, and
// say where one pass of the song ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class Player { kLibxmp, kLibopenmpt };

std::string player_name(Player p);

// The first `seconds` of the song, interleaved stereo at `rate`.
std::vector<int16_t> render_stereo(Player p, const std::vector<uint8_t> &file, int rate,
                                   double seconds);

// Lengths in seconds of the first pass through the song (from the first
// order to the end) and of the second pass (from the restart position to the
// end), measured by rendering.
struct PassLengths {
  double first = 0;
  double second = 0;
};
PassLengths measure_passes(Player p, const std::vector<uint8_t> &file, int rate);

// The order the song goes on from after its end, as the player plays it.
int order_after_end(Player p, const std::vector<uint8_t> &file);

// Mono mix of an interleaved stereo buffer.
std::vector<double> to_mono(const std::vector<int16_t> &stereo);
