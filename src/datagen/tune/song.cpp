#include "datagen/tune/song.h"

#include <array>
#include <cctype>
#include <string>

#include "core/fatal.h"
#include "datagen/tune/instruments.h"

namespace tune {
namespace {

constexpr int kRows = 64;
constexpr uint8_t kDrumNote = xm::note_number(0, 4); // drums play at their own rate on C-4

// Effect parameters of the melodic marks.
constexpr uint8_t kVibratoParam = 0x53; // speed 5, depth 3
constexpr uint8_t kSlideParam = 0x08;   // tone portamento: half a semitone a tick
constexpr uint8_t kFadeParam = 0x01;    // volume slide: down 1 a tick

[[noreturn]] void bad_song(const std::string &what) { fatal_exit("tune: " + what + "\n"); }

xm::Cell &cell(xm::Pattern &p, int row, int channel) {
  if (row < 0 || row >= p.rows || channel < 0 || channel >= kChannels)
    bad_song("row " + std::to_string(row) + " of channel " + std::to_string(channel) +
             " is outside the pattern");
  return p.at(row, channel, kChannels);
}

void put_note(xm::Pattern &p, int row, int channel, uint8_t note, uint8_t instrument, int volume) {
  xm::Cell &c = cell(p, row, channel);
  c.note = note;
  c.instrument = instrument;
  c.volume = xm::set_volume(volume);
}

void put_effect(xm::Pattern &p, int row, int channel, uint8_t effect, uint8_t param) {
  xm::Cell &c = cell(p, row, channel);
  if (c.effect != 0 || c.param != 0)
    bad_song("two effects on row " + std::to_string(row) + " of channel " +
             std::to_string(channel));
  c.effect = effect;
  c.param = param;
}

// ---- the harmony ----

struct Chord {
  int root; // semitone, C = 0
  bool minor;
};

// The chords of a pattern's four bars.
using Harmony = std::array<Chord, 4>;

constexpr Chord kDm{2, true}, kBb{10, false}, kF{5, false}, kC{0, false};
constexpr Harmony kProgression = {kDm, kBb, kF, kC};
// The fill's two bars: VI - VII, pushing back to i.
constexpr Harmony kFillHarmony = {kBb, kC, kBb, kC};

Chord chord_at(const Harmony &h, int row) { return h[static_cast<size_t>(row / kRowsPerBar % 4)]; }

// The pad's chord sits between B-2 and A-3; the bass an octave below it.
uint8_t pad_note(Chord c) { return xm::note_number(c.root, c.root >= 9 ? 2 : 3); }
uint8_t bass_note(Chord c) { return static_cast<uint8_t>(pad_note(c) - 12); }

// ---- phrases ----

struct Token {
  bool slide = false;
  char kind = 0; // 'n' note, '-' key off, '.' nothing
  uint8_t note = 0;
  int length = 0;
  bool vibrato = false;
  bool fade = false;
};

int semitone_of_letter(char letter) {
  switch (letter) {
  case 'C':
    return 0;
  case 'D':
    return 2;
  case 'E':
    return 4;
  case 'F':
    return 5;
  case 'G':
    return 7;
  case 'A':
    return 9;
  case 'B':
    return 11;
  default:
    return -1;
  }
}

Token parse_token(std::string_view t) {
  Token tok;
  const std::string text(t);
  size_t i = 0;
  if (i < t.size() && t[i] == '^') {
    tok.slide = true;
    ++i;
  }
  if (i < t.size() && (t[i] == '-' || t[i] == '.')) {
    tok.kind = t[i++];
  } else {
    const int base = i < t.size() ? semitone_of_letter(t[i]) : -1;
    if (base < 0) bad_song("bad note in phrase token \"" + text + "\"");
    int semitone = base;
    ++i;
    if (i < t.size() && (t[i] == '#' || t[i] == 'b')) semitone += t[i++] == '#' ? 1 : -1;
    if (i >= t.size() || t[i] < '0' || t[i] > '7') bad_song("bad octave in \"" + text + "\"");
    const int note = xm::note_number(semitone, t[i++] - '0');
    if (note < 1 || note > xm::kMaxNote) bad_song("note out of range in \"" + text + "\"");
    tok.kind = 'n';
    tok.note = static_cast<uint8_t>(note);
  }
  if (i >= t.size() || t[i] != ':') bad_song("missing length in \"" + text + "\"");
  ++i;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])) && tok.length < 1000)
    tok.length = tok.length * 10 + (t[i++] - '0');
  if (tok.length < 1) bad_song("bad length in \"" + text + "\"");
  for (; i < t.size(); ++i) {
    if (t[i] == '~')
      tok.vibrato = true;
    else if (t[i] == '>')
      tok.fade = true;
    else
      bad_song("unknown mark in \"" + text + "\"");
  }
  if (tok.slide && tok.kind != 'n') bad_song("slide to a non-note in \"" + text + "\"");
  return tok;
}

