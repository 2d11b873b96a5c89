/*
 * Builds GIF files for the decoder tests and reads them back as references. Files come either from
 * giflib, written into a temporary directory and read back as bytes, or by hand: lzw_encode turns
 * pixels into codes at the widths a reader expects, CodeStream packs them and cuts them into
 * sub-blocks, and assemble wraps them in a header and image descriptor. read_with_giflib and
 * read_png give reference results. decode_bytes runs decode on any bytes through a temporary FILE,
 * with the pixel buffer and palette pre-filled so untouched entries show.
 */
#include "gif_fixtures.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <utility>

namespace gif_test {

// mkdtemp replaces the trailing XXXXXX in place, so after the call the string's buffer names the
// directory it made; a failure throws, so a TempDir never exists without its directory.
TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "snowfall-gif-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
}

// The error_code overload of remove_all does not throw, so a failed removal is ignored in the
// destructor.
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

Bytes read_file(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path &path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The same count and seed always give the same bytes: the seed is scrambled by a multiplication
// first, then each byte is the top 8 bits of one linear congruential step, three bytes per colour.
Bytes test_colors(int count, uint32_t seed) {
  Bytes colors(3 * static_cast<size_t>(count));
  uint32_t state = seed * 2654435761u + 1;
  for (uint8_t &c : colors) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<uint8_t>(state >> 24);
  }
  return colors;
}

namespace {

struct MapDeleter {
  void operator()(ColorMapObject *map) const { GifFreeMapObject(map); }
};
using ColorMap = std::unique_ptr<ColorMapObject, MapDeleter>;

// A count of 0 gives a null map, so a missing global or local table reaches giflib as a null
// pointer.
ColorMap make_map(int count, uint32_t seed) {
  if (count == 0) return nullptr;
  const Bytes rgb = test_colors(count, seed);
  std::vector<GifColorType> colors(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    colors[i] = GifColorType{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
  return ColorMap(GifMakeMapObject(count, colors.data()));
}

// Rows of `width` from `pixels`, in order.
void put_lines(GifFileType *gif, const GiflibImage &image) {
  Bytes line(static_cast<size_t>(image.width));
  for (int y = 0; y < image.height; ++y) {
    std::memcpy(line.data(), image.pixels.data() + static_cast<size_t>(y) * image.width,
                line.size());
    // ASSERT returns only from put_lines, so write_with_giflib still closes the file after a
    // failed row.
    ASSERT_EQ(EGifPutLine(gif, line.data(), image.width), GIF_OK) << "row " << y;
  }
}

} // namespace

Bytes write_with_giflib(const GiflibImage &image) {
  TempDir dir;
  const std::string name = dir.path("giflib.gif").string();
  int error = 0;
  // The false leaves giflib's existence test off, so the file is created in the fresh directory.
  GifFileType *gif = EGifOpenFileName(name.c_str(), false, &error);
  EXPECT_NE(gif, nullptr) << GifErrorString(error);
  if (!gif) return {};
  EGifSetGifVersion(gif, image.extensions);
  const ColorMap global = make_map(image.global_colors, 1);
  const ColorMap local = make_map(image.local_colors, 2);
  EXPECT_EQ(EGifPutScreenDesc(gif, image.screen_width, image.screen_height, 8, 0, global.get()),
            GIF_OK);
  if (image.extensions) {
    const uint8_t control[4] = {0x04, 10, 0, 3}; // transparent index 3, delay 10
    EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control), GIF_OK);
    // The comma is byte 0x2C, the image separator, so the comment puts that byte inside an
    // extension, where a reader must skip it by the sub-block lengths.
    EXPECT_EQ(EGifPutComment(gif, "snow, with a , in it: 0x2C"), GIF_OK);
    const char app[] = "NETSCAPE2.0";
    const uint8_t loop[3] = {1, 0, 0};
    EXPECT_EQ(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE), GIF_OK);
    EXPECT_EQ(EGifPutExtensionBlock(gif, 11, app), GIF_OK);
    EXPECT_EQ(EGifPutExtensionBlock(gif, 3, loop), GIF_OK);
    EXPECT_EQ(EGifPutExtensionTrailer(gif), GIF_OK);
  }
  EXPECT_EQ(EGifPutImageDesc(gif, image.left, image.top, image.width, image.height,
                             image.interlaced, local.get()),
            GIF_OK);
  put_lines(gif, image);
  EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK) << GifErrorString(error);
  // The bytes are read only after EGifCloseFile has written them; the directory and file go when
  // dir leaves scope.
  return read_file(name);
}

