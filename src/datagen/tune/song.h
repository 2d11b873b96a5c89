// The song: a D minor piece over i - VI - III - VII (Dm, Bb, F, C), one chord
// a bar, four bars a pattern, at speed 6 and 125 BPM (four rows a beat).
// An intro pattern plays once; the rest loops from the restart position.
#pragma once

#include <string_view>
#include <vector>

#include "datagen/xm/xm_writer.h"

namespace tune {

inline constexpr int kChannels = 8;
inline constexpr int kRowsPerBar = 16;

// The channels, one voice each.
enum Channel : int { kKickCh, kSnareCh, kHatCh, kBassCh, kPadCh, kLeadCh, kBellCh, kChipCh };

struct Song {
  std::vector<xm::Pattern> patterns;
  std::vector<uint8_t> orders;
  int restart_position = 0;
};

Song make_song();

// Writes a melody into one channel from `row` on. The text is a list of
// tokens separated by spaces: a note ("A4", "Bb5", "C#6") or "-" (key off)
// or "." (nothing), then ":" and its length in rows, then any of "~"
// (vibrato after the attack), ">" (fade over the second half); a leading "^"
// slides into the note from the one before. "|" marks a bar line and must
// fall on one. Returns the row after the phrase. A malformed phrase ends
// through fatal_exit.
int write_phrase(xm::Pattern &pattern, int channel, int row, uint8_t instrument, int volume,
                 std::string_view text);

} // namespace tune
