// The tools' PNG writer, read back with libpng and ImageMagick.
#include <gtest/gtest.h>

#include <png.h>

#include <array>
#include <string>

#include "gif_fixtures.h"
#include "image/png_write.h"
#include "support/tool_run.h"

namespace {

using namespace gif_test;

// The 6-bit to 8-bit widening, by hand: (c << 2) | (c >> 4), and bits above
// the sixth ignored.
TEST(PngWrite, IndexedPaletteWidensSixBitComponents) {
  // Each pair is a 6-bit input and its expected 8-bit output. For example, 16 gives (16 << 2) |
  // (16 >> 4) = 64 | 1 = 65, and 62 gives 248 | 3 = 251. 64 and 0xFF check that bits above the
  // sixth are dropped: 64 masks to 0, and 0xFF masks to 63 and so gives 255.
  const std::pair<uint8_t, uint8_t> widened[] = {{0, 0},    {1, 4},     {15, 60},  {16, 65},
                                                 {31, 125}, {32, 130},  {62, 251}, {63, 255},
                                                 {64, 0},   {0xFF, 255}};
  // The writer takes a full 256-entry table of 3 bytes each; entries past the ten set here stay
  // zero.
  std::array<uint8_t, 768> palette{};
  for (size_t i = 0; i < std::size(widened); ++i) {
    palette[3 * i] = widened[i].first;
    palette[3 * i + 1] = widened[i].first;
    // Blue is the 6-bit complement of the masked input, so its widened value must be 255 minus
    // red's. For example, input 15 gives blue 48, which widens to 192 | 3 = 195 = 255 - 60, so a
    // swapped channel would show.
    palette[3 * i + 2] = 63 - (widened[i].first & 63);
  }
  // Twelve indices for a 4 by 3 image: the ten set entries, then 255 (a zero entry) and 0 again.
  const Bytes pixels = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 255, 0};
  TempDir dir;
  const std::string path = dir.path("p.png").string();
  // An empty string means success; any other string is the error message.
  ASSERT_EQ(write_indexed_png(path, pixels, 4, 3, palette), "");

  const PngRead png = read_png(path);
  ASSERT_TRUE(png.ok) << png.error;
  EXPECT_EQ(png.width, 4);
  EXPECT_EQ(png.height, 3);
  EXPECT_EQ(png.bit_depth, 8);
  EXPECT_EQ(png.color_type, PNG_COLOR_TYPE_PALETTE);
  ASSERT_EQ(png.palette.size(), 768u);
  // At bit depth 8 the samples are the palette indices, one byte each, unchanged.
  EXPECT_EQ(png.samples, pixels);
  for (size_t i = 0; i < std::size(widened); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(png.palette[3 * i], widened[i].second);
    EXPECT_EQ(png.palette[3 * i + 1], widened[i].second);
    EXPECT_EQ(png.palette[3 * i + 2], 255 - widened[i].second);
  }
  EXPECT_EQ(png.palette[3 * 255], 0); // entries left zero are black

  // ImageMagick sees the same colours.
  const ToolRun rgb = run_shell("convert " + quoted(path) + " -depth 8 rgb:-");
  ASSERT_EQ(rgb.status, 0) << rgb.err;
  // rgb:- gives three bytes a pixel, so the 12 pixels give 36 bytes.
  ASSERT_EQ(rgb.out.size(), 3 * pixels.size());
  // Only the red byte is compared: each pixel's red must equal the widened red of its own palette
  // entry.
  for (size_t i = 0; i < pixels.size(); ++i)
    EXPECT_EQ(static_cast<uint8_t>(rgb.out[3 * i]), png.palette[3 * pixels[i]]) << i;
}

TEST(PngWrite, ScaleRepeatsEachPixelAsASquareBlock) {
  // An all-zero palette is enough here, since only the indices are checked.
  std::array<uint8_t, 768> palette{};
  const Bytes pixels = {1, 2, 3, 4, 5, 6}; // 3 x 2
  for (int scale : {1, 2, 3}) {
    SCOPED_TRACE(scale);
    TempDir dir;
    const std::string path = dir.path("s.png").string();
    ASSERT_EQ(write_indexed_png(path, pixels, 3, 2, palette, scale), "");
    const PngRead png = read_png(path);
    ASSERT_TRUE(png.ok) << png.error;
    ASSERT_EQ(png.width, 3 * scale);
    ASSERT_EQ(png.height, 2 * scale);
    // Output pixel (x, y) must come from source pixel (x / scale, y / scale). For example, at
    // scale 2 the output pixel (5, 3) reads pixels[1 * 3 + 2] = 6.
    for (int y = 0; y < png.height; ++y)
      for (int x = 0; x < png.width; ++x)
        EXPECT_EQ(png.samples[y * png.width + x], pixels[(y / scale) * 3 + x / scale]);
  }
}

