// Test fixtures for the GIF decoder: files written by giflib, ImageMagick and a
// small LZW writer of our own (for streams no encoder writes), giflib as the
// reference reader, and a helper that runs the decoder on bytes in memory.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "image/gif.h"

namespace gif_test {

using Bytes = std::vector<uint8_t>;

// A scratch folder removed with everything in it when the object goes.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  std::filesystem::path path(const std::string &name) const { return dir_ / name; }

private:
  std::filesystem::path dir_;
};

Bytes read_file(const std::filesystem::path &path);
void write_file(const std::filesystem::path &path, std::span<const uint8_t> bytes);

// A deterministic colour table of `count` entries, 3 bytes each (8-bit RGB).
Bytes test_colors(int count, uint32_t seed);

// One image as giflib's encoder should write it.
struct GiflibImage {
  int screen_width = 0;
  int screen_height = 0;
  int global_colors = 0; // 0: no global table; else a power of two, 2..256
  int left = 0, top = 0, width = 0, height = 0;
  int local_colors = 0; // 0: no local table
  bool interlaced = false;
  bool extensions = false; // GIF89a graphic control, comment and application blocks first
  Bytes pixels;            // width x height indices in stored row order
};

// Writes the image with EGifOpenFileName / EGifPutScreenDesc / EGifPutImageDesc /
// EGifPutLine and returns the file's bytes.
Bytes write_with_giflib(const GiflibImage &image);

// What giflib reads from a file: the screen, the global table shifted to 6
// bits and the first image's rows in stored order (DGifOpen + DGifGetLine).
struct GiflibRead {
  bool ok = false;
  std::string error;
  int screen_width = 0;
  int screen_height = 0;
  Bytes palette6; // 3 x global colours
  int image_width = 0;
  int image_height = 0;
  Bytes indices; // image_width x image_height, stored row order
};
GiflibRead read_with_giflib(const Bytes &file);

// Runs ImageMagick's `convert` with `args` (the last one being the output
// file in `dir`) and returns the file it wrote. Fails the test when it cannot.
Bytes convert_with_imagemagick(const TempDir &dir, const std::string &args,
                               const std::string &out_name);

// The decoder run on bytes: a pixel buffer of `buffer_size` bytes filled with
// `fill`, a palette filled with `palette_fill`.
struct DecodeRun {
  int result = 0;
  Bytes pixels;
  std::array<uint8_t, 768> palette{};
  GifScreen screen;
  size_t written = 0; // last_decode_pixels()
};
DecodeRun decode_bytes(std::span<const uint8_t> file, size_t buffer_size, uint8_t fill = 0,
                       uint8_t palette_fill = 0);

// Codes packed least significant bit first, each with its own width.
class CodeStream {
public:
  void put(int code, int bits);
  // The packed bytes as data sub-blocks of at most `block_size` bytes, without
  // the zero-length terminator.
  Bytes sub_blocks(int block_size = 255) const;
  const Bytes &bytes() const { return bytes_; }
  size_t codes() const { return codes_; }

private:
  Bytes bytes_;
  size_t nbits_ = 0;
  size_t codes_ = 0;
};

struct LzwOptions {
  bool initial_clear = true;   // start with a clear code
  bool clear_when_full = true; // false: keep the full 12-bit table until the end
};

// LZW-encodes `pixels` with minimum code size `min_code_size` (2..9), tracking
// the reader's table exactly so the code widths match, and ends with the end code.
CodeStream lzw_encode(std::span<const uint8_t> pixels, int min_code_size, LzwOptions options = {});

// A whole GIF89a file: screen descriptor, optional global table (8-bit RGB),
// one image descriptor covering the screen, the code size byte, `data`
// (sub-blocks), the terminator and the trailer.
struct RawGif {
  int width = 0;
  int height = 0;
  Bytes global_colors; // 3 x power of two entries, or empty
  int min_code_size = 8;
  Bytes data;             // sub-blocks as they go into the file
  bool terminator = true; // the zero-length sub-block and trailer after `data`
};
Bytes assemble(const RawGif &gif);

// A PNG as libpng reads it, samples unchanged (16-bit ones most significant
// byte first), for checking the tools' PNG output.
struct PngRead {
  bool ok = false;
  std::string error;
  int width = 0, height = 0, bit_depth = 0, color_type = 0;
  Bytes palette; // 3 x entries, 8-bit
  Bytes samples; // rows laid end to end
};
PngRead read_png(const std::filesystem::path &path);

} // namespace gif_test