namespace {

struct MemoryInput {
  const Bytes *file;
  size_t pos;
};

// Copies no more than what is left and returns the count, so a cut file shows up to giflib as a
// short read; pos never passes the file's size, so the subtraction cannot wrap.
int read_memory(GifFileType *gif, GifByteType *out, int count) {
  auto *in = static_cast<MemoryInput *>(gif->UserData);
  const size_t n = std::min(static_cast<size_t>(count), in->file->size() - in->pos);
  std::memcpy(out, in->file->data() + in->pos, n);
  in->pos += n;
  return static_cast<int>(n);
}

// giflib hands back a null block after an extension's last sub-block, which ends the loop.
bool skip_extension(GifFileType *gif) {
  int code = 0;
  GifByteType *block = nullptr;
  if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
  while (block)
    if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
  return true;
}

} // namespace

GiflibRead read_with_giflib(const Bytes &file) {
  GiflibRead read;
  MemoryInput input{&file, 0};
  int error = 0;
  GifFileType *gif = DGifOpen(&input, read_memory, &error);
  if (!gif) {
    read.error = GifErrorString(error);
    return read;
  }
  // Takes the message from gif->Error before DGifCloseFile frees the handle.
  auto fail = [&]() {
    read.error = GifErrorString(gif->Error);
    DGifCloseFile(gif, &error);
    return read;
  };
  read.screen_width = gif->SWidth;
  read.screen_height = gif->SHeight;
  if (gif->SColorMap)
    for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
      const GifColorType c = gif->SColorMap->Colors[i];
      // Each 8-bit component keeps its top 6 bits: 255 becomes 63.
      read.palette6.insert(read.palette6.end(),
                           {static_cast<uint8_t>(c.Red >> 2), static_cast<uint8_t>(c.Green >> 2),
                            static_cast<uint8_t>(c.Blue >> 2)});
    }
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) != GIF_OK) return fail();
    if (type == EXTENSION_RECORD_TYPE) {
      if (!skip_extension(gif)) return fail();
      continue;
    }
    // A trailer or any other record before the first image descriptor ends the read with no image.
    if (type != IMAGE_DESC_RECORD_TYPE) {
      read.error = "no image";
      DGifCloseFile(gif, &error);
      return read;
    }
    if (DGifGetImageDesc(gif) != GIF_OK) return fail();
    read.image_width = gif->Image.Width;
    read.image_height = gif->Image.Height;
    // Sized to the image rectangle from its descriptor, not to the logical screen.
    read.indices.resize(static_cast<size_t>(read.image_width) * read.image_height);
    for (int y = 0; y < read.image_height; ++y)
      if (DGifGetLine(gif, read.indices.data() + static_cast<size_t>(y) * read.image_width,
                      read.image_width) != GIF_OK)
        return fail();
    // Only the first image is read; later records are never looked at.
    break;
  }
  read.ok = true;
  DGifCloseFile(gif, &error);
  return read;
}

Bytes convert_with_imagemagick(const TempDir &dir, const std::string &args,
                               const std::string &out_name) {
  const std::string out = dir.path(out_name).string();
  // The output path is single-quoted, while args reach the shell as they stand; stderr is merged
  // into stdout, and a nonzero status fails the calling test.
  const std::string command = "convert " + args + " '" + out + "' 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << command;
  return read_file(out);
}

DecodeRun decode_bytes(std::span<const uint8_t> file, size_t buffer_size, uint8_t fill,
                       uint8_t palette_fill) {
  DecodeRun run;
  run.pixels.assign(buffer_size, fill);
  run.palette.fill(palette_fill);
  // decode reads from a FILE, so the bytes go to a tmpfile, rewound so decode starts at offset 0.
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> f(std::tmpfile(), std::fclose);
  if (!f) throw std::runtime_error("tmpfile failed");
  std::fwrite(file.data(), 1, file.size(), f.get());
  std::rewind(f.get());
  run.result = decode(f.get(), run.pixels, run.palette);
  // These are read straight after decode, before another decode can change what they report.
  run.screen = last_decode_screen();
  run.written = last_decode_pixels();
  return run;
}

// Packs codes least significant bit first, starting a new byte every 8 bits. Example: put(5, 3) on
// an empty stream gives byte 0x05; put(4, 3) then sets bit 5, giving 0x25.
void CodeStream::put(int code, int bits) {
  ++codes_;
  for (int i = 0; i < bits; ++i, ++nbits_) {
    if (nbits_ % 8 == 0) bytes_.push_back(0);
    if ((code >> i) & 1) bytes_.back() |= static_cast<uint8_t>(1 << (nbits_ % 8));
  }
}

// Each sub-block is a length byte and up to block_size bytes; an empty stream gives no bytes, and
// no zero-length terminator is added here.
Bytes CodeStream::sub_blocks(int block_size) const {
  Bytes out;
  for (size_t i = 0; i < bytes_.size(); i += static_cast<size_t>(block_size)) {
    const size_t n = std::min(bytes_.size() - i, static_cast<size_t>(block_size));
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(i),
               bytes_.begin() + static_cast<std::ptrdiff_t>(i + n));
  }
  return out;
}

