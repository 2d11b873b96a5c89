// The PCX reader against ImageMagick: pictures it writes, 8-bit paletted and
// 24-bit, of odd and even widths, read the same by both; damaged files are
// refused with a reason.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/pcx.h"
#include "support/temporary_folder.h"
#include "support/tool_run.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file into memory; a file that cannot be opened gives an empty vector.
std::vector<uint8_t> bytes_of(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PcxTest : public testing::Test {
protected:
  // Each test gets its own fresh folder, and the test stops here when none could be made.
  void SetUp() override {
    work = owned_temporary_folder("snowfall-pcx");
    ASSERT_FALSE(work.empty());
  }
  // A picture ImageMagick draws and writes as PCX of `type`.
  fs::path written(const std::string &picture, const std::string &type) {
    // Every call writes the same file name, so each picture replaces the one before. A failed
    // convert is only reported, and the path is still returned.
    const fs::path file = work / "picture.pcx";
    const ToolRun run =
        run_shell("convert " + picture + " -type " + type + " " + quoted(file.string()));
    EXPECT_EQ(run.status, 0) << run.err;
    return file;
  }
  fs::path work;
};

struct PictureCase {
  std::string name, picture, type;
};

const PictureCase kPictures[] = {
    {"paletted_odd_width", "-size 37x21 gradient:red-blue", "Palette"},
    {"paletted_plasma", "-seed 3 -size 64x48 plasma:", "Palette"},
    {"true_colour_odd_width", "-seed 5 -size 31x17 plasma:", "TrueColor"},
    {"true_colour_one_pixel", "-size 1x1 xc:'rgb(192,48,32)'", "TrueColor"},
};

TEST_F(PcxTest, PicturesImageMagickWritesReadTheSame) {
  for (const PictureCase &c : kPictures) {
    const fs::path file = written(c.picture, c.type);
    // ImageMagick reads its own PCX back as raw 8-bit RGB, 3 bytes per pixel with rows end to end,
    // which is the layout the reader's rgb is checked against.
    const ToolRun oracle =
        run_shell("convert " + quoted(file.string()) + " -depth 8 rgb:" + (work / "raw").string());
    ASSERT_EQ(oracle.status, 0) << oracle.err;
    const ToolRun size = run_shell("identify -format '%w %h' " + quoted(file.string()));
    int w = 0, h = 0;
    // identify must print both width and height, or the picture's size is unknown.
    ASSERT_EQ(std::sscanf(size.out.c_str(), "%d %d", &w, &h), 2) << size.out;
    auto result = decode_pcx(bytes_of(file));
    ASSERT_TRUE(std::holds_alternative<PcxPicture>(result))
        << c.name << ": " << std::get<std::string>(result);
    const PcxPicture &p = std::get<PcxPicture>(result);
    EXPECT_EQ(p.width, w) << c.name;
    EXPECT_EQ(p.height, h) << c.name;
    EXPECT_EQ(p.rgb, bytes_of(work / "raw")) << c.name;
  }
}

TEST_F(PcxTest, DamagedPicturesAreRefusedWithAReason) {
  const std::vector<uint8_t> good = bytes_of(written("-seed 3 -size 40x30 plasma:", "Palette"));
  // The damage below relies on a 128-byte header and a file that ends with 769 bytes: the marker
  // byte and then 768 palette bytes.
  ASSERT_GT(good.size(), 128u + 769u);
  struct Damage {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string says;
  };
  // The edits below pick cases by position, so this order must stay as it is.
  std::vector<Damage> cases = {
      {"empty", {}, "not a PCX"},
      {"header_only", {good.begin(), good.begin() + 128}, "palette"},
      {"no_palette_marker", good, "palette"},
      {"cut_in_the_data", {good.begin(), good.begin() + 200}, "palette"},
      {"sixteen_colours", good, "only 8-bit"},
      {"huge", good, "pixels"},
      {"lines_too_short", good, "shorter"},
  };
  // Clears the byte just before the final 768 palette bytes, where the palette marker sits.
  cases[2].bytes[good.size() - 769] = 0;
  // Header byte 3 is the bits per pixel; 4 makes the picture a 16-colour one.
  cases[4].bytes[3] = 4;
  // Sets the maximum x coordinate to 65535, giving a picture far too large.
  cases[5].bytes[8] = 0xFF, cases[5].bytes[9] = 0xFF;
  // Bytes per line become 2, fewer than the 40-pixel width needs.
  cases[6].bytes[66] = 2, cases[6].bytes[67] = 0;
  // The palette kept, the data before it cut: the runs end early.
  std::vector<uint8_t> short_data(good.begin(), good.begin() + 140);
  short_data.insert(short_data.end(), good.end() - 769, good.end());
  cases.push_back({"data_ends_early", short_data, "ends early"});
  for (const Damage &d : cases) {
    // Every damaged file must give an error string that contains the expected reason.
    auto result = decode_pcx(d.bytes);
    ASSERT_TRUE(std::holds_alternative<std::string>(result)) << d.name;
    EXPECT_NE(std::get<std::string>(result).find(d.says), std::string::npos)
        << d.name << ": " << std::get<std::string>(result);
  }
}

} // namespace
