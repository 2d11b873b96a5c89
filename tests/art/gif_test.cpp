// Every GIF of the art reads the same with giflib and with the show's decoder,
// has the size the show needs and carries the show's palette; the GIF writer
// round-trips and rejects malformed images.
#include <gtest/gtest.h>

#include <gif_lib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "datagen/art/art.h"
#include "datagen/art/palette.h"
#include "datagen/gifwrite/gif_writer.h"
#include "image/gif.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What giflib reads from a GIF held in memory.
struct GiflibRead {
  // ok becomes true only when giflib opens the data, slurps it and finds at least one image; on
  // any failure every other field keeps its default, so callers check ok first.
  bool ok = false;
  int width = 0, height = 0, images = 0;
  bool full_screen_image = false, interlaced = false, local_table = false;
  int global_colors = 0;
  Bytes pixels;
  Bytes palette6; // global table shifted to 6 bits, as the show's decoder gives it
};

// Cursor handed to giflib through UserData. bytes is borrowed, so the vector must outlive the
// decoder; pos counts the bytes already delivered.
struct MemoryReader {
  const Bytes *bytes;
  size_t pos = 0;
};

int read_memory(GifFileType *gif, GifByteType *out, int count) {
  auto *r = static_cast<MemoryReader *>(gif->UserData);
  // Requests are clamped to what is left, so a read past the end returns a short count instead of
  // running off the vector: with 10 bytes left and count 256, n is 10. pos never passes size, so
  // the subtraction cannot wrap.
  const size_t n = std::min<size_t>(count, r->bytes->size() - r->pos);
  std::memcpy(out, r->bytes->data() + r->pos, n);
  r->pos += n;
  return static_cast<int>(n);
}

// Decodes the whole file with DGifSlurp, then reports the screen size, the first image's placement
// and flags, its raster and the global colour table.
GiflibRead read_with_giflib(const Bytes &file) {
  GiflibRead result;
  MemoryReader reader{&file};
  int error = 0;
  GifFileType *gif = DGifOpen(&reader, read_memory, &error);
  // A failed open leaves ok false, and there is no handle to close.
  if (!gif) return result;
  if (DGifSlurp(gif) == GIF_OK && gif->ImageCount >= 1) {
    result.ok = true;
    result.width = gif->SWidth;
    result.height = gif->SHeight;
    result.images = gif->ImageCount;
    // Only the first image is examined; the count is kept so the art test can require exactly one.
    const SavedImage &image = gif->SavedImages[0];
    result.full_screen_image = image.ImageDesc.Left == 0 && image.ImageDesc.Top == 0 &&
                               image.ImageDesc.Width == gif->SWidth &&
                               image.ImageDesc.Height == gif->SHeight;
    result.interlaced = image.ImageDesc.Interlace;
    result.local_table = image.ImageDesc.ColorMap != nullptr;
    // The raster length comes from the image descriptor, not the screen; the art test separately
    // requires the two to match.
    result.pixels.assign(image.RasterBits,
                         image.RasterBits + image.ImageDesc.Width * image.ImageDesc.Height);
    if (gif->SColorMap) {
      result.global_colors = gif->SColorMap->ColorCount;
      for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
        const GifColorType c = gif->SColorMap->Colors[i];
        // Shifting right by 2 maps 8-bit components to 0..63 (255 becomes 63), the form the show's
        // decoder gives its palette in.
        result.palette6.insert(result.palette6.end(), {static_cast<uint8_t>(c.Red >> 2),
                                                       static_cast<uint8_t>(c.Green >> 2),
                                                       static_cast<uint8_t>(c.Blue >> 2)});
      }
    }
  }
  // Reached whether or not the slurp succeeded, since the handle is open in both cases.
  DGifCloseFile(gif, &error);
  return result;
}

// result stays 0 unless decode runs; palette holds three bytes for each of 256 entries.
struct ShowRead {
  int result = 0;
  Bytes pixels;
  Bytes palette = Bytes(768, 0);
};

// The show's decoder, on a stream over the bytes; the pixel buffer is one row
// larger than the picture, to see that nothing is written past it.
ShowRead read_with_show_decoder(const Bytes &file, int width, int height) {
  ShowRead r;
  // For a 240x100 picture the buffer is 24,100 bytes; the last 240 must still read 0xEE after
  // decoding.
  r.pixels.assign(static_cast<size_t>(width) * (height + 1), 0xEE);
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> f(
      fmemopen(const_cast<uint8_t *>(file.data()), file.size(), "rb"), std::fclose);
  // If the stream cannot be made, result stays 0 and the pixels stay 0xEE, so the caller's status
  // check fails.
  if (!f) return r;
  r.result = decode(f.get(), r.pixels, std::span<uint8_t, 768>(r.palette.data(), 768));
  return r;
}

struct ArtGif {
  std::string name;
  Bytes bytes;
  int width, height;
};

// The palette picture is 512x512, each credit picture 240x100 and each texture 256x256.
std::vector<ArtGif> all_art_gifs() {
  std::vector<ArtGif> gifs;
  gifs.push_back({std::string(art::kPaletteFile), art::make_palette_gif(), 512, 512});
  for (const auto &p : art::kCreditPictures)
    gifs.push_back({std::string(p.file), art::make_credit_gif(p.file), 240, 100});
  for (const auto &t : art::kTextures)
    gifs.push_back({std::string(t.file), art::make_texture_gif(t.file), 256, 256});
  return gifs;
}

// Flattens show_palette into r,g,b triples in index order, the same layout as ShowRead::palette
// and GiflibRead::palette6.
Bytes show_palette_bytes() {
  Bytes p;
  for (const art::Rgb6 &c : art::show_palette())
    p.insert(p.end(), {c.r, c.g, c.b});
  return p;
}