CodeStream lzw_encode(std::span<const uint8_t> pixels, int min_code_size, LzwOptions options) {
  const int clear = 1 << min_code_size;
  const int ending = clear + 1;
  const int newcodes = clear + 2;
  CodeStream out;
  // The reader's state: its code width, next free table slot, and whether the
  // next code is the first of a table (at the start or after a clear), which
  // defines no entry.
  int width = min_code_size + 1;
  int slot = newcodes;
  bool first = true;
  std::map<std::pair<int, int>, int> table;

  // The clear code goes out at the old width, before the width drops back.
  auto reset = [&]() {
    out.put(clear, width);
    width = min_code_size + 1;
    slot = newcodes;
    first = true;
    table.clear();
  };
  // Tracks the reader: each code but the first of a table defines one slot, up to 4096, and the
  // width grows once the next slot reaches 1 << width, up to 12. Example: min code size 2 starts
  // at width 3, slot 6; the second code makes slot 7, the third slot 8, and codes after it are 4
  // bits.
  auto emit = [&](int code) {
    out.put(code, width);
    if (!first && slot < 4096) ++slot;
    first = false;
    if (slot >= (1 << width) && width < 12) ++width;
  };

  if (options.initial_clear) out.put(clear, width);
  if (pixels.empty()) {
    out.put(ending, width);
    return out;
  }
  int w = pixels[0];
  for (size_t i = 1; i < pixels.size(); ++i) {
    const int c = pixels[i];
    // Extends the current string while the table holds it, so the longest known prefix is emitted.
    if (auto it = table.find({w, c}); it != table.end()) {
      w = it->second;
      continue;
    }
    emit(w);
    // The reader defines entry `slot` when it takes the next code.
    if (slot < 4096)
      table[{w, c}] = slot;
    else if (options.clear_when_full)
      reset();
    w = c;
  }
  emit(w);
  out.put(ending, width);
  return out;
}

Bytes assemble(const RawGif &gif) {
  Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
  auto word = [&](int v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  word(gif.width);
  word(gif.height);
  int flags = 0;
  if (!gif.global_colors.empty()) {
    int bits = 0;
    // Finds the smallest size field whose table, 2^(bits+1) colours, holds the palette. Example: 4
    // colours (12 bytes) stop at bits 1, since 3 << 2 is 12.
    while ((3 << (bits + 1)) < static_cast<int>(gif.global_colors.size()))
      ++bits;
    // 0x80 marks a global colour table and 0x70 sets the colour resolution field to its highest
    // value.
    flags = 0x80 | 0x70 | bits;
  }
  out.push_back(static_cast<uint8_t>(flags));
  out.push_back(0);
  out.push_back(0);
  out.insert(out.end(), gif.global_colors.begin(), gif.global_colors.end());
  // One image at 0,0 the size of the screen, with no local table and no interlacing.
  out.push_back(0x2C);
  word(0);
  word(0);
  word(gif.width);
  word(gif.height);
  out.push_back(0);
  out.push_back(static_cast<uint8_t>(gif.min_code_size));
  out.insert(out.end(), gif.data.begin(), gif.data.end());
  // Tests clear terminator to build files that end right after the data.
  if (gif.terminator) out.insert(out.end(), {0x00, 0x3B});
  return out;
}

namespace {

// Reads with setjmp-based error handling; only plain data in this frame.
bool read_png_rows(std::FILE *file, PngRead *read, Bytes *rows_out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) return false;
  // libpng jumps back here on any read error; no objects with destructors live in this frame.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  read->width = static_cast<int>(png_get_image_width(png, info));
  read->height = static_cast<int>(png_get_image_height(png, info));
  read->bit_depth = png_get_bit_depth(png, info);
  read->color_type = png_get_color_type(png, info);
  png_colorp colors = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &colors, &count))
    for (int i = 0; i < count; ++i)
      read->palette.insert(read->palette.end(), {colors[i].red, colors[i].green, colors[i].blue});
  // Rows keep libpng's packed row layout and stride, with no unpacking.
  const size_t stride = png_get_rowbytes(png, info);
  rows_out->resize(stride * static_cast<size_t>(read->height));
  for (int y = 0; y < read->height; ++y)
    png_read_row(png, rows_out->data() + stride * static_cast<size_t>(y), nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

} // namespace

PngRead read_png(const std::filesystem::path &path) {
  PngRead read;
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(path.c_str(), "rb"),
                                                        std::fclose);
  if (!file) {
    read.error = "cannot open " + path.string();
    return read;
  }
  Bytes rows;
  read.ok = read_png_rows(file.get(), &read, &rows);
  if (!read.ok) read.error = "libpng could not read " + path.string();
  read.samples = std::move(rows);
  return read;
}

} // namespace gif_test
