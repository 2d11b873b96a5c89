// The XM writer: byte layout from the public format description, the packed
// cell and delta codes, a full round trip through a reader, the same file
// read by libxmp and libopenmpt, and the modules it refuses to write.
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.hpp>
#include <xmp.h>

#include <functional>

#include "datagen/xm/xm_writer.h"
#include "support/fatal_matchers.h"
#include "xm_reader.h"

namespace {

constexpr int kChannels = 3;

// Builds n values from lo, adding step and wrapping back into lo..hi once past hi, so the frames
// fit the sample depth and the wrap makes a large jump for the delta coder.
std::vector<int16_t> ramp(int n, int step, int lo, int hi) {
  std::vector<int16_t> v;
  int x = lo;
  for (int i = 0; i < n; ++i) {
    v.push_back(static_cast<int16_t>(x));
    x += step;
    // With step 7 from -128, 124 becomes 131, which wraps to -128 + (131 - 127 - 1) = -125.
    if (x > hi) x = lo + (x - hi - 1);
  }
  return v;
}

// A small module that uses every field the writer has: three channels, two
// patterns of different lengths, an 8-bit looping sample, a 16-bit instrument
// of two samples with a ping-pong loop, and an instrument without samples.
xm::Module fixture() {
  xm::Module m;
  m.name = "Round trip module!!";
  m.tracker = "writer test";
  m.channels = kChannels;
  // Five orders follow, so 2 is a valid restart; the refusal test sets 5, one past the last order.
  m.restart_position = 2;
  m.speed = 5;
  m.bpm = 140;
  // Checked at header offset 74 as flag value 1.
  m.linear_frequencies = true;
  // Only patterns 0 and 1 exist, so the refusal test's order naming 2 is invalid.
  m.orders = {0, 1, 0, 1, 1};

  xm::Pattern a(64, kChannels);
  // A cell with all five fields set, which packs as five plain bytes.
  a.at(0, 0, kChannels) = {49, 1, 0x50, 0x0C, 0x20};       // every field
  a.at(0, 1, kChannels) = {xm::kKeyOff, 0, 0, 0, 0};       // key off alone
  a.at(1, 2, kChannels) = {0, 0, 0x75, 0, 0};              // volume column alone
  a.at(2, 0, kChannels) = {60, 2, 0, xm::kArpeggio, 0x37}; // effect 0 with a parameter
  a.at(3, 1, kChannels) = {0, 0, 0, xm::kPatternBreak, 0}; // effect without parameter
  a.at(63, 2, kChannels) = {96, 3, 0x10, 0x0F, 0x7D};
  xm::Pattern b(32, kChannels);
  for (int row = 0; row < 32; ++row)
    b.at(row, row % kChannels, kChannels) = {static_cast<uint8_t>(1 + row), 1, 0, 0, 0};
  m.patterns = {a, b};

  xm::Instrument sine;
  sine.name = "Eight-bit loop";
  xm::Sample s8;
  s8.name = "s8";
  s8.depth = xm::SampleDepth::k8Bit;
  // 100 frames, so the loop 20 + 64 = 84 fits; the refusal test's length 81 would end at 101.
  s8.frames = ramp(100, 7, -128, 127);
  s8.loop = xm::LoopType::kForward;
  s8.loop_start = 20;
  s8.loop_length = 64;
  s8.volume = 48;
  s8.finetune = -16;
  s8.panning = 32;
  s8.relative_note = 12;
  sine.samples.push_back(s8);
  // Ticks 0, 5, 20, 40 start at 0 and rise; sustain 1 and loop 2..3 name existing points, and the
  // refusal cases break each of these.
  sine.volume_envelope.points = {{0, 0}, {5, 64}, {20, 32}, {40, 48}};
  sine.volume_envelope.sustain = 1;
  sine.volume_envelope.loop_start = 2;
  sine.volume_envelope.loop_end = 3;
  sine.panning_envelope.points = {{0, 32}, {100, 0}};
  sine.vibrato_type = 2;
  sine.vibrato_sweep = 9;
  sine.vibrato_depth = 5;
  sine.vibrato_rate = 33;
  // libxmp reports it doubled, 0x246.
  sine.fadeout = 0x123;

  xm::Instrument split;
  split.name = "Sixteen-bit pair";
  for (int i = 0; i < 2; ++i) {
    xm::Sample s;
    s.name = i ? "high" : "low";
    // 300 and 301 frames stepping by 997 across the whole 16-bit range.
    s.frames = ramp(300 + i, 997, -32768, 32767);
    s.loop = i ? xm::LoopType::kPingPong : xm::LoopType::kNone;
    // The high sample loops ping-pong over frames 1..300; the low one has no loop and zero loop
    // fields, as the round trip expects for non-looping samples.
    s.loop_start = i ? 1 : 0;
    s.loop_length = i ? 299 : 0;
    s.volume = 64;
    // Both finetune extremes, -128 and 127.
    s.finetune = static_cast<int8_t>(i ? 127 : -128);
    s.relative_note = static_cast<int8_t>(i ? -24 : 0);
    split.samples.push_back(s);
  }
  // Notes from 48 up map to the second sample; libxmp's check below reads note 47 as the first.
  for (int n = 48; n < xm::kMaxNote; ++n)
    split.sample_of_note[static_cast<size_t>(n)] = 1;

  xm::Instrument empty;
  empty.name = "No samples";
  // Puts the sampleless instrument between two with samples; a later test moves it to the end.
  m.instruments = {sine, empty, split};
  return m;
}

TEST(XmWriter, LaysOutTheHeaderAsTheFormatDescribes) {
  const std::vector<uint8_t> f = xm::write_module(fixture());
  // The first pattern header starts at 336, so the file must reach past it.
  ASSERT_GT(f.size(), 336u);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 17), "Extended Module: ");
  // The marker follows the 17-byte id and the 20-byte name: 17 + 20 = 37.
  EXPECT_EQ(f[37], 0x1A);
  EXPECT_EQ(f[58] | f[59] << 8, 0x0104);
  // The 256-byte order table starts at 80, so 60 + 276 = 336 is where the first pattern header
  // begins.
  EXPECT_EQ(f[60] | f[61] << 8, 276); // header size, counted from offset 60
  EXPECT_EQ(f[64] | f[65] << 8, 5);   // song length
  EXPECT_EQ(f[66] | f[67] << 8, 2);   // restart position
  EXPECT_EQ(f[68] | f[69] << 8, 3);   // channels
  EXPECT_EQ(f[70] | f[71] << 8, 2);   // patterns
  EXPECT_EQ(f[72] | f[73] << 8, 3);   // instruments
  EXPECT_EQ(f[74] | f[75] << 8, 1);   // linear frequency table
  EXPECT_EQ(f[76] | f[77] << 8, 5);   // speed
  EXPECT_EQ(f[78] | f[79] << 8, 140); // BPM
  // Order index 3 of {0, 1, 0, 1, 1} names pattern 1.
  EXPECT_EQ(f[80 + 3], 1);            // order 3
  // Low byte of the 4-byte little-endian pattern header size.
  EXPECT_EQ(f[336], 9);               // the first pattern header's length
}

