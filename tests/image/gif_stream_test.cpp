// The decoder on hand-made code streams whose pixels are known by
// construction, on buffers smaller than the image, and on its failure results.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "gif_fixtures.h"

namespace {

using namespace gif_test;

constexpr uint8_t kFill = 0xEE;

struct StreamCase {
  const char *name;
  int min_code_size;
  std::vector<std::pair<int, int>> codes; // (code, width in bits)
  int block_size;
  bool terminator;
  Bytes pixels; // expected start of the 3 x 2 screen; the rest keeps the fill
  int result;
};
// A case prints as its name, so test lists show the case, not its bytes.
void PrintTo(const StreamCase &c, std::ostream *os) { *os << c.name; }

// With minimum code size 2: clear = 4, end = 5, first table code 6, codes
// start 3 bits wide and widen to 4 once slot 8 is reached.
const StreamCase kStreamCases[] = {
    {"clears_in_a_row_act_as_one",
     2,
     {{4, 3}, {4, 3}, {4, 3}, {1, 3}, {2, 3}, {5, 3}},
     255,
     true,
     {1, 2},
     kGifOk},
    {"clear_then_end_ends_the_image",
     2,
     {{4, 3}, {5, 3}, {1, 3}, {1, 3}, {5, 3}},
     255,
     true,
     {},
     kGifOk},
    {"first_code_above_the_table_reads_as_zero",
     2,
     {{4, 3}, {7, 3}, {5, 3}},
     255,
     true,
     {0},
     kGifOk},
    // Code 6 is the next free slot, not yet defined: as the first code it is
    // no string either, and reads as pixel 0 like any code at or above it.
    {"first_code_equal_to_the_next_slot_reads_as_zero",
     2,
     {{4, 3}, {6, 3}, {1, 3}, {5, 3}},
     255,
     true,
     {0, 1},
     kGifOk},
    {"code_equal_to_slot_is_previous_string_plus_its_first_byte",
     2,
     {{4, 3}, {1, 3}, {6, 3}, {5, 3}},
     255,
     true,
     {1, 1, 1},
     kGifOk},
    {"code_above_slot_reads_as_code_equal_to_slot",
     2,
     {{4, 3}, {1, 3}, {7, 3}, {5, 3}},
     255,
     true,
     {1, 1, 1},
     kGifOk},
    // 6 = "1 2" is defined by code 2; after code 6, slot 8 widens codes to 4 bits,
    // so the end code is only found when the width grew at the right moment.
    {"table_entry_reused_and_width_grows",
     2,
     {{4, 3}, {1, 3}, {2, 3}, {6, 3}, {5, 4}},
     255,
     true,
     {1, 2, 1, 2},
     kGifOk},
    {"codes_straddle_one_byte_sub_blocks",
     2,
     {{4, 3}, {1, 3}, {2, 3}, {6, 3}, {5, 4}},
     1,
     true,
     {1, 2, 1, 2},
     kGifOk},
    {"start_without_clear_code_acts_as_clear",
     2,
     {{1, 3}, {2, 3}, {6, 3}, {5, 4}},
     255,
     true,
     {1, 2, 1, 2},
     kGifOk},
    {"pixels_beyond_screen_size_dropped",
     2,
     {{4, 3}, {1, 3}, {2, 3}, {6, 3}, {7, 4}, {3, 4}, {5, 4}},
     255,
     true,
     {1, 2, 1, 2, 2, 1},
     kGifOk},
    {"code_size_9_literals",
     9,
     {{512, 10}, {200, 10}, {255, 10}, {3, 10}, {513, 10}},
     255,
     true,
     {200, 255, 3},
     kGifOk},
    {"code_size_9_root_code_above_255_gives_its_low_byte",
     9,
     {{512, 10}, {300, 10}, {513, 10}},
     255,
     true,
     {300 & 0xFF},
     kGifOk},
    {"end_code_missing_gives_pixels_so_far", 3, {{8, 4}, {1, 4}}, 255, true, {1}, kGifCutShort},
    {"file_ends_before_end_code",
     3,
     {{8, 4}, {1, 4}, {2, 4}, {3, 4}},
     255,
     false,
     {1, 2, 3},
     kGifCutShort},
};

class CodeStreams : public testing::TestWithParam<StreamCase> {};

TEST_P(CodeStreams, DecodeToKnownPixels) {
  const StreamCase &c = GetParam();
  CodeStream stream;
  for (const auto &[code, bits] : c.codes)
    stream.put(code, bits);
  RawGif gif;
  gif.width = 3;
  gif.height = 2;
  gif.global_colors = test_colors(4, 9);
  gif.min_code_size = c.min_code_size;
  gif.data = stream.sub_blocks(c.block_size);
  gif.terminator = c.terminator;
  const DecodeRun run = decode_bytes(assemble(gif), 6, kFill);
  EXPECT_EQ(run.result, c.result);
  EXPECT_EQ(run.written, c.pixels.size());
  Bytes want = c.pixels;
  want.resize(6, kFill);
  EXPECT_EQ(run.pixels, want);
}

INSTANTIATE_TEST_SUITE_P(Cases, CodeStreams, testing::ValuesIn(kStreamCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A 17 x 9 giflib file decoded into buffers shorter than the image: the buffer
// holds the start of the full decode, nothing is written past it, and the
// dropped pixels do not change the result.
TEST(GifBuffer, ShortBufferHoldsStartOfImageAndNothingPastIt) {
  GiflibImage image;
  image.screen_width = image.width = 17;
  image.screen_height = image.height = 9;
  image.global_colors = 16;
  for (int i = 0; i < 17 * 9; ++i)
    image.pixels.push_back(static_cast<uint8_t>((i * 7 + i / 5) % 16));
  const Bytes file = write_with_giflib(image);
  const DecodeRun full = decode_bytes(file, 17 * 9);
  ASSERT_EQ(full.result, kGifOk);
  ASSERT_EQ(full.pixels, image.pixels);

  for (size_t size :
       {size_t{0}, size_t{1}, size_t{16}, size_t{17}, size_t{18}, size_t{17 * 9 - 1}}) {
    SCOPED_TRACE(size);
    // The decoder gets a span into the middle of a larger buffer with guards.
    Bytes buffer(size + 64, kFill);
    std::array<uint8_t, 768> palette{};
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> f(std::tmpfile(), std::fclose);
    std::fwrite(file.data(), 1, file.size(), f.get());
    std::rewind(f.get());
    const int result = decode(f.get(), std::span<uint8_t>(buffer).subspan(32, size), palette);
    EXPECT_EQ(result, kGifOk);
    EXPECT_EQ(last_decode_pixels(), size);
    EXPECT_TRUE(std::equal(buffer.begin() + 32, buffer.begin() + 32 + static_cast<long>(size),
                           full.pixels.begin()));
    EXPECT_TRUE(
        std::all_of(buffer.begin(), buffer.begin() + 32, [](uint8_t p) { return p == kFill; }));
    EXPECT_TRUE(std::all_of(buffer.end() - 32, buffer.end(), [](uint8_t p) { return p == kFill; }));
  }
}

// The header is read and the palette written before the code size is checked;
// no pixel is written when it is out of range.
TEST(GifResult, CodeSizeOutsideTwoToNineWritesPaletteButNoPixels) {
  for (int size : {0, 1, 10, 12, 255}) {
    SCOPED_TRACE(size);
    RawGif gif;
    gif.width = 3;
    gif.height = 2;
    gif.global_colors = test_colors(4, 5);
    gif.min_code_size = size;
    CodeStream stream;
    stream.put(1, 12);
    gif.data = stream.sub_blocks();
    const DecodeRun run = decode_bytes(assemble(gif), 6, kFill);
    EXPECT_EQ(run.result, kGifBadCodeSize);
    EXPECT_EQ(run.pixels, Bytes(6, kFill));
    EXPECT_EQ(run.screen.colors, 4);
    for (int i = 0; i < 12; ++i)
      EXPECT_EQ(run.palette[i], gif.global_colors[i] >> 2) << i;
  }
}

// Bytes that are not extensions are skipped one by one on the way to the image
// separator; extensions are skipped whole even when they hold a 0x2C byte.
TEST(GifHeader, StrayBytesAndExtensionsBeforeTheImageAreSkipped) {
  const Bytes pixels = {1, 2, 3, 0, 1, 2};
  RawGif gif;
  gif.width = 3;
  gif.height = 2;
  gif.global_colors = test_colors(4, 5);
  gif.min_code_size = 2;
  gif.data = lzw_encode(pixels, 2).sub_blocks();
  Bytes file = assemble(gif);
  const size_t separator = 13 + 12;
  ASSERT_EQ(file[separator], 0x2C);
  const Bytes before = {0x00, 0x3B, 0x99,                               // stray bytes
                        0x21, 0xFE, 0x03, ',',  ',',  ',',  0x00,       // comment of commas
                        0x21, 0xF9, 0x04, 0x00, 0x2C, 0x00, 0x2C, 0x00, // control block
                        0x21, 0x01, 0x00};                              // empty plain text block
  file.insert(file.begin() + separator, before.begin(), before.end());
  const DecodeRun run = decode_bytes(file, 6);
  EXPECT_EQ(run.result, kGifOk);
  EXPECT_EQ(run.pixels, pixels);
}

TEST(GifHeader, FileWithoutImageSeparatorKeepsPaletteAndEndsCutShort) {
  RawGif gif;
  gif.width = 3;
  gif.height = 2;
  gif.global_colors = test_colors(2, 5);
  Bytes file = assemble(gif);
  file.resize(13 + 6); // header and table only
  file.insert(file.end(), {0x21, 0xFE, 0x01, 0x2C, 0x00, 0x3B});
  const DecodeRun run = decode_bytes(file, 6, kFill);
  EXPECT_EQ(run.result, kGifCutShort);
  EXPECT_EQ(run.screen.colors, 2);
  EXPECT_EQ(run.palette[0], gif.global_colors[0] >> 2);
  EXPECT_EQ(run.pixels, Bytes(6, kFill));
}

// Screen sizes the callers must be able to rely on: a zero-width screen keeps
// nothing, a screen wider than 32,767 pixels still has a positive row length.
TEST(GifHeader, ScreenWidthIsUnsixteenBitAndZeroWidthKeepsNothing) {
  const Bytes pixels = {1, 2, 3, 0, 1, 2};
  RawGif gif;
  gif.height = 2;
  gif.global_colors = test_colors(4, 5);
  gif.min_code_size = 2;
  gif.data = lzw_encode(pixels, 2).sub_blocks();

  gif.width = 0;
  const DecodeRun zero = decode_bytes(assemble(gif), 4, kFill);
  EXPECT_EQ(zero.result, kGifOk);
  EXPECT_EQ(zero.screen.width, 0);
  EXPECT_EQ(zero.pixels, Bytes(4, kFill));

  gif.width = 40000;
  const DecodeRun wide = decode_bytes(assemble(gif), 80000, kFill);
  EXPECT_EQ(wide.result, kGifOk);
  EXPECT_EQ(wide.screen.width, 40000);
  EXPECT_EQ(wide.screen.height, 2);
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), wide.pixels.begin()));
  EXPECT_EQ(wide.pixels[6], kFill);
}

TEST(GifHeader, PeekReadsScreenAndKeepsFilePosition) {
  RawGif gif;
  gif.width = 0x1234;
  gif.height = 0xFEDC;
  gif.global_colors = test_colors(32, 1);
  gif.data = lzw_encode(Bytes{1}, 8).sub_blocks();
  const Bytes file = assemble(gif);
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> f(std::tmpfile(), std::fclose);
  std::fwrite(file.data(), 1, file.size(), f.get());
  std::rewind(f.get());
  const std::optional<GifScreen> screen = peek_gif_screen(f.get());
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->width, 0x1234);
  EXPECT_EQ(screen->height, 0xFEDC);
  EXPECT_EQ(screen->colors, 32);
  EXPECT_EQ(std::ftell(f.get()), 0);

  std::unique_ptr<std::FILE, int (*)(std::FILE *)> short_file(std::tmpfile(), std::fclose);
  std::fwrite(file.data(), 1, 12, short_file.get());
  std::rewind(short_file.get());
  EXPECT_FALSE(peek_gif_screen(short_file.get()));
}

} // namespace
