/*
 * Turns a Module into the bytes of an XM file. write_module first runs the check_ functions over
 * the song and every instrument, and the first field that does not fit ends the program through
 * reject. Only after that does it append the header, each pattern and each instrument, in that
 * order, through one Bytes appender. The writers depend on those checks having passed: text
 * padding needs a string no longer than its field, and each count is cast to its 16-bit field.
 * Each pattern is packed by pack_pattern, and each sample's frames are delta-coded by delta_code
 * before they are appended.
 */
#include "datagen/xm/xm_writer.h"

#include <string_view>

#include "core/fatal.h"

namespace xm {
namespace {

// The message is prefixed with "XM writer: " and ends with a newline, so every check failure reads
// the same way.
[[noreturn]] void reject(std::string_view what) {
  fatal_exit(std::string("XM writer: ") + std::string(what) + "\n");
}

void require(bool ok, std::string_view what) {
  if (!ok) reject(what);
}

// Little-endian output, the byte order of every XM field.
class Bytes {
public:
  explicit Bytes(std::vector<uint8_t> &out) : out_(out) {}
  void u8(unsigned v) { out_.push_back(static_cast<uint8_t>(v)); }
  // Low byte first, so 0x0104 goes out as 04 01.
  void u16(unsigned v) {
    u8(v & 0xFF);
    u8(v >> 8);
  }
  // The two 16-bit halves go out low half first, which keeps the whole 32-bit value little-endian.
  void u32(uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  // A fixed-width text field, padded with zero bytes.
  void text(const std::string &s, size_t width) {
    // The string must be no longer than width; check_text makes sure of that before any writing
    // starts. "Extended Module: " fills its 17 bytes exactly, so it gets no padding.
    out_.insert(out_.end(), s.begin(), s.end());
    out_.insert(out_.end(), width - s.size(), 0);
  }
  void zeros(size_t n) { out_.insert(out_.end(), n, 0); }
  void append(const std::vector<uint8_t> &data) {
    out_.insert(out_.end(), data.begin(), data.end());
  }

private:
  std::vector<uint8_t> &out_;
};

void check_text(const std::string &s, size_t width, std::string_view what) {
  require(s.size() <= width, std::string(what) + " longer than " + std::to_string(width) +
                                 " characters: \"" + s + "\"");
}

void check_cell(const Cell &c, size_t instrument_count) {
  // Instrument numbers are 1-based with 0 for none, so a number equal to the instrument count is
  // still valid.
  require(c.note <= kKeyOff, "note number above 97 in a pattern");
  require(c.instrument <= instrument_count, "pattern names an instrument that does not exist");
  require(c.effect <= 35, "effect number above 35 in a pattern");
}

void check_song(const Module &m) {
  check_text(m.name, 20, "module name");
  check_text(m.tracker, 20, "tracker name");
  require(m.channels >= 1 && m.channels <= 32, "channel count not within 1..32");
  require(!m.orders.empty() && m.orders.size() <= 256, "order count not within 1..256");
  // The restart position is an index into the order list, not a pattern number.
  require(m.restart_position >= 0 && static_cast<size_t>(m.restart_position) < m.orders.size(),
          "restart position past the last order");
  require(m.speed >= 1 && m.speed <= 31, "speed not within 1..31");
  require(m.bpm >= 32 && m.bpm <= 255, "BPM not within 32..255");
  require(!m.patterns.empty() && m.patterns.size() <= 256, "pattern count not within 1..256");
  require(m.instruments.size() <= 128, "more than 128 instruments");
  for (uint8_t order : m.orders)
    require(order < m.patterns.size(), "order names a pattern that does not exist");
  for (const Pattern &p : m.patterns) {
    require(p.rows >= 1 && p.rows <= 256, "pattern row count not within 1..256");
    // pack_pattern reads cell row * channels + ch, so the cell count must match exactly.
    require(p.cells.size() == static_cast<size_t>(p.rows * m.channels),
            "pattern cell count is not rows times channels");
    for (const Cell &c : p.cells)
      check_cell(c, m.instruments.size());
  }
}

void check_envelope(const Envelope &e) {
  const int n = static_cast<int>(e.points.size());
  require(n <= Envelope::kMaxPoints, "envelope with more than 12 points");
  for (int i = 0; i < n; ++i) {
    require(e.points[i].value <= 64, "envelope value above 64");
    if (i == 0)
      require(e.points[i].tick == 0, "envelope does not start at tick 0");
    else
      require(e.points[i].tick > e.points[i - 1].tick, "envelope ticks do not rise");
  }
  // The sustain point must be kNone or the index of an existing point.
  require(e.sustain == Envelope::kNone || (e.sustain >= 0 && e.sustain < n),
          "envelope sustain point out of range");
  // Either both loop ends are kNone, or both are valid indices with start <= end. A loop with only
  // one end set fails here.
  const bool no_loop = e.loop_start == Envelope::kNone && e.loop_end == Envelope::kNone;
  require(no_loop || (e.loop_start >= 0 && e.loop_start <= e.loop_end && e.loop_end < n),
          "envelope loop out of range");
}

void check_sample(const Sample &s) {
  check_text(s.name, 22, "sample name");
  require(s.volume <= 64, "sample volume above 64");
  const size_t bytes_per_frame = s.depth == SampleDepth::k16Bit ? 2 : 1;
  // The file stores the sample length in bytes in a 32-bit field, so frames times bytes per frame
  // must fit in 32 bits.
  require(s.frames.size() <= 0xFFFFFFFFu / bytes_per_frame, "sample too long");
  if (s.depth == SampleDepth::k8Bit)
    for (int16_t v : s.frames)
      require(v >= -128 && v <= 127, "8-bit sample value out of range");
  if (s.loop != LoopType::kNone) {
    require(s.loop_length > 0, "looping sample with an empty loop");
    // The loop end is tested by subtracting from the sample size rather than adding loop_start and
    // loop_length, so the test cannot overflow.
    require(s.loop_start <= s.frames.size() && s.loop_length <= s.frames.size() - s.loop_start,
            "sample loop ends past the sample");
  }
}

void check_instrument(const Instrument &in) {
  check_text(in.name, 22, "instrument name");
  require(in.samples.size() <= 16, "more than 16 samples in an instrument");
  for (uint8_t s : in.sample_of_note)
    require(in.samples.empty() || s < in.samples.size(), "note mapped to a missing sample");
  check_envelope(in.volume_envelope);
  check_envelope(in.panning_envelope);
  require(in.vibrato_type <= 3, "vibrato type above 3");
  require(in.vibrato_depth <= 15, "vibrato depth above 15");
  require(in.vibrato_rate <= 63, "vibrato rate above 63");
  require(in.fadeout <= 0xFFF, "fadeout above 4095");
  for (const Sample &s : in.samples)
    check_sample(s);
}

void write_header(Bytes &out, const Module &m) {
  out.text("Extended Module: ", 17);
  out.text(m.name, 20);
  out.u8(0x1A);
  out.text(m.tracker, 20);
  out.u16(0x0104);
  // The header size is counted from offset 60, which is where this field starts.
  out.u32(kHeaderSize);
  out.u16(static_cast<unsigned>(m.orders.size()));
  out.u16(static_cast<unsigned>(m.restart_position));
  out.u16(static_cast<unsigned>(m.channels));
  out.u16(static_cast<unsigned>(m.patterns.size()));
  out.u16(static_cast<unsigned>(m.instruments.size()));
  out.u16(m.linear_frequencies ? 1 : 0);
  out.u16(static_cast<unsigned>(m.speed));
  out.u16(static_cast<unsigned>(m.bpm));
  // The order table always takes 256 bytes, and the unused entries are zero.
  for (size_t i = 0; i < 256; ++i)
    out.u8(i < m.orders.size() ? m.orders[i] : 0);
}

void write_pattern(Bytes &out, const Pattern &p, int channels) {
  const std::vector<uint8_t> packed = pack_pattern(p, channels);
  // The packed size is stored in a 16-bit field.
  require(packed.size() <= 0xFFFF, "packed pattern larger than 65535 bytes");
  out.u32(kPatternHeaderSize);
  out.u8(0); // packing type: always 0
  out.u16(static_cast<unsigned>(p.rows));
  out.u16(static_cast<unsigned>(packed.size()));
  out.append(packed);
}

// The 48 bytes of an envelope's points (12 of tick and value), then nothing:
// the counts and flags sit elsewhere in the instrument header.
void write_envelope_points(Bytes &out, const Envelope &e) {
  for (int i = 0; i < Envelope::kMaxPoints; ++i) {
    const bool used = i < static_cast<int>(e.points.size());
    out.u16(used ? e.points[i].tick : 0);
    out.u16(used ? e.points[i].value : 0);
  }
}

// Bit 0 means the envelope is on, bit 1 that it has a sustain point, bit 2 that it loops. The
// sustain and loop bits are only set when the envelope has points. Testing loop_start alone is
// enough, because check_envelope makes sure loop_end is set along with it.
uint8_t envelope_flags(const Envelope &e) {
  uint8_t flags = 0;
  if (e.on()) flags |= 1;
  if (e.on() && e.sustain != Envelope::kNone) flags |= 2;
  if (e.on() && e.loop_start != Envelope::kNone) flags |= 4;
  return flags;
}

// kNone is written as 0; the matching flag bit stays clear, which tells readers to ignore the
// index.
uint8_t index_or_zero(int index) { return static_cast<uint8_t>(index < 0 ? 0 : index); }

void write_sample_header(Bytes &out, const Sample &s) {
  // Lengths and loop bounds are stored in bytes, so a 16-bit sample of 1000 frames is written with
  // a length of 2000.
  const uint32_t scale = s.depth == SampleDepth::k16Bit ? 2 : 1;
  const bool loops = s.loop != LoopType::kNone;
  out.u32(static_cast<uint32_t>(s.frames.size()) * scale);
  out.u32(loops ? s.loop_start * scale : 0);
  out.u32(loops ? s.loop_length * scale : 0);
  out.u8(s.volume);
  out.u8(static_cast<uint8_t>(s.finetune));
  // The loop type sits in the low bits, and bit 4 marks 16-bit data.
  out.u8(static_cast<uint8_t>(s.loop) | (s.depth == SampleDepth::k16Bit ? 0x10 : 0));
  out.u8(s.panning);
  out.u8(static_cast<uint8_t>(s.relative_note));
  out.u8(0); // 0: delta-coded PCM
  out.text(s.name, 22);
}

void write_instrument(Bytes &out, const Instrument &in) {
  const bool empty = in.samples.empty();
  // The empty header is 33 bytes: 4 size, 22 name, 1 type, 2 sample count and 4 sample header
  // size. It ends right after the sample header size field.
  out.u32(empty ? kEmptyInstrumentHeaderSize : kInstrumentHeaderSize);
  out.text(in.name, 22);
  out.u8(0); // instrument type: always 0
  out.u16(static_cast<unsigned>(in.samples.size()));
  out.u32(kSampleHeaderSize);
  if (empty) return;

  for (uint8_t s : in.sample_of_note)
    out.u8(s);
  write_envelope_points(out, in.volume_envelope);
  write_envelope_points(out, in.panning_envelope);
  for (const Envelope *e : {&in.volume_envelope, &in.panning_envelope})
    out.u8(static_cast<unsigned>(e->points.size()));
  for (const Envelope *e : {&in.volume_envelope, &in.panning_envelope}) {
    out.u8(index_or_zero(e->sustain));
    out.u8(index_or_zero(e->loop_start));
    out.u8(index_or_zero(e->loop_end));
  }
  out.u8(envelope_flags(in.volume_envelope));
  out.u8(envelope_flags(in.panning_envelope));
  out.u8(in.vibrato_type);
  out.u8(in.vibrato_sweep);
  out.u8(in.vibrato_depth);
  out.u8(in.vibrato_rate);
  out.u16(in.fadeout);
  // The bytes so far come to 241: 33, plus 96 map, 96 envelope points, 2 point counts, 6 indices,
  // 2 flags, 4 vibrato and 2 fadeout. The rest, up to 263, is reserved.
  out.zeros(kInstrumentHeaderSize - 241); // reserved

  // All sample headers come before all sample data.
  for (const Sample &s : in.samples)
    write_sample_header(out, s);
  for (const Sample &s : in.samples)
    out.append(delta_code(s));
}

} // namespace

std::vector<uint8_t> pack_pattern(const Pattern &pattern, int channels) {
  std::vector<uint8_t> out;
  for (int row = 0; row < pattern.rows; ++row) {
    for (int ch = 0; ch < channels; ++ch) {
      // at() would throw on a short cell vector; check_song has already ruled that out for
      // write_module.
      const Cell &c = pattern.cells.at(static_cast<size_t>(row * channels + ch));
      const uint8_t fields[5] = {c.note, c.instrument, c.volume, c.effect, c.param};
      uint8_t mask = 0;
      // Bit i is set for each nonzero field, so a field of 0 is simply left out.
      for (int i = 0; i < 5; ++i)
        if (fields[i] != 0) mask |= static_cast<uint8_t>(1 << i);
      // All five present: the plain form is one byte shorter. Notes are at most
      // 97, so a plain cell never starts with bit 7 set.
      if (mask != 0x1F) out.push_back(0x80 | mask);
      // A cell holding only note 49 gives mask 0x01 and the bytes 0x81 0x31. An empty cell becomes
      // the single byte 0x80.
      for (int i = 0; i < 5; ++i)
        if (mask & (1 << i)) out.push_back(fields[i]);
    }
  }
  return out;
}

std::vector<uint8_t> delta_code(const Sample &sample) {
  std::vector<uint8_t> out;
  int previous = 0;
  for (int16_t v : sample.frames) {
    // The difference wraps modulo 65536, and 8-bit samples keep only its low byte. Frames 10 and 5
    // give 0x0A, then 0xFB.
    const auto delta = static_cast<uint16_t>(v - previous);
    out.push_back(static_cast<uint8_t>(delta & 0xFF));
    if (sample.depth == SampleDepth::k16Bit) out.push_back(static_cast<uint8_t>(delta >> 8));
    previous = v;
  }
  return out;
}

std::vector<uint8_t> write_module(const Module &module) {
  // Every check runs before the first byte is written, so a failing module never produces partial
  // output.
  check_song(module);
  for (const Instrument &in : module.instruments)
    check_instrument(in);

  std::vector<uint8_t> file;
  Bytes out(file);
  write_header(out, module);
  for (const Pattern &p : module.patterns)
    write_pattern(out, p, module.channels);
  for (const Instrument &in : module.instruments)
    write_instrument(out, in);
  return file;
}

} // namespace xm