TEST(XmWriter, PacksEachCellInItsShortestForm) {
  struct Case {
    xm::Cell cell;
    std::vector<uint8_t> bytes;
  };
  // A packed cell starts with 0x80 plus one bit per present field (1 note, 2 instrument, 4 volume,
  // 8 effect, 16 param), so an empty cell is 0x80 alone and {97, 0, 0, 0x0A, 0x0F} gives 0x80 | 1
  // | 8 | 16 = 0x99. With all five present, packing would take six bytes, so the five plain bytes
  // are shorter.
  const Case cases[] = {
      {{}, {0x80}},
      {{49, 0, 0, 0, 0}, {0x81, 49}},
      {{0, 3, 0, 0, 0}, {0x82, 3}},
      {{0, 0, 0x40, 0, 0}, {0x84, 0x40}},
      {{0, 0, 0, 0x0D, 0}, {0x88, 0x0D}},
      {{0, 0, 0, 0, 0x37}, {0x90, 0x37}},
      {{97, 0, 0, 0x0A, 0x0F}, {0x99, 97, 0x0A, 0x0F}},
      {{49, 1, 0x50, 0x0C, 0x20}, {49, 1, 0x50, 0x0C, 0x20}}, // all five: plain
  };
  for (const Case &c : cases) {
    // A one-cell pattern isolates one cell's packing, and unpack_cells checks that the same bytes
    // decode back.
    xm::Pattern p(1, 1);
    p.cells[0] = c.cell;
    EXPECT_EQ(xm::pack_pattern(p, 1), c.bytes) << int(c.cell.note) << "/" << int(c.cell.effect);
    EXPECT_EQ(unpack_cells(c.bytes, 1)[0], c.cell);
  }
}