// The effects that follow a note's attack: vibrato from its third row,
// and in the second half a fade (with the vibrato going on, if any).
void write_held_effects(xm::Pattern &p, int channel, int row, const Token &tok) {
  const int end = row + tok.length;
  const int half = row + tok.length / 2;
  for (int r = row + 1; r < end; ++r) {
    const bool fading = tok.fade && r >= half;
    const bool vibrating = tok.vibrato && r >= row + 2;
    if (fading && vibrating)
      put_effect(p, r, channel, 0x6, kFadeParam);
    else if (fading)
      put_effect(p, r, channel, xm::kVolumeSlide, kFadeParam);
    else if (vibrating)
      put_effect(p, r, channel, xm::kVibrato, kVibratoParam);
    else if (tok.slide && r == row + 1)
      put_effect(p, r, channel, xm::kTonePorta, 0);
  }
}

void write_token(xm::Pattern &p, int channel, int row, uint8_t instrument, int volume,
                 const Token &tok) {
  if (row + tok.length > p.rows) bad_song("phrase runs past the pattern's end");
  if (tok.kind == '-') cell(p, row, channel).note = xm::kKeyOff;
  if (tok.kind != 'n') return;
  if (tok.slide) {
    // No instrument number: the sounding note glides instead of restarting.
    xm::Cell &c = cell(p, row, channel);
    c.note = tok.note;
    c.volume = xm::set_volume(volume);
    put_effect(p, row, channel, xm::kTonePorta, kSlideParam);
  } else {
    put_note(p, row, channel, tok.note, instrument, volume);
  }
  write_held_effects(p, channel, row, tok);
}

// ---- grids: one character a row ----

int grid_volume(char c) { return (c - '0') * 7; } // '1'..'9' -> 7..63

bool is_level(char c) { return c >= '1' && c <= '9'; }

// A drum voice: a digit strikes at that level, anything else rests.
void drum_grid(xm::Pattern &p, int channel, uint8_t instrument, int row, std::string_view grid) {
  for (char c : grid) {
    if (is_level(c)) put_note(p, row, channel, kDrumNote, instrument, grid_volume(c));
    ++row;
  }
}

// The grids below start at row 0 and run as long as their text.

// The bass line, the chord of each bar giving the root: "r" root, "o" the
// octave above, "f" the fifth; upper case is accented; "-" releases.
void bass_grid(xm::Pattern &p, const Harmony &h, std::string_view grid) {
  for (size_t i = 0; i < grid.size(); ++i) {
    const int row = static_cast<int>(i);
    const char c = grid[i];
    const uint8_t root = bass_note(chord_at(h, row));
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const int volume = std::isupper(static_cast<unsigned char>(c)) ? 46 : 36;
    if (lower == 'r')
      put_note(p, row, kBassCh, root, kBass, volume);
    else if (lower == 'o')
      put_note(p, row, kBassCh, static_cast<uint8_t>(root + 12), kBass, volume);
    else if (lower == 'f')
      put_note(p, row, kBassCh, static_cast<uint8_t>(root + 7), kBass, volume);
    else if (c == '-')
      cell(p, row, kBassCh).note = xm::kKeyOff;
  }
}

