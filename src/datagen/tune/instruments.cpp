#include "datagen/tune/instruments.h"

#include <cmath>
#include <string>

#include "datagen/tune/synth.h"

namespace tune {
namespace {

using xm::Envelope;
using xm::EnvelopePoint;

struct Voice {
  std::string name;
  xm::SampleDepth depth = xm::SampleDepth::k16Bit;
  Tuning tuning;
  uint8_t volume = 64; // default note volume: the instrument's place in the mix
  uint8_t panning = 128;
};

// Frames scaled to the sample's depth: 16-bit waves peak just under full
// scale; 8-bit waves keep their own levels (the chip voice is drawn in
// 8-bit steps already).
std::vector<int16_t> quantize(const Wave &wave, xm::SampleDepth depth) {
  const double scale = depth == xm::SampleDepth::k16Bit ? 31000.0 : 96.0;
  std::vector<int16_t> out;
  out.reserve(wave.frames.size());
  for (double v : wave.frames)
    out.push_back(static_cast<int16_t>(std::lrint(v * scale)));
  return out;
}

xm::Instrument instrument(const Wave &wave, const Voice &voice) {
  xm::Sample s;
  s.name = voice.name;
  s.depth = voice.depth;
  s.frames = quantize(wave, voice.depth);
  if (wave.loop_length > 0) {
    s.loop = xm::LoopType::kForward;
    s.loop_start = wave.loop_start;
    s.loop_length = wave.loop_length;
  }
  s.volume = voice.volume;
  s.panning = voice.panning;
  s.relative_note = voice.tuning.relative_note;
  s.finetune = voice.tuning.finetune;

  xm::Instrument in;
  in.name = voice.name;
  in.samples.push_back(std::move(s));
  return in;
}

Envelope envelope(std::vector<EnvelopePoint> points, int sustain = Envelope::kNone) {
  Envelope e;
  e.points = std::move(points);
  e.sustain = sustain;
  return e;
}

} // namespace

std::vector<xm::Instrument> make_instruments() {
  Noise noise(0x5eed2025u);
  const Tuning drum = tuning_for_rate(kDrumRate);
  std::vector<xm::Instrument> list;

  list.push_back(instrument(kick_drum(), {"Kick drum", xm::SampleDepth::k16Bit, drum, 64, 128}));
  list.push_back(
      instrument(snare_drum(noise), {"Snare drum", xm::SampleDepth::k16Bit, drum, 52, 136}));
  list.push_back(
      instrument(closed_hihat(noise), {"Closed hi-hat", xm::SampleDepth::k16Bit, drum, 36, 168}));

  xm::Instrument bass = instrument(
      bass_pluck(), {"Frost bass", xm::SampleDepth::k16Bit, tuning_for_cycle(kBassCycle), 50, 128});
  bass.volume_envelope = envelope({{0, 64}, {6, 52}, {30, 44}}, 2);
  bass.fadeout = 0x800;
  list.push_back(std::move(bass));

  for (bool minor : {true, false}) {
    xm::Instrument pad = instrument(
        pad_chord(minor), {minor ? "Snow pad (minor)" : "Snow pad (major)", xm::SampleDepth::k16Bit,
                           tuning_for_cycle(kPadCycle), 34, 128});
    // Each chord change restarts the envelope: it starts part-way up so
    // the pad dips only a little at the bar line.
    pad.volume_envelope = envelope({{0, 20}, {10, 52}, {40, 64}}, 2);
    pad.fadeout = 0x280;
    list.push_back(std::move(pad));
  }

  xm::Instrument lead = instrument(lead_pulse(), {"Aurora lead", xm::SampleDepth::k16Bit,
                                                  tuning_for_cycle(kLeadCycle), 44, 120});
  lead.volume_envelope = envelope({{0, 0}, {2, 64}, {12, 52}}, 2);
  lead.fadeout = 0x700;
  // A gentle vibrato that fades in over each held note.
  lead.vibrato_type = 0;
  lead.vibrato_sweep = 48;
  lead.vibrato_depth = 2;
  lead.vibrato_rate = 12;
  list.push_back(std::move(lead));

  xm::Instrument bell = instrument(
      glocken_bell(), {"Ice bell", xm::SampleDepth::k16Bit, tuning_for_cycle(kBellCycle), 40, 180});
  bell.volume_envelope = envelope({{0, 64}, {8, 52}, {40, 30}, {120, 10}, {200, 0}});
  bell.fadeout = 0x400;
  list.push_back(std::move(bell));

  xm::Instrument chip = instrument(chip_pulse(), {"Chip arpeggio", xm::SampleDepth::k8Bit,
                                                  tuning_for_cycle(kChipCycle), 26, 72});
  chip.volume_envelope = envelope({{0, 64}, {4, 44}, {16, 30}}, 2);
  chip.fadeout = 0xA00;
  list.push_back(std::move(chip));

  return list;
}

} // namespace tune
