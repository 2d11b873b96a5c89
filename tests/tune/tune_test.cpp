// The show's tune as the two independent players see it: its layout, its
// sound in the first twenty seconds, the length of one pass, the loop back
// to the restart position, the tuning of its instruments; and what the file
// itself holds (effects, loops, determinism).
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.hpp>
#include <xmp.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <set>

#include "datagen/tune/instruments.h"
#include "datagen/tune/song.h"
#include "datagen/tune/tune.h"
#include "players.h"
#include "support/fatal_matchers.h"
#include "xm_reader.h"

namespace {

// The layout the tune is written to: 8 channels, 14 orders, looping back to
// the second order; speed 6 at 125 BPM; 64-row patterns.
constexpr int kChannels = 8;
constexpr int kOrders = 14;
constexpr int kRestart = 1;
constexpr Player kPlayers[] = {Player::kLibxmp, Player::kLibopenmpt};

const std::vector<uint8_t> &tune_file() {
  static const std::vector<uint8_t> file = make_tune_module();
  return file;
}

double decibels(double power) { return 10.0 * std::log10(std::max(power, 1e-20)); }

TEST(TuneModule, IsTheSameBytesOnEveryCall) {
  const std::vector<uint8_t> again = make_tune_module();
  EXPECT_EQ(again, tune_file());
}

TEST(TuneModule, LibxmpReportsTheSongLayout) {
  std::vector<uint8_t> file = tune_file();
  xmp_context ctx = xmp_create_context();
  ASSERT_EQ(xmp_load_module_from_memory(ctx, file.data(), static_cast<long>(file.size())), 0);
  xmp_module_info info;
  xmp_get_module_info(ctx, &info);
  const xmp_module &mod = *info.mod;
  EXPECT_EQ(mod.chn, kChannels);
  EXPECT_EQ(mod.len, kOrders);
  EXPECT_EQ(mod.rst, kRestart);
  EXPECT_EQ(mod.spd, 6);
  EXPECT_EQ(mod.bpm, 125);
  EXPECT_GT(std::string(mod.name).size(), 0u);
  EXPECT_EQ(mod.ins, tune::kInstrumentCount);
  for (int i = 0; i < mod.ins; ++i)
    EXPECT_GT(std::string(mod.xxi[i].name).size(), 0u) << i;
  for (int i = 0; i < mod.len; ++i)
    EXPECT_EQ(mod.xxp[mod.xxo[i]]->rows, 64) << "order " << i;
  xmp_release_module(ctx);
  xmp_free_context(ctx);
}

TEST(TuneModule, LibopenmptReportsTheSongLayout) {
  openmpt::module mod(tune_file());
  EXPECT_EQ(mod.get_metadata("type"), "xm");
  EXPECT_EQ(mod.get_num_channels(), kChannels);
  EXPECT_EQ(mod.get_num_orders(), kOrders);
  EXPECT_FALSE(mod.get_metadata("title").empty());
  const std::vector<std::string> names = mod.get_instrument_names();
  EXPECT_EQ(names.size(), static_cast<size_t>(tune::kInstrumentCount));
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "unique";
  for (int order = 0; order < kOrders; ++order)
    EXPECT_EQ(mod.get_pattern_num_rows(mod.get_order_pattern(order)), 64) << "order " << order;
}

TEST(TuneModule, GoesOnFromTheRestartPositionAfterItsEnd) {
  for (Player p : kPlayers)
    EXPECT_EQ(order_after_end(p, tune_file()), kRestart) << player_name(p);
}

TEST(TuneModule, FirstTwentySecondsAreAudibleAndNotClipped) {
  constexpr int kRate = 44100;
  for (Player p : kPlayers) {
    SCOPED_TRACE(player_name(p));
    const std::vector<int16_t> pcm = render_stereo(p, tune_file(), kRate, 20.0);
    ASSERT_EQ(pcm.size(), size_t{20 * kRate * 2});
    double power = 0;
    int peak = 0, longest_flat = 0, flat = 0;
    long at_full_scale = 0;
    for (size_t i = 0; i < pcm.size(); ++i) {
      const int v = pcm[i];
      power += double(v) * v;
      peak = std::max(peak, std::abs(v));
      const bool full = v >= 32767 || v <= -32767;
      at_full_scale += full;
      // A clipped stretch holds the same extreme value in one channel.
      flat = full && i >= 2 && pcm[i - 2] == v ? flat + 1 : 0;
      longest_flat = std::max(longest_flat, flat);
    }
    const double rms_db = decibels(power / pcm.size() / (32768.0 * 32768.0));
    EXPECT_GT(rms_db, -30.0);
    EXPECT_GT(peak, 32768 / 4); // louder than -12 dBFS somewhere
    EXPECT_LT(at_full_scale, long(pcm.size() / 10000));
    EXPECT_LT(longest_flat, 2);
  }
}

TEST(TuneModule, OnePassLastsTheSameInBothPlayers) {
  constexpr int kRate = 11025;
  const PassLengths xmp = measure_passes(Player::kLibxmp, tune_file(), kRate);
  const PassLengths mpt = measure_passes(Player::kLibopenmpt, tune_file(), kRate);
  EXPECT_NEAR(xmp.first, mpt.first, 1.0);
  EXPECT_NEAR(xmp.second, mpt.second, 1.0);
  for (const PassLengths &l : {xmp, mpt}) {
    EXPECT_GE(l.first, 60.0);
    EXPECT_LE(l.first, 150.0);
    EXPECT_GE(l.second, 60.0);
    EXPECT_LE(l.second, 150.0);
    EXPECT_LT(l.second, l.first); // the intro plays once
  }
}

// ---- the file's own content ----

// Every cell of every pattern that the orders play, up to a pattern break.
std::vector<xm::Cell> played_cells(const XmFile &f) {
  std::vector<xm::Cell> cells;
  for (int o = 0; o < f.song_length; ++o) {
    const XmPatternRead &p = f.patterns.at(f.orders[static_cast<size_t>(o)]);
    for (int row = 0; row < p.rows; ++row) {
      bool broke = false;
      for (int ch = 0; ch < f.channels; ++ch) {
        const xm::Cell &c = p.cells[static_cast<size_t>(row * f.channels + ch)];
        cells.push_back(c);
        broke |= c.effect == xm::kPatternBreak;
      }
      if (broke) break;
    }
  }
  return cells;
}

TEST(TuneModule, PlaysTheVolumeColumnAndTheCommonEffects) {
  const XmFile f = read_xm(tune_file());
  const std::vector<xm::Cell> cells = played_cells(f);
  struct Use {
    const char *what;
    bool (*match)(const xm::Cell &);
  };
  const Use uses[] = {
      {"arpeggio", [](const xm::Cell &c) { return c.effect == xm::kArpeggio && c.param != 0; }},
      {"tone portamento", [](const xm::Cell &c) { return c.effect == xm::kTonePorta; }},
      {"vibrato", [](const xm::Cell &c) { return c.effect == xm::kVibrato; }},
      {"volume slide", [](const xm::Cell &c) { return c.effect == xm::kVolumeSlide; }},
      {"pattern break", [](const xm::Cell &c) { return c.effect == xm::kPatternBreak; }},
      {"volume column volume",
       [](const xm::Cell &c) { return c.volume >= 0x10 && c.volume <= 0x50; }},
      {"volume column slide",
       [](const xm::Cell &c) { return c.volume >= 0x60 && c.volume < 0x80; }},
      {"key off", [](const xm::Cell &c) { return c.note == xm::kKeyOff; }},
  };
  for (const Use &u : uses)
    EXPECT_TRUE(std::any_of(cells.begin(), cells.end(), u.match)) << u.what;
  // Every instrument is played.
  for (int i = 1; i <= tune::kInstrumentCount; ++i)
    EXPECT_TRUE(std::any_of(cells.begin(), cells.end(),
                            [i](const xm::Cell &c) { return c.instrument == i; }))
        << "instrument " << i;
}

TEST(TuneInstruments, SustainingSoundsLoopAndJoinWithoutAClick) {
  const XmFile f = read_xm(tune_file());
  int looping = 0, with_envelope = 0;
  for (const XmInstrumentHeader &in : f.instruments) {
    SCOPED_TRACE(in.name);
    ASSERT_EQ(in.sample_count, 1);
    const XmSampleHeader &s = in.samples[0];
    const bool sixteen = s.type & 0x10;
    EXPECT_TRUE(sixteen || in.name == "Chip arpeggio");
    with_envelope += (in.volume.flags & 1) != 0;
    // A note held at a sustain point must not run out of sample.
    if (in.volume.flags & 2) {
      EXPECT_EQ(s.type & 3, 1) << "sustains but does not loop";
    }
    if ((s.type & 3) == 0) {
      // One-shot sounds end in silence, not in a step.
      ASSERT_FALSE(s.frames.empty());
      EXPECT_LT(std::abs(s.frames.back()), sixteen ? 64 : 2);
      continue;
    }
    ++looping;
    const size_t width = sixteen ? 2 : 1;
    const size_t start = s.loop_start_bytes / width;
    const size_t end = start + s.loop_length_bytes / width;
    ASSERT_LE(end, s.frames.size());
    // The jump from the loop's last frame back to its first is no bigger
    // than the largest step between neighbours inside the loop.
    int largest_step = 0;
    for (size_t i = start + 1; i < end; ++i)
      largest_step = std::max(largest_step, std::abs(s.frames[i] - s.frames[i - 1]));
    EXPECT_LE(std::abs(s.frames[start] - s.frames[end - 1]), largest_step);
  }
  EXPECT_GE(looping, 4);
  EXPECT_GE(with_envelope, 5);
}

// One instrument of the tune alone in a module that plays one note.
std::vector<uint8_t> one_note_module(int instrument, uint8_t note) {
  xm::Module m;
  m.name = "one note";
  m.channels = 1;
  m.orders = {0};
  xm::Pattern p(64, 1);
  p.cells[0] = {note, 1, 0, 0, 0};
  m.patterns = {p};
  m.instruments = {tune::make_instruments().at(static_cast<size_t>(instrument - 1))};
  return xm::write_module(m);
}

// Where the sound's energy near `expected` is centred, in cents from it: the
// power-weighted mean over a Hann-windowed spectrum from -40 to +40 cents.
// A detuned chorus of copies centred on the note counts as in tune.
double pitch_offset_cents(const std::vector<double> &x, double rate, double expected) {
  double weighted = 0, total = 0;
  const size_t n = x.size();
  for (int cents = -40; cents <= 40; ++cents) {
    const double f = expected * std::pow(2.0, cents / 1200.0);
    std::complex<double> sum = 0;
    for (size_t i = 0; i < n; ++i) {
      const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (n - 1));
      sum += w * x[i] * std::polar(1.0, -2 * std::numbers::pi * f * i / rate);
    }
    weighted += cents * std::norm(sum);
    total += std::norm(sum);
  }
  return weighted / total;
}