// The chip voice arpeggiates the bar's chord on every row it sounds: a digit
// strikes the chord at that level, "-" releases, anything else holds.
void chip_grid(xm::Pattern &p, const Harmony &h, std::string_view grid) {
  bool sounding = false;
  for (size_t i = 0; i < grid.size(); ++i) {
    const int row = static_cast<int>(i);
    const Chord chord = chord_at(h, row);
    const char c = grid[i];
    if (c == '-') {
      cell(p, row, kChipCh).note = xm::kKeyOff;
      sounding = false;
      continue;
    }
    if (is_level(c)) {
      put_note(p, row, kChipCh, static_cast<uint8_t>(pad_note(chord) + 12), kChip, grid_volume(c));
      sounding = true;
    }
    if (sounding) put_effect(p, row, kChipCh, xm::kArpeggio, chord.minor ? 0x37 : 0x47);
  }
}

// One pad chord a bar, for the first `bars` bars.
void pad_bars(xm::Pattern &p, const Harmony &h, int bars, int volume) {
  for (int bar = 0; bar < bars; ++bar) {
    const Chord c = h[static_cast<size_t>(bar)];
    put_note(p, bar * kRowsPerBar, kPadCh, pad_note(c), c.minor ? kPadMinor : kPadMajor, volume);
  }
}

// Repeats a one-bar grid over `bars` bars.
std::string bars_of(std::string_view bar, int bars) {
  std::string out;
  for (int i = 0; i < bars; ++i)
    out += bar;
  return out;
}

// ---- the melodies (the bell plays them an octave up in the breakdown) ----

constexpr std::string_view kVerseTheme = "A4:4 D5:2 E5:2 F5:6 E5:2 | D5:4 C5:2 D5:2 F5:8~ | "
                                         "C5:4 A4:2 C5:2 F5:4 E5:2 F5:2 | G5:6 E5:2 C5:4 -:4";
constexpr std::string_view kVerseAnswer = "A4:4 D5:2 E5:2 F5:4 A5:4 | Bb5:6 A5:2 F5:4 D5:4 | "
                                          "C5:4 F5:4 A5:4 G5:2 F5:2 | E5:10~ C5:2 D5:2 E5:2";
constexpr std::string_view kChorusTheme = "F5:2 A5:2 D6:8~ C6:2 A5:2 | Bb5:6 C6:2 D6:4 F6:4 | "
                                          "F6:4 E6:2 C6:2 A5:8~ | G5:8~ E5:2 G5:2 ^C6:4";
constexpr std::string_view kChorusAnswer = "D6:6 C6:2 A5:4 F5:2 A5:2 | Bb5:4 ^D6:4 F6:6 D6:2 | "
                                           "C6:6 A5:2 F5:4 A5:4 | G5:4 E5:4 ^D5:8>";
constexpr std::string_view kBellTheme = "A5:4 D6:2 E6:2 F6:6 E6:2 | D6:4 C6:2 D6:2 F6:8 | "
                                        "C6:4 A5:2 C6:2 F6:4 E6:2 F6:2 | G6:6 E6:2 C6:4 .:4";
constexpr std::string_view kBellAnswer = "A5:4 D6:2 E6:2 F6:4 A6:4 | Bb6:6 A6:2 F6:4 D6:4 | "
                                         "C6:4 F6:4 A6:4 G6:2 F6:2 | E6:10 C6:2 D6:2 E6:2";
// Chord tones that ring over the groove.
constexpr std::string_view kBellMotif =
    "D6:6 A5:4 F6:6 | D6:6 Bb5:4 F6:6 | C6:6 A5:4 F6:6 | C6:6 G5:4 E6:6";

// ---- the drum kits of each section ----

constexpr std::string_view kKickGroove = "9.......9.......";
constexpr std::string_view kKickGrooveTurn = "9.......9.7.....";
constexpr std::string_view kSnareBackbeat = "....8.......8...";
constexpr std::string_view kHatEighths = "6.3.6.3.6.3.6.3.";

void groove_drums(xm::Pattern &p) {
  for (int bar = 0; bar < 4; ++bar) {
    const int row = bar * kRowsPerBar;
    drum_grid(p, kKickCh, kKick, row, bar == 3 ? kKickGrooveTurn : kKickGroove);
    drum_grid(p, kSnareCh, kSnare, row, kSnareBackbeat);
    drum_grid(p, kHatCh, kHat, row, kHatEighths);
  }
}

