// The decoder on damaged files: cut at every offset, zero-length sub-blocks,
// prefix chains longer than the stack, mutated bytes. None may crash (the
// sanitizer build runs these), and every result must be one the decoder
// documents, with the pixels decoded before the damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "gif_fixtures.h"

namespace {

using namespace gif_test;

constexpr uint8_t kFill = 0xEE; // never a colour index of these files (16 or fewer colours)

Bytes noisy_pixels(int count, int colors, uint32_t seed) {
  Bytes pixels(static_cast<size_t>(count));
  uint32_t state = seed;
  for (int i = 0; i < count; ++i) {
    state = state * 1103515245u + 12345u;
    pixels[i] = static_cast<uint8_t>(((state >> 16) % 5 == 0 ? (state >> 20) : i / 7) % colors);
  }
  return pixels;
}

Bytes giflib_file() {
  GiflibImage image;
  image.screen_width = image.width = 64;
  image.screen_height = image.height = 40;
  image.global_colors = 16;
  image.extensions = true;
  image.pixels = noisy_pixels(64 * 40, 16, 11);
  return write_with_giflib(image);
}

// 160 x 120 pixels of 4 colours: enough codes to fill the 12-bit table.
Bytes full_table_file(bool clear_when_full, Bytes *pixels_out = nullptr) {
  const Bytes pixels = noisy_pixels(160 * 120, 4, 5);
  if (pixels_out) *pixels_out = pixels;
  RawGif gif;
  gif.width = 160;
  gif.height = 120;
  gif.global_colors = test_colors(4, 2);
  gif.min_code_size = 2;
  gif.data = lzw_encode(pixels, 2, {true, clear_when_full}).sub_blocks();
  return assemble(gif);
}

// How many leading pixels of `run` agree with `full`; the rest must still be
// the fill, so what a damaged decode gives is the start of the real image.
size_t agreeing_prefix(const Bytes &run, const Bytes &full) {
  const size_t n =
      static_cast<size_t>(std::mismatch(run.begin(), run.end(), full.begin()).first - run.begin());
  EXPECT_TRUE(std::all_of(run.begin() + static_cast<long>(n), run.end(),
                          [](uint8_t p) { return p == kFill; }))
      << "pixel " << n << " is neither the image's nor the fill";
  return n;
}

struct CutCase {
  const char *name;
  Bytes (*make)();
  size_t stride;
};
// A case prints as its name, so test lists show the case, not its bytes.
void PrintTo(const CutCase &c, std::ostream *os) { *os << c.name; }

const CutCase kCutCases[] = {
    {"giflib_with_extensions", giflib_file, 1},
    {"full_table_kept", [] { return full_table_file(false); }, 5},
    {"full_table_cleared", [] { return full_table_file(true); }, 5},
};

class CutFiles : public testing::TestWithParam<CutCase> {};

// A file cut anywhere gives the start of the full image and -30, until only
// the terminator and trailer are missing, which the decoder never reads.
TEST_P(CutFiles, GiveStartOfImageAndCutShortResult) {
  const Bytes file = GetParam().make();
  ASSERT_GT(file.size(), 13u);
  const GiflibRead ref = read_with_giflib(file);
  ASSERT_TRUE(ref.ok) << ref.error;
  const size_t screen = static_cast<size_t>(ref.screen_width) * ref.screen_height;
  const DecodeRun full = decode_bytes(file, screen, kFill);
  ASSERT_EQ(full.result, kGifOk);
  ASSERT_EQ(full.pixels, ref.indices);

  // Every offset of the header and the first sub-blocks, then every stride-th
  // one, and the last three.
  std::vector<size_t> cuts;
  for (size_t cut = 0; cut + 3 < file.size(); cut += (cut < 1024 ? 1 : GetParam().stride))
    cuts.push_back(cut);
  cuts.insert(cuts.end(), {file.size() - 3, file.size() - 2, file.size() - 1, file.size()});

  size_t previous = 0;
  bool ended = false;
  for (size_t cut : cuts) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const DecodeRun run = decode_bytes(std::span(file).first(cut), screen, kFill);
    const size_t n = agreeing_prefix(run.pixels, full.pixels);
    EXPECT_GE(n, previous);
    previous = n;
    EXPECT_EQ(run.screen.width, cut < 13 ? 0 : ref.screen_width);
    if (run.result == kGifOk) {
      ended = true;
      EXPECT_EQ(n, screen);
    } else {
      EXPECT_EQ(run.result, kGifCutShort);
      EXPECT_FALSE(ended) << "a longer cut ended short after a shorter one decoded";
    }
    // Without the terminator and trailer the image is still whole.
    if (cut + 2 >= file.size()) {
      EXPECT_EQ(run.result, kGifOk);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, CutFiles, testing::ValuesIn(kCutCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A zero-length sub-block before the end code ends the data there.
TEST(GifDamage, ZeroLengthSubBlockEndsDataWithPixelsSoFar) {
  Bytes pixels;
  const Bytes file = full_table_file(true, &pixels);
  // Keep the code stream in 16-byte sub-blocks and put an empty one after the
  // third; the rest of the stream follows as if nothing had happened.
  RawGif gif;
  gif.width = 160;
  gif.height = 120;
  gif.global_colors = test_colors(4, 2);
  gif.min_code_size = 2;
  const Bytes blocks = lzw_encode(pixels, 2).sub_blocks(16);
  gif.data.assign(blocks.begin(), blocks.begin() + 3 * 17);
  gif.data.push_back(0);
  gif.data.insert(gif.data.end(), blocks.begin() + 3 * 17, blocks.end());
  const DecodeRun run = decode_bytes(assemble(gif), pixels.size(), kFill);
  EXPECT_EQ(run.result, kGifCutShort);
  const size_t n = agreeing_prefix(run.pixels, pixels);
  EXPECT_GT(n, 48u); // 48 bytes of codes of at most 12 bits hold at least 32 codes
  EXPECT_LT(n, pixels.size() / 4);
}

// Codes above the table's next slot can make an entry its own prefix; reading
// that entry must stop at the end of the stack instead of running on.
TEST(GifDamage, PrefixChainLongerThanStackStopsDecode) {
  struct ChainCase {
    const char *name;
    std::vector<std::pair<int, int>> codes;
    Bytes pixels;
  };
  const ChainCase cases[] = {
      // 7 (above slot 6) becomes the previous code, so entry 7 gets prefix 7.
      {"entry_is_its_own_prefix", {{4, 3}, {0, 3}, {7, 3}, {0, 3}, {7, 4}, {5, 4}}, {0, 0, 0, 0}},
      // Entries 6 and 7 widen codes to 4 bits; 12 (above slot 8) is the
      // previous code when entry 9 is made, so 9 gets prefix 12; code 9 is the
      // previous code when entry 12 is made, so 12 gets prefix 9: a loop of two.
      {"two_entries_loop",
       {{4, 3}, {1, 3}, {2, 3}, {3, 3}, {12, 4}, {0, 4}, {0, 4}, {9, 4}, {0, 4}, {9, 4}, {5, 4}},
       {1, 2, 3, 3, 3, 0, 0, 0, 0, 0, 0}},
  };
  for (const ChainCase &c : cases) {
    SCOPED_TRACE(c.name);
    CodeStream stream;
    for (const auto &[code, bits] : c.codes)
      stream.put(code, bits);
    RawGif gif;
    gif.width = 4;
    gif.height = 4;
    gif.global_colors = test_colors(4, 1);
    gif.min_code_size = 2;
    gif.data = stream.sub_blocks();
    const DecodeRun run = decode_bytes(assemble(gif), 16, kFill);
    EXPECT_EQ(run.result, kGifBadChain);
    Bytes want = c.pixels;
    want.resize(16, kFill);
    EXPECT_EQ(run.pixels, want);
  }
}

// A damaged stream that reads table entries it never defined gets the same
// pixels whatever the previous decode left in the table.
TEST(GifDamage, UndefinedEntriesDoNotDependOnThePreviousDecode) {
  // Min code size 3: 15 (above slot 10) is the previous code when entry 11 is
  // made, so reading 11 walks into entry 15, which this stream never defines.
  CodeStream stream;
  for (const auto &[code, bits] :
       std::vector<std::pair<int, int>>{{8, 4}, {1, 4}, {15, 4}, {2, 4}, {11, 4}, {9, 4}})
    stream.put(code, bits);
  RawGif gif;
  gif.width = 8;
  gif.height = 1;
  gif.global_colors = test_colors(8, 1);
  gif.min_code_size = 3;
  gif.data = stream.sub_blocks();
  const Bytes damaged = assemble(gif);

  const Bytes warm_ups[] = {full_table_file(false), giflib_file(), {}};
  for (const Bytes &warm_up : warm_ups) {
    if (!warm_up.empty()) decode_bytes(warm_up, 160 * 120);
    const DecodeRun run = decode_bytes(damaged, 8, kFill);
    EXPECT_EQ(run.result, kGifOk);
    // 1; 15 reads as "1 1"; 2; 11 = entry 15 (empty table: pixel 0) then 2.
    EXPECT_EQ(run.pixels, (Bytes{1, 1, 1, 2, 0, 0, 2, kFill}));
  }
}

// Random byte changes anywhere in the file: any documented result, the same
// pixels when decoded again, and nothing written outside the buffer (the
// sanitizer build checks the rest).
TEST(GifDamage, MutatedFilesDecodeSafelyAndRepeatably) {
  const Bytes bases[] = {giflib_file(), full_table_file(false), full_table_file(true)};
  uint32_t state = 12345;
  auto next = [&state](uint32_t below) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % below;
  };
  int results_seen[5] = {};
  for (const Bytes &base : bases) {
    for (int trial = 0; trial < 150; ++trial) {
      Bytes file = base;
      const int changes = 1 + static_cast<int>(next(6));
      for (int i = 0; i < changes; ++i) {
        // Most changes hit the code stream, some the header.
        const size_t pos = next(4) == 0 ? next(40) : next(static_cast<uint32_t>(file.size()));
        file[std::min(pos, file.size() - 1)] = static_cast<uint8_t>(next(256));
      }
      const int width = file[6] | (file[7] << 8);
      const int height = file[8] | (file[9] << 8);
      const size_t size = std::min<size_t>(static_cast<size_t>(width) * height, 1 << 18);
      const DecodeRun first = decode_bytes(file, size, kFill);
      const DecodeRun again = decode_bytes(file, size, kFill);
      SCOPED_TRACE("trial " + std::to_string(trial));
      EXPECT_EQ(first.result, again.result);
      EXPECT_EQ(first.pixels, again.pixels);
      switch (first.result) {
      case kGifOk:
        ++results_seen[0];
        break;
      case kGifBadCodeSize:
        ++results_seen[1];
        break;
      case kGifCutShort:
        ++results_seen[2];
        break;
      case kGifBadChain:
        ++results_seen[3];
        break;
      default:
        ADD_FAILURE() << "undocumented result " << first.result;
      }
    }
  }
  // The mutations reach more than one outcome, or the test shows nothing.
  EXPECT_GT(results_seen[0], 0);
  EXPECT_GT(results_seen[2], 0);
}

} // namespace