TEST(XmWriter, DeltaCodesSamplesWithWrapAround) {
  struct Case {
    xm::SampleDepth depth;
    std::vector<int16_t> frames;
    std::vector<uint8_t> bytes;
  };
  // Each byte stores the wrapped difference from the previous frame: for 8-bit, 5 to -128 is -133,
  // stored as 0x7B, and -128 to 127 is 255, 0xFF. For 16-bit, each delta is two little-endian
  // bytes: 1000 gives E8 03, and -1000 minus 1000 is -2000, stored as 30 F8. No frames give no
  // bytes.
  const Case cases[] = {
      {xm::SampleDepth::k8Bit, {0, 10, 5, -128, 127}, {0x00, 0x0A, 0xFB, 0x7B, 0xFF}},
      {xm::SampleDepth::k16Bit,
       {1000, -1000, 32767, -32768},
       {0xE8, 0x03, 0x30, 0xF8, 0xE7, 0x83, 0x01, 0x00}},
      {xm::SampleDepth::k16Bit, {}, {}},
  };
  for (const Case &c : cases) {
    xm::Sample s;
    s.depth = c.depth;
    s.frames = c.frames;
    EXPECT_EQ(xm::delta_code(s), c.bytes);
  }
}

TEST(XmWriter, RoundTripsEveryHeaderPatternAndSampleField) {
  const xm::Module m = fixture();
  const std::vector<uint8_t> bytes = xm::write_module(m);
  // read_xm throws on any read past the end, so a framing error surfaces here.
  const XmFile f = read_xm(bytes);

  EXPECT_EQ(f.name, m.name);
  EXPECT_EQ(f.tracker, m.tracker);
  EXPECT_EQ(f.song_length, m.orders.size());
  EXPECT_EQ(f.restart_position, m.restart_position);
  EXPECT_EQ(f.channels, m.channels);
  EXPECT_EQ(f.speed, m.speed);
  EXPECT_EQ(f.bpm, m.bpm);
  EXPECT_EQ(std::vector<uint8_t>(f.orders.begin(), f.orders.begin() + 5), m.orders);
  // Order slots past the song length are written as zero.
  EXPECT_EQ(f.orders[5], 0);

  ASSERT_EQ(f.patterns.size(), m.patterns.size());
  for (size_t p = 0; p < m.patterns.size(); ++p) {
    // Each pattern header is 9 bytes with packing type 0.
    EXPECT_EQ(f.patterns[p].header_size, 9u);
    EXPECT_EQ(f.patterns[p].packing, 0);
    EXPECT_EQ(f.patterns[p].rows, m.patterns[p].rows);
    EXPECT_EQ(f.patterns[p].cells, m.patterns[p].cells) << "pattern " << p;
  }

  ASSERT_EQ(f.instruments.size(), m.instruments.size());
  for (size_t i = 0; i < m.instruments.size(); ++i) {
    const xm::Instrument &want = m.instruments[i];
    const XmInstrumentHeader &got = f.instruments[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.type, 0);
    ASSERT_EQ(got.sample_count, want.samples.size());
    if (want.samples.empty()) {
      // 33 bytes without samples; with samples the extended fields make 263, and each sample
      // header is 40.
      EXPECT_EQ(got.header_size, 33u);
      continue;
    }
    EXPECT_EQ(got.header_size, 263u);
    EXPECT_EQ(got.sample_header_size, 40u);
    EXPECT_EQ(got.sample_of_note, want.sample_of_note);
    for (auto [env, fields] : {std::pair{&want.volume_envelope, &got.volume},
                               std::pair{&want.panning_envelope, &got.panning}}) {
      ASSERT_EQ(fields->count, env->points.size());
      for (size_t k = 0; k < env->points.size(); ++k) {
        EXPECT_EQ(fields->points[k].tick, env->points[k].tick);
        EXPECT_EQ(fields->points[k].value, env->points[k].value);
      }
      const bool sustain = env->sustain != xm::Envelope::kNone;
      const bool loop = env->loop_start != xm::Envelope::kNone;
      // Envelope flag bits: 1 on, 2 sustain, 4 loop; the sustain and loop bytes read 0 when those
      // are unused.
      EXPECT_EQ(fields->flags, (env->on() ? 1 : 0) | (sustain ? 2 : 0) | (loop ? 4 : 0));
      EXPECT_EQ(fields->sustain, sustain ? env->sustain : 0);
      EXPECT_EQ(fields->loop_start, loop ? env->loop_start : 0);
      EXPECT_EQ(fields->loop_end, loop ? env->loop_end : 0);
    }
    EXPECT_EQ(got.vibrato_type, want.vibrato_type);
    EXPECT_EQ(got.vibrato_sweep, want.vibrato_sweep);
    EXPECT_EQ(got.vibrato_depth, want.vibrato_depth);
    EXPECT_EQ(got.vibrato_rate, want.vibrato_rate);
    EXPECT_EQ(got.fadeout, want.fadeout);
    for (size_t s = 0; s < want.samples.size(); ++s) {
      const xm::Sample &ws = want.samples[s];
      const XmSampleHeader &gs = got.samples[s];
      // Lengths and loop points are stored in bytes, so 16-bit values double: loop start 1 is
      // stored as 2.
      const uint32_t width = ws.depth == xm::SampleDepth::k16Bit ? 2 : 1;
      const bool loops = ws.loop != xm::LoopType::kNone;
      EXPECT_EQ(gs.name, ws.name);
      EXPECT_EQ(gs.length_bytes, ws.frames.size() * width);
      EXPECT_EQ(gs.loop_start_bytes, loops ? ws.loop_start * width : 0);
      EXPECT_EQ(gs.loop_length_bytes, loops ? ws.loop_length * width : 0);
      // The loop kind sits in the low bits and 0x10 marks 16-bit.
      EXPECT_EQ(gs.type, static_cast<int>(ws.loop) | (width == 2 ? 0x10 : 0));
      EXPECT_EQ(gs.volume, ws.volume);
      EXPECT_EQ(gs.finetune, ws.finetune);
      EXPECT_EQ(gs.panning, ws.panning);
      EXPECT_EQ(gs.relative_note, ws.relative_note);
      EXPECT_EQ(gs.reserved, 0);
      // Equal frames show that delta coding and decoding agree over the wraps ramp produces.
      EXPECT_EQ(gs.frames, ws.frames);
    }
  }
  // Nothing may follow the last sample's data.
  EXPECT_EQ(f.bytes_left, 0u);
}

