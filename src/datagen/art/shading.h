// The shading table: the pixels of "paletti8.gif", 512 x 512 palette indices.
// The smoothing pass averages palette indices and looks the average v up as
// table[depth x S + v]:
//   - scene stage, S = 512: row = depth (0..511), left half (columns 0..255);
//   - picture stage, S = 256: depth d reads row d / 2, the left half for even
//     d and the right half for odd d. The right half of row r therefore holds
//     the shading for depth r + 0.5, so the still backdrop is shaded as if it
//     were half as far away as the same depth in the flight: behind the credit
//     pictures the village stands clearer than during the flight.
// Every entry fades column v's colour toward the night haze by a weight that
// grows with depth; column 255 (snow) is white. What gives light (the warm
// ramp's windows and lamps, and the snow) fades more slowly than the rest. Depth 511 is an empty
// pixel in both stages: its row (row 511 in the scene stage, the right half of row 255 in the
// picture stage) is the sky, whatever the column, so the outlines of the scene against the sky get
// no halo on the sky's side. No entry is 255.
#pragma once

#include <cstdint>
#include <vector>

namespace art {

inline constexpr int kShadingSize = 512; // width and height of the table

// The depth where the haze begins and the depth where it hides everything.
inline constexpr int kFogStartDepth = 12;
inline constexpr int kFogFullDepth = 340;

// The haze weight, 0 (none) to 256 (only haze), at a depth given in halves
// (half_depth = 2 x depth, odd values for the picture stage's half steps).
int fog_weight(int half_depth);

// The index of the empty sky in both stages.
int sky_index();

// The 512 x 512 table, row after row.
std::vector<uint8_t> make_shading_table();

} // namespace art
