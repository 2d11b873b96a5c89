/*
 * Parses an XM file into plain structs so tests can compare each stored field with what was
 * written. Cursor walks a span with little-endian reads and throws XmReadError on any read or seek
 * past the end. read_xm takes the song header, then each pattern, whose packed cells go through
 * unpack_cells, then each instrument through read_instrument, which reads all its sample headers
 * before any sample data and undoes the delta coding.
 */
#include "xm_reader.h"

namespace {

class Cursor {
public:
  explicit Cursor(std::span<const uint8_t> data) : data_(data) {}
  size_t offset() const { return pos_; }
  size_t left() const { return data_.size() - pos_; }
  void seek(size_t to) {
    if (to > data_.size()) throw XmReadError("seek past the end to " + std::to_string(to));
    pos_ = to;
  }
  std::span<const uint8_t> take(size_t n) {
    if (n > left()) throw XmReadError("file ends at " + std::to_string(data_.size()));
    auto out = data_.subspan(pos_, n);
    pos_ += n;
    return out;
  }
  uint8_t u8() { return take(1)[0]; }
  uint16_t u16() {
    auto b = take(2);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
  }
  uint32_t u32() {
    auto b = take(4);
    // b[3] is widened before its shift, since a promoted int shifted left by 24 exceeds the int
    // range for bytes of 128 and up.
    return static_cast<uint32_t>(b[0] | b[1] << 8 | b[2] << 16) | static_cast<uint32_t>(b[3]) << 24;
  }
  std::string text(size_t n) {
    auto b = take(n);
    std::string s(b.begin(), b.end());
    // Strips trailing NULs; an all-zero field makes find_last_not_of return npos, and npos + 1
    // wraps to 0, so the string is emptied.
    s.erase(s.find_last_not_of('\0') + 1);
    return s;
  }

private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

XmEnvelopeFields read_points(Cursor &in) {
  XmEnvelopeFields e;
  // All twelve point slots are stored whatever the envelope uses; the count read later says how
  // many are used.
  for (auto &p : e.points) {
    p.tick = in.u16();
    p.value = in.u16();
  }
  return e;
}

std::vector<int16_t> undo_delta(std::span<const uint8_t> bytes, bool sixteen) {
  std::vector<int16_t> out;
  if (sixteen) {
    uint16_t acc = 0;
    // Each byte pair is a little-endian delta added to the running value with 16-bit wraparound;
    // an odd last byte is dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      acc = static_cast<uint16_t>(acc + (bytes[i] | bytes[i + 1] << 8));
      out.push_back(static_cast<int16_t>(acc));
    }
  } else {
    uint8_t acc = 0;
    for (uint8_t b : bytes) {
      // Wraps mod 256: deltas 0x0A then 0xFB give 10, then 5.
      acc = static_cast<uint8_t>(acc + b);
      out.push_back(static_cast<int8_t>(acc));
    }
  }
  return out;
}

XmInstrumentHeader read_instrument(Cursor &in) {
  XmInstrumentHeader h;
  const size_t start = in.offset();
  h.header_size = in.u32();
  h.name = in.text(22);
  h.type = in.u8();
  h.sample_count = in.u16();
  if (h.sample_count > 0) {
    h.sample_header_size = in.u32();
    for (auto &s : h.sample_of_note)
      s = in.u8();
    h.volume = read_points(in);
    h.panning = read_points(in);
    // Both counts follow both point tables, and the sustain and loop bytes follow both counts, so
    // these reads keep the file's order.
    h.volume.count = in.u8();
    h.panning.count = in.u8();
    for (XmEnvelopeFields *e : {&h.volume, &h.panning}) {
      e->sustain = in.u8();
      e->loop_start = in.u8();
      e->loop_end = in.u8();
    }
    h.volume.flags = in.u8();
    h.panning.flags = in.u8();
    h.vibrato_type = in.u8();
    h.vibrato_sweep = in.u8();
    h.vibrato_depth = in.u8();
    h.vibrato_rate = in.u8();
    h.fadeout = in.u16();
  }
  // The header size counts from the header's own start, so any bytes past the fields read here are
  // skipped.
  in.seek(start + h.header_size);
  for (int i = 0; i < h.sample_count; ++i) {
    const size_t sample_start = in.offset();
    XmSampleHeader s;
    s.length_bytes = in.u32();
    s.loop_start_bytes = in.u32();
    s.loop_length_bytes = in.u32();
    s.volume = in.u8();
    s.finetune = static_cast<int8_t>(in.u8());
    s.type = in.u8();
    s.panning = in.u8();
    s.relative_note = static_cast<int8_t>(in.u8());
    s.reserved = in.u8();
    s.name = in.text(22);
    // Skips to the next sample header by the stored sample header size.
    in.seek(sample_start + h.sample_header_size);
    h.samples.push_back(std::move(s));
  }
  for (XmSampleHeader &s : h.samples)
    s.frames = undo_delta(in.take(s.length_bytes), s.type & 0x10);
  return h;
}

} // namespace

std::vector<xm::Cell> unpack_cells(std::span<const uint8_t> packed, size_t cell_count) {
  Cursor in(packed);
  std::vector<xm::Cell> cells(cell_count);
  for (xm::Cell &c : cells) {
    const uint8_t first = in.u8();
    uint8_t *fields[5] = {&c.note, &c.instrument, &c.volume, &c.effect, &c.param};
    // With the high bit set, bits 0 to 4 say which of note, instrument, volume, effect and param
    // follow; otherwise this byte is the note and all four others follow.
    if (first & 0x80) {
      for (int i = 0; i < 5; ++i)
        if (first & (1 << i)) *fields[i] = in.u8();
    } else {
      c.note = first;
      for (int i = 1; i < 5; ++i)
        *fields[i] = in.u8();
    }
  }
  // Leftover bytes mean the packed size and the cell count disagree.
  if (in.left() != 0) throw XmReadError("packed pattern data longer than its cells");
  return cells;
}

XmFile read_xm(std::span<const uint8_t> file) {
  Cursor in(file);
  XmFile f;
  auto id = in.take(17);
  f.id.assign(id.begin(), id.end());
  f.name = in.text(20);
  f.marker = in.u8();
  f.tracker = in.text(20);
  f.version = in.u16();
  f.header_size = in.u32();
  f.song_length = in.u16();
  f.restart_position = in.u16();
  f.channels = in.u16();
  f.pattern_count = in.u16();
  f.instrument_count = in.u16();
  f.flags = in.u16();
  f.speed = in.u16();
  f.bpm = in.u16();
  for (auto &o : f.orders)
    o = in.u8();
  // The header size counts from offset 60, where that field starts.
  in.seek(60 + f.header_size);

  for (int p = 0; p < f.pattern_count; ++p) {
    const size_t start = in.offset();
    XmPatternRead pat;
    pat.header_size = in.u32();
    pat.packing = in.u8();
    pat.rows = in.u16();
    pat.packed_size = in.u16();
    in.seek(start + pat.header_size);
    pat.cells = unpack_cells(in.take(pat.packed_size), size_t{pat.rows} * f.channels);
    f.patterns.push_back(std::move(pat));
  }
  for (int i = 0; i < f.instrument_count; ++i)
    f.instruments.push_back(read_instrument(in));
  f.bytes_left = in.left();
  return f;
}
