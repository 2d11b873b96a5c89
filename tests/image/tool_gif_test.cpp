// snowfall-tool gif: its JSON line, exit statuses, messages and output files.
#include <gtest/gtest.h>

#include <png.h>

#include <ostream>
#include <string>
#include <vector>

#include "gif_fixtures.h"
#include "support/tool_run.h"

namespace {

using namespace gif_test;

// Puts the gif subcommand first, so callers pass only what follows "snowfall-tool gif".
ToolRun run_gif_tool(std::vector<std::string> args) {
  args.insert(args.begin(), "gif");
  return run_tool(args);
}

// Writes a 37 by 11 GIF with giflib; when local_colors is nonzero, the indices range over the
// local table. Pixel i gets (i * 5 + i / 37) % colors, and the row term shifts each row's pattern:
// with 16 colours, pixel 40 in row 1 gets (200 + 1) % 16 = 9.
Bytes giflib_37x11(int global_colors, int local_colors = 0) {
  GiflibImage image;
  image.screen_width = image.width = 37;
  image.screen_height = image.height = 11;
  image.global_colors = global_colors;
  image.local_colors = local_colors;
  const int colors = local_colors ? local_colors : global_colors;
  for (int i = 0; i < 37 * 11; ++i)
    image.pixels.push_back(static_cast<uint8_t>((i * 5 + i / 37) % colors));
  return write_with_giflib(image);
}

// A screen of the given size with a stream of three pixels and the end code.
Bytes tiny_stream_on_screen(int width, int height) {
  // Three pixels, coded with a minimum code size of 2; the cases below report this screen's table
  // as 4 colours.
  RawGif gif;
  gif.width = width;
  gif.height = height;
  gif.global_colors = test_colors(4, 3);
  gif.min_code_size = 2;
  gif.data = lzw_encode(Bytes{1, 2, 3}, 2).sub_blocks();
  return assemble(gif);
}

// One run of the tool on in.gif, with what it must print and return.
struct ToolCase {
  const char *name;
  Bytes (*file)(); // written as in.gif; null: no file
  int status;
  const char *out; // the exact stdout
  bool names_file; // stderr names in.gif
};
// A case prints as its name, so test lists show the case, not its bytes.
void PrintTo(const ToolCase &c, std::ostream *os) { *os << c.name; }

// Each case says whether in.gif is written, the exit status, the exact stdout line, and whether
// stderr must name the file.
const ToolCase kToolCases[] = {
    {"decoded", [] { return giflib_37x11(16); }, 0,
     "{\"width\":37,\"height\":11,\"result\":0,\"colors\":16}\n", false},
    {"no_global_table_has_no_colors", [] { return giflib_37x11(0, 8); }, 0,
     "{\"width\":37,\"height\":11,\"result\":0,\"colors\":0}\n", false},
    {"cut_short",
     [] {
       Bytes file = giflib_37x11(16);
       // Losing the last 20 bytes leaves the header whole, so width, height and colours are still
       // printed, with result -30.
       file.resize(file.size() - 20);
       return file;
     },
     1, "{\"width\":37,\"height\":11,\"result\":-30,\"colors\":16}\n", true},
    {"cut_within_colour_table",
     [] {
       Bytes file = giflib_37x11(16);
       // The 13 bytes of signature and screen descriptor, five whole 3-byte entries and 2 bytes of
       // a sixth; only the five whole entries are counted.
       file.resize(13 + 3 * 5 + 2);
       return file;
     },
     1, "{\"width\":37,\"height\":11,\"result\":-30,\"colors\":5}\n", true},
    {"bad_code_size",
     [] {
       RawGif gif;
       gif.width = 2;
       gif.height = 2;
       gif.global_colors = test_colors(2, 1);
       // The tool refuses this minimum code size with result -20.
       gif.min_code_size = 11;
       return assemble(gif);
     },
     1, "{\"width\":2,\"height\":2,\"result\":-20,\"colors\":2}\n", true},
    {"damaged_chain",
     [] {
       CodeStream stream;
       // At minimum code size 2, clear is 4 and end is 5. After the clear and the literal 0, code
       // 7 names a table entry that has not been made yet.
       for (auto [code, bits] : {std::pair{4, 3}, {0, 3}, {7, 3}, {0, 3}, {7, 4}, {5, 4}})
         stream.put(code, bits);
       RawGif gif;
       gif.width = 4;
       gif.height = 4;
       gif.min_code_size = 2;
       gif.data = stream.sub_blocks();
       return assemble(gif);
     },
     1, "{\"width\":4,\"height\":4,\"result\":-40,\"colors\":0}\n", true},
    {"largest_screen_decoded", [] { return tiny_stream_on_screen(8192, 8192); }, 0,
     "{\"width\":8192,\"height\":8192,\"result\":0,\"colors\":4}\n", false},
    {"screen_over_2_to_26_pixels_refused", [] { return tiny_stream_on_screen(8192, 8193); }, 1, "",
     true},
    {"largest_header_refused", [] { return tiny_stream_on_screen(65535, 65535); }, 1, "", true},
    {"file_ends_within_header", [] { return Bytes{'G', 'I', 'F', '8', '9', 'a', 3, 0, 3}; }, 1, "",
     true},
    {"empty_file", [] { return Bytes{}; }, 1, "", true},
    {"missing_file", nullptr, 1, "", true},
};

class ToolGif : public testing::TestWithParam<ToolCase> {};

TEST_P(ToolGif, PrintsJsonAndExitStatus) {
  const ToolCase &c = GetParam();
  TempDir dir;
  const std::string in = dir.path("in.gif").string();
  // missing_file has no generator, so the tool is given a path where no file exists.
  if (c.file) write_file(in, c.file());
  const ToolRun run = run_gif_tool({in});
  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_EQ(run.out, c.out);
  if (c.names_file) {
    // Every failure message names the input path and ends with a newline.
    EXPECT_NE(run.err.find(in), std::string::npos) << run.err;
    EXPECT_EQ(run.err.back(), '\n');
  } else {
    // A successful decode prints nothing on stderr.
    EXPECT_EQ(run.err, "");
  }
}

// Names each instance after its case name, so the names must be identifiers.
INSTANTIATE_TEST_SUITE_P(Files, ToolGif, testing::ValuesIn(kToolCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ToolGifUsage, ErrorsGoToStderrWithStatusTwo) {
  TempDir dir;
  const std::string in = dir.path("in.gif").string();
  // A valid file, so every failure below comes from the arguments alone.
  write_file(in, giflib_37x11(4));
  const std::vector<std::vector<std::string>> bad = {
      {}, {in, "--bogus"}, {in, "--raw"}, {in, in}, {"--png", "x.png"}};
  for (const auto &args : bad) {
    SCOPED_TRACE(testing::PrintToString(args));
    const ToolRun run = run_gif_tool(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("snowfall-tool gif"), std::string::npos) << run.err;
  }
  const ToolRun help = run_gif_tool({"--help"});
  EXPECT_EQ(help.status, 0);
  // rfind from position 0 is a prefix test: the usage must begin stdout.
  EXPECT_EQ(help.out.rfind("usage: snowfall-tool gif FILE", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
}

// --raw, --palette and --png against giflib's reading of the same file.
TEST(ToolGifOutputs, RawPaletteAndPngMatchGiflib) {
  TempDir dir;
  const std::string in = dir.path("in.gif").string();
  const Bytes file = giflib_37x11(16);
  write_file(in, file);
  // giflib's decode of the same bytes is the reference for all three outputs.
  const GiflibRead ref = read_with_giflib(file);
  ASSERT_TRUE(ref.ok) << ref.error;
  const std::string raw = dir.path("out.raw").string();
  const std::string pal = dir.path("out.pal").string();
  const std::string png = dir.path("out.png").string();
  const ToolRun run = run_gif_tool({in, "--raw", raw, "--palette", pal, "--png", png});
  ASSERT_EQ(run.status, 0) << run.err;

  EXPECT_EQ(read_file(raw), ref.indices);
  EXPECT_EQ(read_file(pal), ref.palette6);
  const PngRead image = read_png(png);
  ASSERT_TRUE(image.ok) << image.error;
  EXPECT_EQ(image.width, 37);
  EXPECT_EQ(image.height, 11);
  EXPECT_EQ(image.bit_depth, 8);
  EXPECT_EQ(image.color_type, PNG_COLOR_TYPE_PALETTE);
  EXPECT_EQ(image.samples, ref.indices);
  ASSERT_EQ(image.palette.size(), 768u);
  for (size_t i = 0; i < 768; ++i) {
    const int c = i < ref.palette6.size() ? ref.palette6[i] : 0; // entries the file lacks: black
    // The PNG palette is the 6-bit one widened: for example, 40 becomes 160 | 2 = 162.
    EXPECT_EQ(image.palette[i], (c << 2) | (c >> 4)) << i;
  }
}

// After a failed decode the outputs still show what the decoder gave: the
// pixels so far in a zero-filled screen.
TEST(ToolGifOutputs, CutFileStillWritesPixelsSoFar) {
  TempDir dir;
  const std::string in = dir.path("in.gif").string();
  Bytes file = giflib_37x11(16);
  const GiflibRead ref = read_with_giflib(file);
  // The reference is decoded from the whole file before the last 10 bytes are cut.
  file.resize(file.size() - 10);
  write_file(in, file);
  const std::string raw = dir.path("out.raw").string();
  const ToolRun run = run_gif_tool({in, "--raw", raw});
  EXPECT_EQ(run.status, 1);
  const Bytes pixels = read_file(raw);
  // Even after a failed decode, the raw file holds the full 37 x 11 screen.
  ASSERT_EQ(pixels.size(), 37u * 11u);
  // The first difference must come after at least one pixel and before the end, and everything
  // from it on must be zero.
  const auto differ = std::mismatch(pixels.begin(), pixels.end(), ref.indices.begin()).first;
  EXPECT_GT(differ - pixels.begin(), 0);
  EXPECT_LT(differ - pixels.begin(), 37 * 11);
  EXPECT_TRUE(std::all_of(differ, pixels.end(), [](uint8_t p) { return p == 0; }));
}

// A damaged screen of width or height 0 has no pixels: --raw makes an empty
// file and the tool ends normally, with no sanitizer report in the sanitizer
// build (where the C library marks fwrite's buffer as never null).
TEST(ToolGifOutputs, ScreenWithoutPixelsWritesAnEmptyRawFile) {
  struct Size {
    int width, height;
  };
  for (const Size size : {Size{0, 3}, Size{3, 0}, Size{0, 0}}) {
    SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
    TempDir dir;
    const std::string in = dir.path("in.gif").string();
    write_file(in, tiny_stream_on_screen(size.width, size.height));
    const std::string raw = dir.path("out.raw").string();
    const ToolRun run = run_gif_tool({in, "--raw", raw});
    // "runtime error" is the text an undefined-behaviour sanitizer report carries.
    EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << run.err;
    // The decode result of such a screen is not checked, only that the status is not -1.
    EXPECT_NE(run.status, -1) << run.err;
    // stdout still begins with the width and height read from the header.
    EXPECT_EQ(run.out.rfind("{\"width\":" + std::to_string(size.width) +
                                ",\"height\":" + std::to_string(size.height) + ",",
                            0),
              0u)
        << run.out;
    ASSERT_TRUE(std::filesystem::exists(raw));
    EXPECT_EQ(std::filesystem::file_size(raw), 0u);
  }
}

TEST(ToolGifOutputs, UnwritableOutputFailsWithItsName) {
  TempDir dir;
  const std::string in = dir.path("in.gif").string();
  write_file(in, giflib_37x11(4));
  // The folder "missing" is never made, so the output cannot be opened.
  const std::string out = dir.path("missing/out.raw").string();
  // Each output option is tried alone, and each must fail naming the path.
  for (const char *option : {"--raw", "--palette", "--png"}) {
    SCOPED_TRACE(option);
    const ToolRun run = run_gif_tool({in, option, out});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(out), std::string::npos) << run.err;
  }
}

} // namespace