TEST(ArtGifs, GiflibAndTheShowsDecoderReadTheSamePicture) {
  for (const ArtGif &gif : all_art_gifs()) {
    SCOPED_TRACE(gif.name);
    const GiflibRead ref = read_with_giflib(gif.bytes);
    ASSERT_TRUE(ref.ok);
    EXPECT_EQ(ref.width, gif.width);
    EXPECT_EQ(ref.height, gif.height);
    EXPECT_EQ(ref.images, 1);
    EXPECT_TRUE(ref.full_screen_image);
    EXPECT_FALSE(ref.interlaced);
    EXPECT_FALSE(ref.local_table);
    EXPECT_EQ(ref.global_colors, 256);

    const ShowRead ours = read_with_show_decoder(gif.bytes, gif.width, gif.height);
    // ASSERT skips the pixel checks below when decoding failed, since they would compare against
    // an unwritten buffer.
    ASSERT_EQ(ours.result, kGifOk);
    const size_t n = static_cast<size_t>(gif.width) * gif.height;
    // ref.pixels holds width*height bytes, so this compares only the picture; the guard row is
    // checked next.
    EXPECT_TRUE(std::equal(ref.pixels.begin(), ref.pixels.end(), ours.pixels.begin()));
    EXPECT_TRUE(std::all_of(ours.pixels.begin() + n, ours.pixels.end(), [](uint8_t b) {
      return b == 0xEE;
    })) << "wrote past the picture";
    EXPECT_EQ(ours.palette, ref.palette6);
    EXPECT_EQ(ours.palette, show_palette_bytes()) << "every art GIF carries the show's palette";
  }
}

// Components are 6-bit values, so each must be 0..63.
TEST(ArtGifs, PaletteEntry255IsBlackAndEveryComponentFitsSixBits) {
  const art::Palette &p = art::show_palette();
  EXPECT_EQ(p[255], (art::Rgb6{0, 0, 0}));
  for (int i = 0; i < 256; ++i)
    EXPECT_TRUE(p[i].r < 64 && p[i].g < 64 && p[i].b < 64) << i;
}

// gifwrite on its own: a table of shapes and table sizes, read back by giflib
// and by the show's decoder.
TEST(GifWriter, RoundTripsThroughGiflibAndTheShowsDecoder) {
  struct Case {
    int width, height, colors;
  };
  // The shapes cover a single pixel, odd sizes, a width above 256 and the largest table; colors is
  // always a power of two from 2 to 256.
  const Case cases[] = {{1, 1, 2},     {3, 5, 2},   {17, 9, 16},
                        {300, 2, 256}, {64, 64, 4}, {255, 3, 128}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    Bytes pixels(static_cast<size_t>(c.width) * c.height);
    for (size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = static_cast<uint8_t>((i * 7 + i / 3) % c.colors);
    Bytes rgb(3 * c.colors);
    for (size_t i = 0; i < rgb.size(); ++i)
      rgb[i] = static_cast<uint8_t>(i * 37);
    std::string error;
    // An empty error string means success; RejectsMalformedImages shows that a failure returns no
    // bytes and sets error.
    const Bytes gif = gifwrite::encode({c.width, c.height, pixels, rgb}, error);
    ASSERT_EQ(error, "");
    const GiflibRead ref = read_with_giflib(gif);
    ASSERT_TRUE(ref.ok);
    EXPECT_EQ(ref.width, c.width);
    EXPECT_EQ(ref.height, c.height);
    EXPECT_EQ(ref.global_colors, c.colors);
    EXPECT_EQ(ref.pixels, pixels);
    const ShowRead ours = read_with_show_decoder(gif, c.width, c.height);
    EXPECT_EQ(ours.result, kGifOk);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), ours.pixels.begin()));
  }
}

// widen6 must widen a 6-bit component so that the decoder's shift right by 2 gives it back
// exactly, with 0 and 63 going to 0 and 255.
TEST(GifWriter, SixBitComponentsSurviveTheDecodersShift) {
  for (int c = 0; c < 64; ++c)
    EXPECT_EQ(gifwrite::widen6(static_cast<uint8_t>(c)) >> 2, c);
  EXPECT_EQ(gifwrite::widen6(63), 255);
  EXPECT_EQ(gifwrite::widen6(0), 0);
}

TEST(GifWriter, RejectsMalformedImages) {
  // rgb4, rgb3 and rgb512 hold 4, 3 and 512 entries; px6 fits a 2x3 image, px5 is one pixel short,
  // and px_high holds index 4 against a 4-entry table.
  const Bytes rgb4(12, 0), rgb3(9, 0), rgb512(3 * 512, 0);
  const Bytes px6(6, 1), px5(5, 1), px_high{0, 1, 2, 3, 4, 1};
  struct Case {
    const char *name;
    gifwrite::Image image;
  };
  const Case cases[] = {
      {"zero_width", {0, 3, {}, rgb4}},
      {"negative_height", {2, -3, px6, rgb4}},
      {"too_wide", {70000, 1, px6, rgb4}},
      {"pixel_count", {2, 3, px5, rgb4}},
      {"table_not_a_power_of_two", {2, 3, px6, rgb3}},
      {"table_too_big", {2, 3, px6, rgb512}},
      {"table_missing", {2, 3, px6, {}}},
      {"index_past_table", {2, 3, px_high, rgb4}},
  };
  for (const Case &c : cases) {
    std::string error;
    // A rejected image must yield no bytes and a non-empty message.
    EXPECT_TRUE(gifwrite::encode(c.image, error).empty()) << c.name;
    EXPECT_NE(error, "") << c.name;
  }
}

} // namespace