TEST(TuneInstruments, PlayInTuneInBothPlayers) {
  struct Case {
    int instrument;
    uint8_t note;
    double from, to; // seconds of the note to analyse
  };
  const Case cases[] = {
      {tune::kBass, xm::note_number(9, 2), 0.4, 1.9},     // A-2, 110 Hz
      {tune::kPadMinor, xm::note_number(9, 3), 0.8, 2.3}, // A-3, 220 Hz root
      {tune::kPadMajor, xm::note_number(9, 3), 0.8, 2.3},
      {tune::kLead, xm::note_number(9, 4), 0.2, 1.2},  // A-4, 440 Hz
      {tune::kBell, xm::note_number(9, 5), 0.05, 0.6}, // A-5, 880 Hz
      {tune::kChip, xm::note_number(9, 4), 0.2, 1.2},
  };
  constexpr int kRate = 44100;
  for (const Case &c : cases) {
    const std::vector<uint8_t> file = one_note_module(c.instrument, c.note);
    const double expected = 440.0 * std::pow(2.0, (c.note - xm::note_number(9, 4)) / 12.0);
    for (Player p : kPlayers) {
      const std::vector<double> mono = to_mono(render_stereo(p, file, kRate, c.to));
      const auto from = static_cast<std::ptrdiff_t>(c.from * kRate);
      const std::vector<double> window(mono.begin() + from, mono.end());
      EXPECT_NEAR(pitch_offset_cents(window, kRate, expected), 0.0, 4.0)
          << player_name(p) << ", instrument " << c.instrument << " at " << expected << " Hz";
    }
  }
}

