#include "datagen/tune/synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tune {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kMiddleC = 261.6255653005986; // C-4 with A-4 at 440 Hz
constexpr double kC4Rate = 8363.0;             // XM plays C-4 at 8363 Hz

// A state-variable filter in trapezoidal form: stable at any cutoff below
// half the rate, with low-, band- and high-pass outputs at once.
class Svf {
public:
  Svf(double cutoff, double rate, double q) {
    const double g = std::tan(std::numbers::pi * cutoff / rate);
    k_ = 1.0 / q;
    a1_ = 1.0 / (1.0 + g * (g + k_));
    a2_ = g * a1_;
    a3_ = g * a2_;
  }
  void run(double in) {
    const double v3 = in - ic2_;
    const double v1 = a1_ * ic1_ + a2_ * v3;
    const double v2 = ic2_ + a2_ * ic1_ + a3_ * v3;
    ic1_ = 2.0 * v1 - ic1_;
    ic2_ = 2.0 * v2 - ic2_;
    low = v2;
    band = v1;
    high = in - k_ * v1 - v2;
  }
  double low = 0, band = 0, high = 0;

private:
  double k_, a1_, a2_, a3_;
  double ic1_ = 0, ic2_ = 0;
};

// A sine table of one period of `size` frames, so that partials with a
// whole number of cycles per period repeat exactly.
std::vector<double> sine_table(int size) {
  std::vector<double> table(static_cast<size_t>(size));
  for (int i = 0; i < size; ++i)
    table[static_cast<size_t>(i)] = std::sin(kTwoPi * i / size);
  return table;
}

// Scales the wave so its largest magnitude is 1.
void normalize(std::vector<double> &frames) {
  double peak = 0;
  for (double v : frames)
    peak = std::max(peak, std::abs(v));
  if (peak > 0)
    for (double &v : frames)
      v /= peak;
}

// A raised-cosine fade over the last `count` frames, so one-shot sounds end
// at silence.
void fade_out_tail(std::vector<double> &frames, size_t count) {
  count = std::min(count, frames.size());
  const size_t first = frames.size() - count;
  for (size_t i = 0; i < count; ++i)
    frames[first + i] *= 0.5 + 0.5 * std::cos(std::numbers::pi * (i + 1) / count);
}

size_t seconds(double s) { return static_cast<size_t>(s * kDrumRate); }

Tuning tuning_for_semitones(double semitones) {
  const long total = std::lrint(semitones * 128.0);
  const long relative = static_cast<long>(std::floor((total + 64) / 128.0));
  return {static_cast<int8_t>(relative), static_cast<int8_t>(total - relative * 128)};
}

// Lowpass weight of harmonic k for a cutoff at harmonic kc: a steep,
// resonance-free roll-off.
double rolloff(double k, double kc, int order) { return 1.0 / (1.0 + std::pow(k / kc, order)); }

} // namespace

Tuning tuning_for_cycle(double frames_per_cycle) {
  return tuning_for_semitones(12.0 * std::log2(kMiddleC * frames_per_cycle / kC4Rate));
}

Tuning tuning_for_rate(double rate) {
  return tuning_for_semitones(12.0 * std::log2(rate / kC4Rate));
}

// A sine swept down from a click to a low thump, softly saturated.
Wave kick_drum() {
  Wave w;
  w.frames.resize(seconds(0.40));
  Noise click_noise(0x6b1c4u);
  Svf click_filter(3000.0, kDrumRate, 0.7);
  double phase = 0;
  for (size_t i = 0; i < w.frames.size(); ++i) {
    const double t = static_cast<double>(i) / kDrumRate;
    const double freq = 46.0 + 95.0 * std::exp(-t / 0.045) + 260.0 * std::exp(-t / 0.006);
    phase += kTwoPi * freq / kDrumRate;
    const double body = std::sin(phase) * std::exp(-t / 0.22);
    click_filter.run(click_noise.next());
    const double click = 0.35 * click_filter.low * std::exp(-t / 0.003);
    w.frames[i] = std::tanh(1.8 * (body + click));
  }
  fade_out_tail(w.frames, seconds(0.02));
  normalize(w.frames);
  return w;
}

// A short drum tone under a burst of band-passed noise.
Wave snare_drum(Noise &noise) {
  Wave w;
  w.frames.resize(seconds(0.30));
  Svf body_filter(3500.0, kDrumRate, 0.9);
  Svf air_filter(6000.0, kDrumRate, 0.7);
  for (size_t i = 0; i < w.frames.size(); ++i) {
    const double t = static_cast<double>(i) / kDrumRate;
    const double tone = (0.7 * std::sin(kTwoPi * 185.0 * t) + 0.35 * std::sin(kTwoPi * 330.0 * t)) *
                        std::exp(-t / 0.05);
    const double n = noise.next();
    body_filter.run(n);
    air_filter.run(n);
    const double rattle = (0.9 * body_filter.band + 0.35 * air_filter.high) * std::exp(-t / 0.085);
    w.frames[i] = std::tanh(1.4 * (0.8 * tone + 1.2 * rattle));
  }
  fade_out_tail(w.frames, seconds(0.04));
  normalize(w.frames);
  return w;
}