// ---- the same file through the two independent module players ----

struct XmpContext {
  // Frees the context at scope end even when an ASSERT returns early.
  xmp_context ctx = xmp_create_context();
  ~XmpContext() {
    xmp_release_module(ctx);
    xmp_free_context(ctx);
  }
};

TEST(XmWriter, LibxmpReadsTheSameSongInstrumentsAndSamples) {
  const xm::Module m = fixture();
  // Not const because libxmp's loader takes a non-const pointer.
  std::vector<uint8_t> bytes = xm::write_module(m);
  XmpContext x;
  ASSERT_EQ(xmp_load_module_from_memory(x.ctx, bytes.data(), static_cast<long>(bytes.size())), 0);
  xmp_module_info info;
  xmp_get_module_info(x.ctx, &info);
  const xmp_module &mod = *info.mod;
  EXPECT_STREQ(mod.name, m.name.c_str());
  EXPECT_EQ(mod.chn, kChannels);
  EXPECT_EQ(mod.len, 5);
  EXPECT_EQ(mod.rst, 2);
  EXPECT_EQ(mod.spd, 5);
  EXPECT_EQ(mod.bpm, 140);
  EXPECT_EQ(mod.ins, 3);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(mod.xxo[i], m.orders[static_cast<size_t>(i)]);

  // libxmp counts notes from an octave lower and marks key off with 0x81.
  const xmp_event &full = mod.xxt[mod.xxp[0]->index[0]]->event[0];
  EXPECT_EQ(full.note, 49 + 12);
  EXPECT_EQ(full.ins, 1);
  EXPECT_EQ(mod.xxt[mod.xxp[0]->index[1]]->event[0].note, XMP_KEY_OFF);
  // Pattern 0, row 63, channel 2 holds note 96.
  EXPECT_EQ(mod.xxt[mod.xxp[0]->index[2]]->event[63].note, 96 + 12);
  EXPECT_EQ(mod.xxp[1]->rows, 32);
  // Pattern 1, row 31: channel 31 % 3 = 1, note 1 + 31 = 32.
  EXPECT_EQ(mod.xxt[mod.xxp[1]->index[1]]->event[31].note, 32 + 12);

  const xmp_instrument &eight = mod.xxi[0];
  EXPECT_STREQ(eight.name, "Eight-bit loop");
  EXPECT_EQ(eight.rls, 0x123 * 2); // libxmp keeps the fadeout doubled
  EXPECT_EQ(eight.aei.npt, 4);
  EXPECT_EQ(eight.aei.flg & (XMP_ENVELOPE_ON | XMP_ENVELOPE_SUS | XMP_ENVELOPE_LOOP),
            XMP_ENVELOPE_ON | XMP_ENVELOPE_SUS | XMP_ENVELOPE_LOOP);
  EXPECT_EQ(eight.aei.sus, 1);
  EXPECT_EQ(eight.aei.lps, 2);
  EXPECT_EQ(eight.aei.lpe, 3);
  // data holds tick and value pairs, so point 3 sits at indexes 6 and 7.
  EXPECT_EQ(eight.aei.data[6], 40); // fourth point: tick 40, value 48
  EXPECT_EQ(eight.aei.data[7], 48);
  EXPECT_EQ(eight.sub[0].xpo, 12);
  EXPECT_EQ(eight.sub[0].fin, -16);
  EXPECT_EQ(eight.sub[0].vol, 48);
  EXPECT_EQ(eight.sub[0].pan, 32);
  const xmp_sample &s8 = mod.xxs[eight.sub[0].sid];
  EXPECT_EQ(s8.len, 100);
  EXPECT_EQ(s8.lps, 20);
  // libxmp stores the loop end rather than its length: 20 + 64 = 84.
  EXPECT_EQ(s8.lpe, 84);
  EXPECT_EQ(s8.flg & (XMP_SAMPLE_16BIT | XMP_SAMPLE_LOOP | XMP_SAMPLE_LOOP_BIDIR), XMP_SAMPLE_LOOP);

  const xmp_instrument &pair = mod.xxi[2];
  ASSERT_EQ(pair.nsm, 2);
  // Its key map, like its notes, starts an octave lower.
  EXPECT_EQ(pair.map[12 + 47].ins, 0);
  EXPECT_EQ(pair.map[12 + 48].ins, 1);
  EXPECT_EQ(pair.sub[1].xpo, -24);
  EXPECT_EQ(pair.sub[1].fin, 127);
  EXPECT_EQ(pair.sub[0].fin, -128);
  const xmp_sample &high = mod.xxs[pair.sub[1].sid];
  EXPECT_EQ(high.len, 301);
  EXPECT_EQ(high.lps, 1);
  // 1 + 299 = 300, inside the 301 frames.
  EXPECT_EQ(high.lpe, 300);
  EXPECT_EQ(high.flg & (XMP_SAMPLE_16BIT | XMP_SAMPLE_LOOP | XMP_SAMPLE_LOOP_BIDIR),
            XMP_SAMPLE_16BIT | XMP_SAMPLE_LOOP | XMP_SAMPLE_LOOP_BIDIR);
  // The 16-bit frames come back as written, up to the loop's end (past it,
  // libxmp prepares the ping-pong turn for its interpolation).
  const auto *data = reinterpret_cast<const int16_t *>(high.data);
  const std::vector<int16_t> &written = m.instruments[2].samples[1].frames;
  for (int i = 0; i < high.lpe; ++i)
    ASSERT_EQ(data[i], written[static_cast<size_t>(i)]) << "frame " << i;

  EXPECT_STREQ(mod.xxi[1].name, "No samples");
  EXPECT_EQ(mod.xxi[1].nsm, 0);
}

