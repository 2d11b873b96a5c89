// The decoder against giflib as the reference reader, on files that giflib and
// ImageMagick write and on streams from the tests' own LZW writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "gif_fixtures.h"

namespace {

using namespace gif_test;

// The decoder's output for `file` must be giflib's first image, its rows in
// stored order laid end to end from the start of the buffer, with the rest of
// the screen-sized buffer untouched, and giflib's global table shifted to 6 bits.
void expect_matches_giflib(const Bytes &file) {
  const GiflibRead ref = read_with_giflib(file);
  ASSERT_TRUE(ref.ok) << ref.error;
  const size_t screen = static_cast<size_t>(ref.screen_width) * ref.screen_height;
  const DecodeRun run = decode_bytes(file, screen, 0xEE, 0xEE);
  EXPECT_EQ(run.result, kGifOk);
  EXPECT_EQ(run.screen.width, ref.screen_width);
  EXPECT_EQ(run.screen.height, ref.screen_height);
  EXPECT_EQ(run.screen.colors * 3, static_cast<int>(ref.palette6.size()));

  const size_t shown = std::min(screen, ref.indices.size());
  EXPECT_EQ(run.written, shown);
  const Bytes got(run.pixels.begin(), run.pixels.begin() + static_cast<std::ptrdiff_t>(shown));
  const Bytes want(ref.indices.begin(), ref.indices.begin() + static_cast<std::ptrdiff_t>(shown));
  EXPECT_EQ(got, want);
  EXPECT_TRUE(std::all_of(run.pixels.begin() + static_cast<std::ptrdiff_t>(shown), run.pixels.end(),
                          [](uint8_t p) { return p == 0xEE; }))
      << "pixels written past the image's own pixels";

  const Bytes palette(run.palette.begin(),
                      run.palette.begin() + static_cast<std::ptrdiff_t>(ref.palette6.size()));
  EXPECT_EQ(palette, ref.palette6);
  EXPECT_TRUE(std::all_of(run.palette.begin() + static_cast<std::ptrdiff_t>(ref.palette6.size()),
                          run.palette.end(), [](uint8_t p) { return p == 0xEE; }))
      << "palette written past the global table";
}

// Pixels with some runs and some noise, so the LZW table fills in varied ways.
Bytes pattern(int width, int height, int colors, uint32_t seed) {
  Bytes pixels(static_cast<size_t>(width) * height);
  uint32_t state = seed;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      state = state * 1103515245u + 12345u;
      const int noise = static_cast<int>((state >> 16) % 4);
      pixels[static_cast<size_t>(y) * width + x] =
          static_cast<uint8_t>(((x / 3 + y / 2) * 7 + (noise == 0 ? (state >> 20) : 0)) % colors);
    }
  return pixels;
}

struct GiflibCase {
  const char *name;
  int screen_width, screen_height;
  int global_colors;
  int left, top, width, height;
  int local_colors;
  bool interlaced;
  bool extensions;
};
// A case prints as its name, so test lists show the case, not its bytes.
void PrintTo(const GiflibCase &c, std::ostream *os) { *os << c.name; }

const GiflibCase kGiflibCases[] = {
    {"two_colours_code_size_2", 32, 16, 2, 0, 0, 32, 16, 0, false, false},
    {"four_colours", 20, 10, 4, 0, 0, 20, 10, 0, false, false},
    {"eight_colours_code_size_3", 17, 9, 8, 0, 0, 17, 9, 0, false, false},
    {"sixteen_colours", 64, 40, 16, 0, 0, 64, 40, 0, false, false},
    {"thirty_two_colours_code_size_5", 33, 7, 32, 0, 0, 33, 7, 0, false, false},
    {"sixty_four_colours_code_size_6", 50, 50, 64, 0, 0, 50, 50, 0, false, false},
    {"128_colours_code_size_7", 71, 3, 128, 0, 0, 71, 3, 0, false, false},
    {"256_colours_code_size_8", 256, 256, 256, 0, 0, 256, 256, 0, false, false},
    {"odd_width_one", 1, 37, 16, 0, 0, 1, 37, 0, false, false},
    {"odd_width_319", 319, 13, 256, 0, 0, 319, 13, 0, false, false},
    {"interlaced", 40, 29, 16, 0, 0, 40, 29, 0, true, false},
    {"local_table_kept_out_of_palette", 30, 20, 16, 0, 0, 30, 20, 64, false, false},
    {"no_global_table", 30, 20, 0, 0, 0, 30, 20, 256, false, false},
    {"gif89a_extensions_first", 24, 24, 32, 0, 0, 24, 24, 0, false, true},
    {"image_narrower_than_screen", 40, 30, 16, 5, 3, 21, 11, 0, false, false},
    {"everything_at_once", 45, 33, 4, 2, 1, 37, 31, 128, true, true},
};

class GiflibWritten : public testing::TestWithParam<GiflibCase> {};

