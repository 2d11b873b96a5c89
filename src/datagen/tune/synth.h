// The tune's sound sources: drums from swept sines and filtered noise, tonal
// instruments by additive synthesis of band-limited harmonics. Every sound is
// a Wave of floating-point frames about -1..1; the instruments scale it to
// 8 or 16 bits. Sustaining sounds end in a loop that holds a whole number of
// cycles of every partial, so the loop joins without a click.
#pragma once

#include <cstdint>
#include <vector>

namespace tune {

// Drums are made at this rate and play at it on C-4.
inline constexpr double kDrumRate = 44100.0;

struct Wave {
  std::vector<double> frames;
  uint32_t loop_start = 0;
  uint32_t loop_length = 0; // 0: plays once
};

// A seeded xorshift generator: the same noise on every run.
class Noise {
public:
  explicit Noise(uint32_t seed) : state_(seed ? seed : 1) {}
  // Uniform in -1..1.
  double next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<double>(state_) / 2147483648.0 - 1.0;
  }

private:
  uint32_t state_;
};

// Relative note and finetune that make a sample play at the right pitch.
struct Tuning {
  int8_t relative_note = 0;
  int8_t finetune = 0; // 1/128 semitone
};

// For a tonal sample whose fundamental repeats every `frames_per_cycle`
// frames: C-4 sounds at 261.63 Hz (A-4 at 440 Hz).
Tuning tuning_for_cycle(double frames_per_cycle);
// For a sample made at `rate` frames a second: C-4 plays it at that rate.
Tuning tuning_for_rate(double rate);

// Frames per fundamental cycle of the tonal waves below.
inline constexpr int kBassCycle = 256;
inline constexpr int kPadCycle = 128;
inline constexpr int kLeadCycle = 64;
inline constexpr int kBellCycle = 32;
inline constexpr int kChipCycle = 32;

Wave kick_drum();
Wave snare_drum(Noise &noise);
Wave closed_hihat(Noise &noise);

// A plucked, filtered saw: bright attack closing to a warm loop.
Wave bass_pluck();
// A slowly beating triad of detuned saws, in just intonation (4:5:6 major,
// 10:12:15 minor) so the whole chord is periodic within its loop.
Wave pad_chord(bool minor);
// A soft pulse with slow pulse-width modulation.
Wave lead_pulse();
// A struck metal bar: inharmonic partials that die away, no loop.
Wave glocken_bell();
// A one-cycle 25% pulse for the chip arpeggio voice, 8-bit values.
Wave chip_pulse();

} // namespace tune