// ---- the melody notation the song is written in ----

TEST(TunePhrases, WriteNotesKeyOffsAndTheirEffects) {
  struct Case {
    const char *text;
    int row;
    xm::Cell cell;
  };
  const Case cases[] = {
      {"A4:4", 0, {58, 7, 0x10 + 40, 0, 0}},
      {"Bb5:2", 0, {71, 7, 0x10 + 40, 0, 0}},
      {"C#6:2", 0, {74, 7, 0x10 + 40, 0, 0}},
      {"C0:1 B7:1", 1, {96, 7, 0x10 + 40, 0, 0}},
      {".:3 -:1", 3, {xm::kKeyOff, 0, 0, 0, 0}},
      {"A4:2 ^C5:4", 2, {61, 0, 0x10 + 40, xm::kTonePorta, 0x08}}, // glide: no instrument
      {"A4:2 ^C5:4", 3, {0, 0, 0, xm::kTonePorta, 0}},
      {"E5:4~", 1, {}},
      {"E5:4~", 2, {0, 0, 0, xm::kVibrato, 0x53}},
      {"E5:4>", 2, {0, 0, 0, xm::kVolumeSlide, 0x01}},
      {"E5:8~>", 3, {0, 0, 0, xm::kVibrato, 0x53}},
      {"E5:8~>", 4, {0, 0, 0, 0x6, 0x01}}, // vibrato and fade together
      {"D5:16 | A4:1", 16, {58, 7, 0x10 + 40, 0, 0}},
  };
  for (const Case &c : cases) {
    xm::Pattern p(64, tune::kChannels);
    tune::write_phrase(p, tune::kLeadCh, 0, tune::kLead, 40, c.text);
    EXPECT_EQ(p.at(c.row, tune::kLeadCh, tune::kChannels), c.cell) << c.text << " row " << c.row;
    for (int ch = 0; ch < tune::kChannels; ++ch) {
      if (ch == tune::kLeadCh) continue;
      for (int row = 0; row < 64; ++row)
        ASSERT_EQ(p.at(row, ch, tune::kChannels), xm::Cell{}) << c.text << " spilled";
    }
  }
}

TEST(TunePhrases, RejectMalformedText) {
  struct Case {
    const char *text, *message;
  };
  const Case cases[] = {
      {"H4:2", "bad note"},
      {"A8:2", "bad octave"},
      {"Cb0:2", "note out of range"},
      {"A4", "missing length"},
      {"A4:0", "bad length"},
      {"A4:2?", "unknown mark"},
      {"^-:2", "slide to a non-note"},
      {"A4:3 | A4:1", "bar line"},
      {"A4:60 A4:8", "past the pattern"},
  };
  for (const Case &c : cases) {
    xm::Pattern p(64, tune::kChannels);
    const std::string text =
        fatal_text_of([&] { tune::write_phrase(p, tune::kLeadCh, 0, tune::kLead, 40, c.text); });
    EXPECT_NE(text.find(c.message), std::string::npos) << c.text << ": " << text;
  }
}

} // namespace