TEST_P(GiflibWritten, DecodesToGiflibIndicesAndPalette) {
  const GiflibCase &c = GetParam();
  GiflibImage image;
  image.screen_width = c.screen_width;
  image.screen_height = c.screen_height;
  image.global_colors = c.global_colors;
  image.left = c.left;
  image.top = c.top;
  image.width = c.width;
  image.height = c.height;
  image.local_colors = c.local_colors;
  image.interlaced = c.interlaced;
  image.extensions = c.extensions;
  image.pixels = pattern(c.width, c.height, c.local_colors ? c.local_colors : c.global_colors,
                         static_cast<uint32_t>(c.width * 31 + c.height));
  const Bytes file = write_with_giflib(image);
  ASSERT_FALSE(file.empty());
  expect_matches_giflib(file);
}

INSTANTIATE_TEST_SUITE_P(Variants, GiflibWritten, testing::ValuesIn(kGiflibCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

// Streams from the tests' own LZW writer, including the two that no common
// encoder writes: a table kept full at 12 bits with no clear code, and a
// stream whose first code is not a clear code.
struct LzwCase {
  const char *name;
  int width, height;
  int colors; // global table size; min code size follows from it unless given
  int min_code_size;
  LzwOptions options;
};
// A case prints as its name, so test lists show the case, not its bytes.
void PrintTo(const LzwCase &c, std::ostream *os) { *os << c.name; }

const LzwCase kLzwCases[] = {
    {"clear_when_full", 300, 200, 4, 2, {true, true}},
    {"full_table_kept_at_12_bits", 300, 200, 4, 2, {true, false}},
    {"full_table_kept_at_12_bits_256_colours", 256, 256, 256, 8, {true, false}},
    {"first_code_not_clear", 40, 30, 16, 4, {false, true}},
    {"first_code_not_clear_and_full_table", 300, 200, 2, 2, {false, false}},
    {"code_size_larger_than_the_table_needs", 50, 20, 4, 7, {true, true}},
};

class LzwWritten : public testing::TestWithParam<LzwCase> {};

TEST_P(LzwWritten, DecodesToGiflibIndicesAndPalette) {
  const LzwCase &c = GetParam();
  const Bytes pixels = pattern(c.width, c.height, c.colors, 7);
  RawGif gif;
  gif.width = c.width;
  gif.height = c.height;
  gif.global_colors = test_colors(c.colors, 3);
  gif.min_code_size = c.min_code_size;
  const CodeStream stream = lzw_encode(pixels, c.min_code_size, c.options);
  if (!c.options.clear_when_full) { // the table must fill and stay full for a while
    ASSERT_GT(stream.codes(), 4096u + 500u);
  }
  gif.data = stream.sub_blocks();
  const Bytes file = assemble(gif);
  const GiflibRead ref = read_with_giflib(file);
  ASSERT_TRUE(ref.ok) << ref.error;
  ASSERT_EQ(ref.indices, pixels) << "the test's LZW writer is wrong";
  expect_matches_giflib(file);
}

INSTANTIATE_TEST_SUITE_P(Streams, LzwWritten, testing::ValuesIn(kLzwCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

// Files that ImageMagick writes (always GIF89a with a graphic control block
// before the image). Built-in images keep the cases independent of any file.
struct ImageMagickCase {
  const char *name;
  const char *args;
};
// A case prints as its name, so test lists show the case, not its bytes.
void PrintTo(const ImageMagickCase &c, std::ostream *os) { *os << c.name; }

const ImageMagickCase kImageMagickCases[] = {
    {"two_colours", "rose: -colors 2"},
    {"four_grey_levels", "rose: -colorspace gray -colors 4"},
    {"sixteen_colours", "rose: -colors 16"},
    {"256_colours", "rose: -colors 256"},
    {"odd_width_gradient", "-size 33x17 gradient:red-blue -colors 8"},
    {"interlaced", "rose: -interlace GIF -colors 64"},
    {"cropped_image_on_a_larger_screen", "rose: -crop 31x21+5+5 -colors 32"},
    {"transparency_and_a_comment_with_commas",
     "rose: -fuzz 10% -transparent white -set comment 'a,b,,c'"},
    {"large_128_colours", "logo: -colors 128"},
    {"one_colour", "-size 5x3 xc:red"},
};

class ImageMagickWritten : public testing::TestWithParam<ImageMagickCase> {};

TEST_P(ImageMagickWritten, DecodesToGiflibIndicesAndPalette) {
  TempDir dir;
  const Bytes file = convert_with_imagemagick(dir, GetParam().args, "im.gif");
  ASSERT_FALSE(file.empty());
  expect_matches_giflib(file);
}

INSTANTIATE_TEST_SUITE_P(Variants, ImageMagickWritten, testing::ValuesIn(kImageMagickCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

// Every seed of the fuzz corpus that giflib accepts decodes as giflib reads it.
TEST(FuzzCorpus, FilesGiflibAcceptsDecodeAlike) {
  int compared = 0;
  for (const auto &entry :
       std::filesystem::directory_iterator(std::string(SNOWFALL_SOURCE_DIR) + "/fuzz/gif/corpus")) {
    const Bytes file = read_file(entry.path());
    if (!read_with_giflib(file).ok) continue; // damaged on purpose, or code size 9
    SCOPED_TRACE(entry.path().filename().string());
    expect_matches_giflib(file);
    ++compared;
  }
  EXPECT_GE(compared, 7);
}

} // namespace
