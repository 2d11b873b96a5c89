// Writer of FastTracker 2 extended modules (XM, version 1.04): the song
// header, patterns with packed notes, instruments with envelopes and their
// delta-coded 8- or 16-bit samples. It writes what it is given and checks that
// every field fits its place in the file; a module that does not fit ends
// through fatal_exit with a message that names the field.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace xm {

// Notes count from 1 (C-0) to 96 (B-7); 97 releases the key.
inline constexpr uint8_t kNoNote = 0;
inline constexpr uint8_t kKeyOff = 97;
inline constexpr int kMaxNote = 96;

// The note numbers of the pattern data: note_number(0, 4) is C-4, which plays
// a sample of relative note 0 and finetune 0 at 8363 Hz.
constexpr uint8_t note_number(int semitone, int octave) {
  return static_cast<uint8_t>(octave * 12 + semitone + 1);
}

// Effect numbers of the effect column.
enum Effect : uint8_t {
  kArpeggio = 0x0,
  kPortaUp = 0x1,
  kPortaDown = 0x2,
  kTonePorta = 0x3,
  kVibrato = 0x4,
  kVolumeSlide = 0xA,
  kPositionJump = 0xB,
  kSetVolume = 0xC,
  kPatternBreak = 0xD,
  kExtended = 0xE,
  kSetSpeed = 0xF,
};

// Volume column: 0x10 + v sets the volume v (0..64); the high nibbles 6..F
// select the column's own effects with the low nibble as parameter.
constexpr uint8_t set_volume(int v) { return static_cast<uint8_t>(0x10 + v); }
inline constexpr uint8_t kVolSlideDown = 0x60;
inline constexpr uint8_t kVolSlideUp = 0x70;
inline constexpr uint8_t kVolVibratoDepth = 0xB0;
inline constexpr uint8_t kVolPanning = 0xC0;

// One channel of one row. All zero is an empty cell.
struct Cell {
  uint8_t note = kNoNote;
  uint8_t instrument = 0; // 1-based; 0 keeps the channel's instrument
  uint8_t volume = 0;     // volume column byte, 0 for none
  uint8_t effect = 0;
  uint8_t param = 0;

  bool operator==(const Cell &) const = default;
};

struct Pattern {
  int rows = 64;
  std::vector<Cell> cells; // rows * channels, row after row

  Pattern() = default;
  Pattern(int row_count, int channels)
      : rows(row_count), cells(static_cast<size_t>(row_count * channels)) {}
  Cell &at(int row, int channel, int channels) {
    return cells.at(static_cast<size_t>(row * channels + channel));
  }
};

struct EnvelopePoint {
  uint16_t tick = 0;  // ticks from the note's start, rising from point to point
  uint16_t value = 0; // 0..64
};

// A volume or panning envelope: up to 12 points, with an optional sustain
// point (held until the key is released) and an optional loop.
struct Envelope {
  static constexpr int kMaxPoints = 12;
  static constexpr int kNone = -1;

  std::vector<EnvelopePoint> points;
  int sustain = kNone;    // point index
  int loop_start = kNone; // point index; the loop is on when both are set
  int loop_end = kNone;

  bool on() const { return !points.empty(); }
};

enum class LoopType : uint8_t { kNone = 0, kForward = 1, kPingPong = 2 };
enum class SampleDepth : uint8_t { k8Bit, k16Bit };

struct Sample {
  std::string name; // up to 22 characters
  SampleDepth depth = SampleDepth::k16Bit;
  std::vector<int16_t> frames; // -128..127 for 8-bit samples
  LoopType loop = LoopType::kNone;
  uint32_t loop_start = 0; // in frames
  uint32_t loop_length = 0;
  uint8_t volume = 64;      // 0..64
  int8_t finetune = 0;      // 1/128 semitone steps
  uint8_t panning = 128;    // 0 left .. 255 right
  int8_t relative_note = 0; // semitones added to the played note
};

struct Instrument {
  std::string name; // up to 22 characters
  std::vector<Sample> samples;
  std::array<uint8_t, kMaxNote> sample_of_note{}; // 0-based sample per note
  Envelope volume_envelope;
  Envelope panning_envelope;
  uint8_t vibrato_type = 0; // 0 sine, 1 square, 2 ramp down, 3 ramp up
  uint8_t vibrato_sweep = 0;
  uint8_t vibrato_depth = 0;
  uint8_t vibrato_rate = 0;
  uint16_t fadeout = 0; // volume lost per tick after the key is released
};

struct Module {
  std::string name;                 // up to 20 characters
  std::string tracker = "snowfall"; // up to 20 characters
  int channels = 8;                 // 1..32
  int restart_position = 0;         // order index the song goes on from after its end
  int speed = 6;                    // ticks per row, 1..31
  int bpm = 125;                    // 32..255
  bool linear_frequencies = true;
  std::vector<uint8_t> orders;         // 1..256 pattern numbers
  std::vector<Pattern> patterns;       // up to 256
  std::vector<Instrument> instruments; // up to 128
};

// Sizes of the fixed parts, as the file's own size fields give them.
inline constexpr uint32_t kHeaderSize = 276; // counted from offset 60
inline constexpr uint32_t kPatternHeaderSize = 9;
inline constexpr uint32_t kInstrumentHeaderSize = 263; // with samples
// An instrument without samples still carries the sample header size field,
// as FastTracker 2 writes it; some readers take those four bytes for granted.
inline constexpr uint32_t kEmptyInstrumentHeaderSize = 33;
inline constexpr uint32_t kSampleHeaderSize = 40;

// The whole file.
std::vector<uint8_t> write_module(const Module &module);

// The packed data of one pattern: per cell either the five bytes in full or a
// flag byte (bit 7 set; bits 0..4 say which of note, instrument, volume,
// effect and parameter follow) and the bytes it announces.
std::vector<uint8_t> pack_pattern(const Pattern &pattern, int channels);

// Sample frames as the file stores them: each value the difference to the one
// before, little-endian for 16-bit samples.
std::vector<uint8_t> delta_code(const Sample &sample);

} // namespace xm