void chorus_drums(xm::Pattern &p) {
  for (int bar = 0; bar < 4; ++bar) {
    const int row = bar * kRowsPerBar;
    drum_grid(p, kKickCh, kKick, row, bar % 2 ? "9.....7.9......." : "9.......9.7.....");
    drum_grid(p, kSnareCh, kSnare, row, "....9.......9..4");
    drum_grid(p, kHatCh, kHat, row, "7364736473647364");
  }
}

// ---- the patterns ----

xm::Pattern empty_pattern() { return xm::Pattern(kRows, kChannels); }

// Pad and chip alone, the pad swelling in; the bell and hats join.
xm::Pattern intro() {
  xm::Pattern p = empty_pattern();
  pad_bars(p, kProgression, 4, 48);
  xm::Cell &first = cell(p, 0, kPadCh);
  first.volume = xm::set_volume(8);
  for (int row = 2; row <= 10; row += 2)
    cell(p, row, kPadCh).volume = xm::kVolSlideUp | 1;
  chip_grid(p, kProgression, bars_of(".", 32) + "3...3...3...3...3...3...3...4...");
  write_phrase(p, kBellCh, 0, kBell, 32, ".:8 A5:8 | D6:8 F6:8 | C6:8 A5:8 | G5:8 E6:8");
  drum_grid(p, kHatCh, kHat, 48, "2.2.3.3.4.4.5.5.");
  return p;
}

// The loop starts here: the band without the lead.
xm::Pattern groove() {
  xm::Pattern p = empty_pattern();
  groove_drums(p);
  bass_grid(p, kProgression, bars_of("R..r..R.o.r.R.o.", 4));
  pad_bars(p, kProgression, 4, 48);
  chip_grid(p, kProgression, bars_of("5..3..5..3..5.3.", 4));
  write_phrase(p, kBellCh, 0, kBell, 34, kBellMotif);
  cell(p, 0, kLeadCh).note = xm::kKeyOff;
  return p;
}

xm::Pattern verse(bool answer) {
  xm::Pattern p = empty_pattern();
  groove_drums(p);
  bass_grid(p, kProgression, bars_of("R..r..R.o.r.R.o.", 4));
  pad_bars(p, kProgression, 4, 46);
  chip_grid(p, kProgression, bars_of("4..3..4..3..4.3.", 4));
  write_phrase(p, kLeadCh, 0, kLead, 50, answer ? kVerseAnswer : kVerseTheme);
  write_phrase(p, kBellCh, 0, kBell, 24,
               answer ? ".:8 F6:8 | .:8 D6:8 | .:8 C6:8 | .:16"
                      : "A5:16 | F5:16 | C6:16 | .:12 E6:2 G6:2");
  return p;
}

xm::Pattern chorus(bool answer) {
  xm::Pattern p = empty_pattern();
  chorus_drums(p);
  bass_grid(p, kProgression, bars_of("R.r.o.r.R.r.o.r.", 4));
  pad_bars(p, kProgression, 4, 54);
  chip_grid(p, kProgression, bars_of("6.4.6.4.6.4.6.4.", 4));
  write_phrase(p, kLeadCh, 0, kLead, 56, answer ? kChorusAnswer : kChorusTheme);
  write_phrase(p, kBellCh, 0, kBell, 30, "F6:8 A6:8 | F6:8 D6:8 | A6:8 F6:8 | G6:8 E6:8");
  return p;
}

// Drums out, the bell takes the tune; the build brings the kick back under
// a snare roll.
xm::Pattern breakdown(bool build) {
  xm::Pattern p = empty_pattern();
  for (int bar = 0; bar < 4; ++bar) {
    const int row = bar * kRowsPerBar;
    const bool drums_back = build && bar >= 2;
    drum_grid(p, kHatCh, kHat, row, drums_back ? "4.4.4.4.4.4.4.4." : "..3...3...3...3.");
    if (drums_back) drum_grid(p, kKickCh, kKick, row, "9...9...9...9...");
  }
  if (build) drum_grid(p, kSnareCh, kSnare, 48, "2.3.3.4.5.5.6789");
  bass_grid(p, kProgression,
            build ? "R.............-.R.............-.R...r...R...r...R...r...R...r..."
                  : bars_of("R.............-.", 4));
  pad_bars(p, kProgression, 4, 50);
  chip_grid(p, kProgression, bars_of("4.......3.......", 4));
  cell(p, 0, kLeadCh).note = xm::kKeyOff;
  write_phrase(p, kBellCh, 0, kBell, 46, build ? kBellAnswer : kBellTheme);
  return p;
}

