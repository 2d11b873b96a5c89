// snowfall-tool measure: the edge density of a band of a frame and the share
// of pixels whose index average strays from their colours' average, on small
// pictures whose answers are worked out by hand.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "art_test_support.h"
#include "image/png_write.h"
#include "support/tool_run.h"

namespace {

using art_test::TempDir;
namespace fs = std::filesystem;

struct Entry {
  int index;
  uint8_t r, g, b; // 6-bit, as the frames' palettes hold them
};

// An indexed PNG of the picture `rows` (each character one pixel: the digit
// is the palette index, 'a' stands for 100 and 'b' for 50) with `entries`
// set in a palette that is otherwise black.
fs::path write_fixture(const fs::path &dir, const std::string &name,
                       const std::vector<std::string> &rows, const std::vector<Entry> &entries) {
  std::array<uint8_t, 768> palette{};
  for (const Entry &e : entries) {
    palette[3 * e.index] = e.r;
    palette[3 * e.index + 1] = e.g;
    palette[3 * e.index + 2] = e.b;
  }
  std::vector<uint8_t> pixels;
  for (const std::string &row : rows)
    for (char c : row)
      pixels.push_back(c == 'a' ? 100 : c == 'b' ? 50 : static_cast<uint8_t>(c - '0'));
  const fs::path path = dir / (name + ".png");
  EXPECT_EQ(write_indexed_png(path.string(), pixels, static_cast<int>(rows[0].size()),
                              static_cast<int>(rows.size()), palette),
            "");
  return path;
}

// The value the tool printed for its first file.
double first_value(const ToolRun &run) { return std::stod(run.out.substr(run.out.find(' ') + 1)); }

struct Case {
  const char *name;
  std::vector<std::string> rows;
  std::vector<Entry> entries;
  const char *band; // --rows
  double expected;
};

TEST(MeasureEdges, CountsPixelsWhoseGreyStepsRightAndDownExceed24) {
  // 6-bit c becomes (c << 2) | (c >> 4) in 8 bits: 3 -> 12, 4 -> 16, 6 -> 24,
  // 10 -> 40, 40 -> 162, 63 -> 255.
  const Case cases[] = {
      // A step of 40 between columns 1 and 2: one pixel in three of each row.
      {"step_of_40", {"0011", "0011", "0011"}, {{1, 10, 10, 10}}, "0,1", 1.0 / 3},
      {"step_of_24_is_not_enough", {"0011", "0011"}, {{1, 6, 6, 6}}, "0,0", 0.0},
      // 12 to the right and 16 below: 28 together.
      {"right_and_down_add_up", {"01", "20"}, {{1, 3, 3, 3}, {2, 4, 4, 4}}, "0,0", 1.0},
      {"right_and_down_add_up_to_24", {"01", "20"}, {{1, 2, 2, 2}, {2, 4, 4, 4}}, "0,0", 0.0},
      // Grey is 0.299 R + 0.587 G + 0.114 B: full blue is 29 and counts; a
      // blue of 162 is 18 and does not, though its plain mean would be 54.
      {"full_blue", {"01", "00"}, {{1, 0, 0, 63}}, "0,0", 1.0},
      {"middle_blue", {"01", "00"}, {{1, 0, 0, 40}}, "0,0", 0.0},
      // Only the band's rows count: the step lies in row 2.
      {"outside_the_band", {"000", "000", "011", "011"}, {{1, 63, 63, 63}}, "0,0", 0.0},
      {"inside_the_band", {"000", "000", "011", "011"}, {{1, 63, 63, 63}}, "1,2", 0.5},
  };
  TempDir dir;
  for (const Case &c : cases) {
    const fs::path png = write_fixture(dir.path(), c.name, c.rows, c.entries);
    const ToolRun run = run_tool({"measure", "edges", "--rows", c.band, png.string()});
    ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
    EXPECT_NEAR(first_value(run), c.expected, 1e-4) << c.name << ": " << run.out;
  }
}

TEST(MeasureEdges, ReadsTrueColourPicturesAsTheSameGreys) {
  // ImageMagick writes the same picture as 8-bit RGB: the same answer.
  TempDir dir;
  const fs::path indexed =
      write_fixture(dir.path(), "indexed", {"0011", "0011", "0011"}, {{1, 10, 10, 10}});
  const fs::path rgb = dir.path() / "rgb.png";
  ASSERT_EQ(
      run_shell("convert " + quoted(indexed.string()) + " PNG24:" + quoted(rgb.string())).status,
      0);
  const ToolRun run = run_tool({"measure", "edges", "--rows", "0,1", rgb.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NEAR(first_value(run), 1.0 / 3, 1e-4) << run.out;
}

TEST(MeasureAveraging, ComparesTheColourOfTheIndexAverageWithTheColoursAverage) {
  // The middle pixel of row 1 reads black (0) left and above, index 100
  // (white) right and itself: the index average is ((0 + 100) / 2 +
  // (0 + 100) / 2) / 2 = 50, the colours' mean is 127.5 grey.
  const std::vector<std::string> picture = {"000", "0aa"};
  const Case cases[] = {
      {"average_lands_on_red", picture, {{100, 63, 63, 63}, {50, 63, 0, 0}}, "1,1", 1.0},
      {"average_lands_on_grey", picture, {{100, 63, 63, 63}, {50, 32, 32, 32}}, "1,1", 0.0},
      // (162, 130, 130) lies 35 from the mean; (186, 130, 130) 59.
      {"near_enough", picture, {{100, 63, 63, 63}, {50, 40, 32, 32}}, "1,1", 0.0},
      {"too_far", picture, {{100, 63, 63, 63}, {50, 46, 32, 32}}, "1,1", 1.0},
      // Index 50 itself, everywhere: nothing strays.
      {"one_colour", {"bbbb", "bbbb", "bbbb"}, {{50, 63, 0, 0}}, "1,2", 0.0},
  };
  TempDir dir;
  for (const Case &c : cases) {
    const fs::path png = write_fixture(dir.path(), c.name, c.rows, c.entries);
    const ToolRun run = run_tool({"measure", "averaging", "--rows", c.band, png.string()});
    ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
    EXPECT_NEAR(first_value(run), c.expected, 1e-4) << c.name << ": " << run.out;
  }
}

TEST(Measure, GivesEachFileThenTheMedianAndTenthPercentile) {
  TempDir dir;
  const std::vector<Entry> grey = {{1, 10, 10, 10}};
  const std::string none = write_fixture(dir.path(), "none", {"0000", "0000"}, grey).string();
  const std::string third = write_fixture(dir.path(), "third", {"0011", "0011"}, grey).string();
  const std::string all = write_fixture(dir.path(), "all", {"0101", "1010"}, grey).string();
  const ToolRun run = run_tool({"measure", "edges", "--rows", "0,0", all, none, third});
  ASSERT_EQ(run.status, 0) << run.err;
  // Sorted 0, 1/3, 1: the median is 1/3; the 10th percentile lies a fifth of
  // the way from 0 to 1/3.
  EXPECT_EQ(run.out, all + " 1.0000\n" + none + " 0.0000\n" + third +
                         " 0.3333\nmedian 0.3333\np10 0.0667\n");
}

TEST(Measure, RefusesWhatItCannotMeasureNamingTheProblem) {
  TempDir dir;
  const std::string png =
      write_fixture(dir.path(), "small", {"000", "000", "000"}, {{1, 1, 1, 1}}).string();
  const std::string text = (dir.path() / "text.png").string();
  std::ofstream(text) << "not a picture";
  const std::string rgb = (dir.path() / "rgb.png").string();
  ASSERT_EQ(run_shell("convert " + quoted(png) + " PNG24:" + quoted(rgb)).status, 0);
  struct Refusal {
    std::vector<std::string> args;
    int status;
    std::string err_has;
  };
  const Refusal refusals[] = {
      {{"measure"}, 2, "missing MEASURE"},
      {{"measure", "edges"}, 2, "missing FILE.png"},
      {{"measure", "sharpness", png}, 2, "unknown measure 'sharpness'"},
      {{"measure", "edges", "--rows", "5", png}, 2, "--rows takes FIRST,LAST"},
      {{"measure", "edges", "--rows", "3,1", png}, 2, "--rows takes FIRST,LAST"},
      {{"measure", "edges", "--rows"}, 2, "--rows needs"},
      {{"measure", "edges", "--fast", png}, 2, "unknown option --fast"},
      {{"measure", "edges", (dir.path() / "missing.png").string()}, 1, "missing.png: cannot open"},
      {{"measure", "edges", text}, 1, "text.png: not a PNG"},
      {{"measure", "edges", "--rows", "0,2", png}, 1, "small.png: has 3 rows"},
      {{"measure", "averaging", "--rows", "0,1", png}, 1, "small.png: has 3 rows"},
      {{"measure", "averaging", "--rows", "1,1", rgb}, 1, "rgb.png: not an indexed PNG"},
  };
  for (const Refusal &r : refusals) {
    const ToolRun run = run_tool(r.args);
    EXPECT_EQ(run.status, r.status) << r.err_has;
    EXPECT_NE(run.err.find(r.err_has), std::string::npos) << run.err;
  }
}

} // namespace