TEST(XmWriter, LibxmpReadsAnInstrumentWithoutSamplesAtTheEndOfTheFile) {
  xm::Module m = fixture();
  // Moves the sampleless instrument to the end, so its header is the file's last bytes with no
  // sample data after it.
  std::swap(m.instruments[1], m.instruments[2]);
  std::vector<uint8_t> bytes = xm::write_module(m);
  XmpContext x;
  ASSERT_EQ(xmp_load_module_from_memory(x.ctx, bytes.data(), static_cast<long>(bytes.size())), 0);
  xmp_module_info info;
  xmp_get_module_info(x.ctx, &info);
  ASSERT_EQ(info.mod->ins, 3);
  EXPECT_EQ(info.mod->xxi[1].nsm, 2);
  EXPECT_STREQ(info.mod->xxi[2].name, "No samples");
}

TEST(XmWriter, LibopenmptReadsTheSameSongAndNames) {
  const std::vector<uint8_t> bytes = xm::write_module(fixture());
  openmpt::module mod(bytes);
  EXPECT_EQ(mod.get_metadata("type"), "xm");
  EXPECT_EQ(mod.get_metadata("title"), "Round trip module!!");
  EXPECT_EQ(mod.get_num_channels(), kChannels);
  EXPECT_EQ(mod.get_num_orders(), 5);
  EXPECT_EQ(mod.get_num_patterns(), 2);
  EXPECT_EQ(mod.get_pattern_num_rows(0), 64);
  EXPECT_EQ(mod.get_pattern_num_rows(1), 32);
  EXPECT_EQ(mod.get_instrument_names(),
            (std::vector<std::string>{"Eight-bit loop", "No samples", "Sixteen-bit pair"}));
  // The sampleless instrument adds no sample name, so three names for three samples.
  EXPECT_EQ(mod.get_sample_names(), (std::vector<std::string>{"s8", "low", "high"}));
  // Like libxmp, libopenmpt counts notes from an octave lower.
  EXPECT_EQ(mod.get_pattern_row_channel_command(0, 2, 0, openmpt::module::command_note), 60 + 12);
  EXPECT_EQ(mod.get_pattern_row_channel_command(0, 2, 0, openmpt::module::command_instrument), 2);
  EXPECT_EQ(mod.get_pattern_row_channel_command(0, 2, 0, openmpt::module::command_parameter), 0x37);
}