// High-passed noise with a metallic edge from six square waves at
// inharmonic ratios, closed off within a few tens of milliseconds.
Wave closed_hihat(Noise &noise) {
  static constexpr double kMetal[6] = {2 * 205.3, 2 * 304.4, 2 * 369.6,
                                       2 * 522.7, 2 * 540.0, 2 * 800.0};
  Wave w;
  w.frames.resize(seconds(0.10));
  Svf noise_filter(7500.0, kDrumRate, 0.7);
  Svf metal_filter(9000.0, kDrumRate, 1.2);
  for (size_t i = 0; i < w.frames.size(); ++i) {
    const double t = static_cast<double>(i) / kDrumRate;
    double metal = 0;
    for (double f : kMetal)
      metal += std::sin(kTwoPi * f * t) >= 0 ? 1.0 : -1.0;
    noise_filter.run(noise.next());
    metal_filter.run(metal / 6.0);
    const double attack = std::min(1.0, t / 0.0004);
    w.frames[i] = (noise_filter.high + 0.5 * metal_filter.band) * attack * std::exp(-t / 0.021);
  }
  fade_out_tail(w.frames, seconds(0.015));
  normalize(w.frames);
  return w;
}

Wave bass_pluck() {
  constexpr int kAttackCycles = 20; // the filter closes over these
  constexpr int kLoopCycles = 8;
  constexpr int kHarmonics = 48;
  const std::vector<double> sine = sine_table(kBassCycle);
  Wave w;
  w.frames.resize((kAttackCycles + 4 + kLoopCycles) * kBassCycle);
  for (size_t i = 0; i < w.frames.size(); ++i) {
    const double cycle = static_cast<double>(i) / kBassCycle;
    const double closing = std::max(0.0, 1.0 - cycle / kAttackCycles);
    const double cutoff = 2.2 + 10.0 * closing * closing;
    double x = 0.5 * sine[i % kBassCycle]; // a firm fundamental under the saw
    for (int k = 1; k <= kHarmonics; ++k) {
      const double saw = (k % 2 ? 1.0 : 0.6) / k; // saw with a hollow, square tinge
      x += saw * rolloff(k, cutoff, 4) * sine[(k * i) % kBassCycle];
    }
    w.frames[i] = x;
  }
  w.loop_start = (kAttackCycles + 4) * kBassCycle;
  w.loop_length = kLoopCycles * kBassCycle;
  normalize(w.frames);
  return w;
}

Wave pad_chord(bool minor) {
  constexpr int kRootCycles = 160; // root cycles per loop: 128 frames each
  constexpr int kLoop = kRootCycles * kPadCycle;
  constexpr int kHarmonics = 12;
  // Cycles per loop of the three chord notes, in just intonation.
  const int notes[3] = {kRootCycles, minor ? 192 : 200, 240};
  const std::vector<double> sine = sine_table(kLoop);
  Wave w;
  w.frames.assign(kLoop, 0.0);
  for (int note = 0; note < 3; ++note) {
    // Three copies a cycle apart beat slowly against each other.
    for (int detune = -1; detune <= 1; ++detune) {
      const int64_t cycles = notes[note] + detune;
      const int64_t offset = (note * 3 + detune + 1) * (kLoop / 9); // spread the starting phases
      for (int k = 1; k <= kHarmonics; ++k) {
        const double amp = rolloff(k, 3.5, 2) / k;
        for (int64_t i = 0; i < kLoop; ++i)
          w.frames[static_cast<size_t>(i)] += amp * sine[(cycles * k * i + offset) % kLoop];
      }
    }
  }
  w.loop_start = 0;
  w.loop_length = kLoop;
  normalize(w.frames);
  return w;
}

Wave lead_pulse() {
  constexpr int kLoopCycles = 256;
  constexpr int kLoop = kLoopCycles * kLeadCycle;
  constexpr int kHarmonics = 14;
  const std::vector<double> sine = sine_table(kLeadCycle);
  Wave w;
  w.frames.resize(kLoop);
  for (int i = 0; i < kLoop; ++i) {
    // The pulse width swings once per loop between 30% and 70%.
    const double width = 0.5 + 0.2 * std::sin(kTwoPi * i / kLoop);
    double x = 0;
    for (int k = 1; k <= kHarmonics; ++k) {
      const double pulse = 2.0 / (k * std::numbers::pi) * std::sin(std::numbers::pi * k * width);
      const double cosine = sine[(k * i + kLeadCycle / 4) % kLeadCycle];
      const double saw = 1.0 / k * sine[(k * i) % kLeadCycle];
      x += rolloff(k, 9.0, 2) * (0.75 * pulse * cosine + 0.25 * saw);
    }
    w.frames[static_cast<size_t>(i)] = x;
  }
  w.loop_start = 0;
  w.loop_length = kLoop;
  normalize(w.frames);
  return w;
}

Wave glocken_bell() {
  struct Partial {
    double ratio, amplitude, decay_cycles;
  };
  // The modes of a free metal bar: the upper ones ring briefly.
  static constexpr Partial kPartials[] = {
      {1.0, 1.0, 520}, {2.76, 0.42, 200}, {5.40, 0.22, 90}, {8.93, 0.10, 40}};
  constexpr int kCycles = 1400;
  Wave w;
  w.frames.resize(kCycles * kBellCycle);
  for (size_t i = 0; i < w.frames.size(); ++i) {
    const double cycle = static_cast<double>(i) / kBellCycle;
    double x = 0;
    for (const Partial &p : kPartials)
      x += p.amplitude * std::exp(-cycle / p.decay_cycles) * std::sin(kTwoPi * p.ratio * cycle);
    w.frames[i] = x * std::min(1.0, cycle / 2.0); // a strike of two cycles
  }
  fade_out_tail(w.frames, 300 * kBellCycle);
  normalize(w.frames);
  return w;
}

Wave chip_pulse() {
  // A quarter high, three quarters low, with no offset: +96 and -32 in 8 bits.
  Wave w;
  w.frames.assign(kChipCycle, -32.0 / 96.0);
  std::fill_n(w.frames.begin(), kChipCycle / 4, 1.0);
  w.loop_start = 0;
  w.loop_length = kChipCycle;
  return w;
}

} // namespace tune
