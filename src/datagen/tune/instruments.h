// The tune's nine instruments, built from the waves of synth.h.
#pragma once

#include <cstdint>
#include <vector>

#include "datagen/xm/xm_writer.h"

namespace tune {

// Instrument numbers as the patterns name them (1-based).
enum InstrumentNumber : uint8_t {
  kKick = 1,
  kSnare,
  kHat,
  kBass,
  kPadMinor,
  kPadMajor,
  kLead,
  kBell,
  kChip,
};
inline constexpr int kInstrumentCount = kChip;

std::vector<xm::Instrument> make_instruments();

} // namespace tune