TEST(PngWrite, Grey16KeepsValuesExactly) {
  // These values make a dropped high byte or swapped bytes show: 255 against 256, 511, 0x1234, and
  // the top values 0xFFFE and 0xFFFF.
  const std::vector<uint16_t> depth = {0, 1, 255, 256, 511, 0x1234, 0xFFFE, 0xFFFF};
  TempDir dir;
  const std::string path = dir.path("z.png").string();
  ASSERT_EQ(write_grey16_png(path, depth, 4, 2), "");
  const PngRead png = read_png(path);
  ASSERT_TRUE(png.ok) << png.error;
  EXPECT_EQ(png.width, 4);
  EXPECT_EQ(png.height, 2);
  EXPECT_EQ(png.bit_depth, 16);
  EXPECT_EQ(png.color_type, PNG_COLOR_TYPE_GRAY);
  // Eight 16-bit samples come back as 16 bytes, high byte first as PNG stores them.
  ASSERT_EQ(png.samples.size(), 16u);
  // -endian MSB makes ImageMagick's output high byte first too, so both are put together the same
  // way.
  const ToolRun grey = run_shell("convert " + quoted(path) + " -depth 16 -endian MSB gray:-");
  ASSERT_EQ(grey.status, 0) << grey.err;
  ASSERT_EQ(grey.out.size(), 16u);
  for (size_t i = 0; i < depth.size(); ++i) {
    SCOPED_TRACE(i);
    // For example, 0x1234 is stored as 0x12 then 0x34.
    EXPECT_EQ(png.samples[2 * i] << 8 | png.samples[2 * i + 1], depth[i]);
    EXPECT_EQ(static_cast<uint8_t>(grey.out[2 * i]) << 8 |
                  static_cast<uint8_t>(grey.out[2 * i + 1]),
              depth[i]);
  }
}

TEST(PngWrite, ErrorsNameTheFileAndWriteNothing) {
  TempDir dir;
  std::array<uint8_t, 768> palette{};
  // Six pixels, all index 1; each case takes the first c.pixels of them.
  const Bytes pixels(6, 1);
  const std::string ok = dir.path("x.png").string();
  const std::string missing_dir = dir.path("no/such/dir/x.png").string();
  struct Case {
    const char *name;
    std::string path;
    int width, height, scale;
    size_t pixels;
  };
  // fewer_pixels_than_size asks for 3 x 3 = 9 pixels but gives 6. scale_too_large scales the 2 x 3
  // image by 1 << 20 = 1048576. Every case but the last writes to a folder that exists.
  const Case cases[] = {
      {"zero_width", ok, 0, 3, 1, 6},
      {"zero_height", ok, 2, 0, 1, 6},
      {"fewer_pixels_than_size", ok, 3, 3, 1, 6},
      {"scale_zero", ok, 2, 3, 0, 6},
      {"scale_too_large", ok, 2, 3, 1 << 20, 6},
      {"folder_missing", missing_dir, 2, 3, 1, 6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string error = write_indexed_png(c.path, std::span(pixels).first(c.pixels), c.width,
                                                c.height, palette, c.scale);
    // Whatever the failure, the message must contain the path it was given.
    EXPECT_NE(error.find(c.path), std::string::npos) << error;
    // No file may be left at the path after a failed write.
    EXPECT_FALSE(std::filesystem::exists(c.path));
  }
  const std::vector<uint16_t> depth(6, 1);
  // 4 x 2 needs 8 values but gets 6.
  EXPECT_NE(write_grey16_png(ok, depth, 4, 2).find(ok), std::string::npos);
  // 2 x 3 needs exactly 6, so only the missing folder can make this fail.
  EXPECT_NE(write_grey16_png(missing_dir, depth, 2, 3).find(missing_dir), std::string::npos);
}

} // namespace