// ---- what the writer refuses ----

TEST(XmWriter, RefusesModulesThatDoNotFitTheFormat) {
  struct Case {
    const char *message;
    // Breaks one fixture field; the writer must fail with a message naming it.
    std::function<void(xm::Module &)> damage;
  };
  // Worked limits: restart 5 equals the five-order count, order 2 names no pattern, instrument 4
  // is past the three instruments, tick 5 repeats the previous tick 5, sustain 4 is past four
  // points, loop length 81 ends at 101 of 100 frames, and sample_of_note 2 names a third sample
  // the pair lacks.
  const Case cases[] = {
      {"module name longer than 20", [](xm::Module &m) { m.name = std::string(21, 'x'); }},
      {"channel count", [](xm::Module &m) { m.channels = 33; }},
      {"order count", [](xm::Module &m) { m.orders.clear(); }},
      {"order names a pattern", [](xm::Module &m) { m.orders[1] = 2; }},
      {"restart position", [](xm::Module &m) { m.restart_position = 5; }},
      {"speed", [](xm::Module &m) { m.speed = 0; }},
      {"BPM", [](xm::Module &m) { m.bpm = 31; }},
      {"cell count", [](xm::Module &m) { m.patterns[1].cells.pop_back(); }},
      {"note number", [](xm::Module &m) { m.patterns[0].cells[4].note = 98; }},
      {"instrument that does not exist",
       [](xm::Module &m) { m.patterns[0].cells[4].instrument = 4; }},
      {"instrument name", [](xm::Module &m) { m.instruments[0].name = std::string(23, 'i'); }},
      {"envelope ticks do not rise",
       [](xm::Module &m) { m.instruments[0].volume_envelope.points[2].tick = 5; }},
      {"envelope does not start",
       [](xm::Module &m) { m.instruments[0].panning_envelope.points[0].tick = 1; }},
      {"envelope value",
       [](xm::Module &m) { m.instruments[0].volume_envelope.points[1].value = 65; }},
      {"sustain point", [](xm::Module &m) { m.instruments[0].volume_envelope.sustain = 4; }},
      {"envelope loop",
       [](xm::Module &m) {
         // Loop start after loop end.
         m.instruments[0].volume_envelope.loop_start = 3;
         m.instruments[0].volume_envelope.loop_end = 2;
       }},
      {"more than 12 points",
       [](xm::Module &m) {
         auto &pts = m.instruments[0].panning_envelope.points;
         // Adds ticks 200, 210 and so on after the two points until there are 13, still rising, so
         // only the count breaks the limit.
         for (uint16_t t = 200; pts.size() < 13; t += 10)
           pts.push_back({t, 0});
       }},
      {"8-bit sample value", [](xm::Module &m) { m.instruments[0].samples[0].frames[3] = 128; }},
      {"loop ends past", [](xm::Module &m) { m.instruments[0].samples[0].loop_length = 81; }},
      {"empty loop", [](xm::Module &m) { m.instruments[2].samples[1].loop_length = 0; }},
      {"sample volume", [](xm::Module &m) { m.instruments[2].samples[0].volume = 65; }},
      {"missing sample", [](xm::Module &m) { m.instruments[2].sample_of_note[95] = 2; }},
      {"fadeout", [](xm::Module &m) { m.instruments[0].fadeout = 0x1000; }},
  };
  for (const Case &c : cases) {
    // A fresh fixture per case, so each failure comes from one damage alone.
    xm::Module m = fixture();
    c.damage(m);
    const std::string text = fatal_text_of([&] { xm::write_module(m); });
    // Both the writer's prefix and the case's words must appear in the fatal text.
    EXPECT_NE(text.find("XM writer: "), std::string::npos) << c.message << ": " << text;
    EXPECT_NE(text.find(c.message), std::string::npos) << c.message << ": " << text;
  }
}

} // namespace