// Two bars (Bb, C) that break into the chorus: the pattern ends at row 31.
xm::Pattern fill() {
  xm::Pattern p = empty_pattern();
  drum_grid(p, kKickCh, kKick, 0, "9.......9.......9.......9.......");
  drum_grid(p, kSnareCh, kSnare, 0, "....8.......8.6.5.5.6.6.77778899");
  drum_grid(p, kHatCh, kHat, 0, "6.3.6.3.6.3.6.3.6.3.6.3.........");
  bass_grid(p, kFillHarmony, "R.r.o.r.R.r.o.r.R.r.o.r.R.r.-...");
  chip_grid(p, kFillHarmony, "5.3.5.3.5.3.5.3.5.3.5.3.5.3.-...");
  pad_bars(p, kFillHarmony, 2, 50);
  write_phrase(p, kLeadCh, 0, kLead, 52,
               "D5:2 F5:2 Bb5:4 A5:2 F5:2 D5:4 | C5:2 E5:2 G5:2 C6:6~ -:4");
  put_effect(p, 31, kKickCh, xm::kPatternBreak, 0x00);
  return p;
}

// A calm half-time close that hands back to the groove at the restart.
xm::Pattern turnaround() {
  xm::Pattern p = empty_pattern();
  for (int bar = 0; bar < 4; ++bar) {
    const int row = bar * kRowsPerBar;
    drum_grid(p, kKickCh, kKick, row, bar == 3 ? "9.......9.9....." : "9...............");
    drum_grid(p, kSnareCh, kSnare, row, "........8.......");
    drum_grid(p, kHatCh, kHat, row, bar == 3 ? "5.3.5.3.5.3.5656" : "5.3.5.3.5.3.5.3.");
  }
  bass_grid(p, kProgression, bars_of("R.....r.....r...", 4));
  pad_bars(p, kProgression, 4, 48);
  chip_grid(p, kProgression, bars_of("4.......3.......", 4));
  write_phrase(p, kLeadCh, 0, kLead, 46,
               "F5:4 E5:2 D5:2 A4:8~ | Bb4:4 A4:2 F4:2 D5:8~> | C5:4 A4:4 F4:8~ | "
               "E4:4 G4:4 C5:4 -:4");
  write_phrase(p, kBellCh, 0, kBell, 26, "A6:8 .:8 | F6:8 .:8 | C6:8 .:8 | E6:8 .:8");
  return p;
}

} // namespace

int write_phrase(xm::Pattern &pattern, int channel, int row, uint8_t instrument, int volume,
                 std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == ' ') {
      ++pos;
      continue;
    }
    size_t end = text.find(' ', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(pos, end - pos);
    pos = end;
    if (word == "|") {
      if (row % kRowsPerBar != 0)
        bad_song("bar line at row " + std::to_string(row) + " of \"" + std::string(text) + "\"");
      continue;
    }
    const Token tok = parse_token(word);
    write_token(pattern, channel, row, instrument, volume, tok);
    row += tok.length;
  }
  return row;
}

Song make_song() {
  Song song;
  song.patterns = {intro(),      groove(),         verse(false),    verse(true), chorus(false),
                   chorus(true), breakdown(false), breakdown(true), fill(),      turnaround()};
  enum : uint8_t {
    kIntro,
    kGroove,
    kVerse,
    kVerseAnswer,
    kChorus,
    kChorusAnswer,
    kBreakdown,
    kBuild,
    kFill,
    kTurnaround
  };
  song.orders = {kIntro, kGroove, kVerse,       kVerseAnswer, kChorus, kChorusAnswer, kBreakdown,
                 kBuild, kVerse,  kVerseAnswer, kFill,        kChorus, kChorusAnswer, kTurnaround};
  song.restart_position = 1;
  return song;
}

} // namespace tune
