// A plain XM reader for the tests: it reads back every field of the header,
// the patterns, the instrument and sample headers and the sample data as the
// file holds them, so a test can compare them with what was written. Bounds
// are checked everywhere; a short or inconsistent file throws XmReadError.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "datagen/xm/xm_writer.h"

struct XmReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct XmSampleHeader {
  uint32_t length_bytes = 0;
  uint32_t loop_start_bytes = 0;
  uint32_t loop_length_bytes = 0;
  uint8_t volume = 0;
  int8_t finetune = 0;
  uint8_t type = 0;
  uint8_t panning = 0;
  int8_t relative_note = 0;
  uint8_t reserved = 0;
  std::string name;
  std::vector<int16_t> frames; // undone delta coding
};

struct XmEnvelopeFields {
  std::array<xm::EnvelopePoint, 12> points{};
  uint8_t count = 0;
  uint8_t sustain = 0;
  uint8_t loop_start = 0;
  uint8_t loop_end = 0;
  uint8_t flags = 0;
};

struct XmInstrumentHeader {
  uint32_t header_size = 0;
  std::string name;
  uint8_t type = 0;
  uint16_t sample_count = 0;
  uint32_t sample_header_size = 0;
  std::array<uint8_t, 96> sample_of_note{};
  XmEnvelopeFields volume, panning;
  uint8_t vibrato_type = 0, vibrato_sweep = 0, vibrato_depth = 0, vibrato_rate = 0;
  uint16_t fadeout = 0;
  std::vector<XmSampleHeader> samples;
};

struct XmPatternRead {
  uint32_t header_size = 0;
  uint8_t packing = 0;
  uint16_t rows = 0;
  uint16_t packed_size = 0;
  std::vector<xm::Cell> cells; // rows * channels
};

struct XmFile {
  std::string id;     // "Extended Module: "
  std::string name;   // trailing zero bytes removed
  uint8_t marker = 0; // 0x1A
  std::string tracker;
  uint16_t version = 0;
  uint32_t header_size = 0;
  uint16_t song_length = 0, restart_position = 0, channels = 0, pattern_count = 0,
           instrument_count = 0, flags = 0, speed = 0, bpm = 0;
  std::array<uint8_t, 256> orders{};
  std::vector<XmPatternRead> patterns;
  std::vector<XmInstrumentHeader> instruments;
  size_t bytes_left = 0; // after the last sample's data
};

XmFile read_xm(std::span<const uint8_t> file);

// Cells from packed pattern data.
std::vector<xm::Cell> unpack_cells(std::span<const uint8_t> packed, size_t cell_count);
