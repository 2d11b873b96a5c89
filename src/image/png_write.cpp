/*
 * Writes PNG files through libpng. The two public writers check sizes, lay their input out as rows
 * of PNG-ordered bytes in a vector, and pass a PngLayout to write_png. write_png opens the file
 * and calls write_rows. libpng errors go to on_png_error, which copies the message into a
 * PngErrors and longjmps back to the setjmp in write_rows; that branch frees libpng's structures
 * and returns false. write_png turns each failure into a message naming the path, and returns ""
 * only after the stream has been flushed and closed without error.
 */
#include "image/png_write.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/file.h"

namespace {

// libpng reports errors through a callback that must not return; it longjmps
// back into write_rows, whose frame holds only plain data.
struct PngErrors {
  // Filled by on_png_error, or by write_rows when libpng cannot allocate; snprintf cuts longer
  // messages to 199 characters plus the terminator.
  char message[200];
};

void on_png_error(png_structp png, png_const_charp message) {
  auto *errors = static_cast<PngErrors *>(png_get_error_ptr(png));
  std::snprintf(errors->message, sizeof errors->message, "%s", message);
  png_longjmp(png, 1);
}

// Warnings are dropped; only errors end a write.
void on_png_warning(png_structp, png_const_charp) {}

// One image as libpng should see it. bit_depth and color_type go straight into the IHDR header,
// and `image` must hold `height` rows of at least `stride` bytes each.
struct PngLayout {
  int width;
  int height;
  int bit_depth;
  int color_type;
  const png_color *palette; // 256 entries, or null
  const uint8_t *image;     // rows of `stride` bytes, in PNG byte order
  size_t stride;
};

// Returns false with errors->message set on any libpng failure. The setjmp must come before the
// first libpng call that can fail, since the longjmp from on_png_error lands there.
bool write_rows(std::FILE *file, const PngLayout &layout, PngErrors *errors) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, errors, on_png_error, on_png_warning);
  if (!png) {
    std::snprintf(errors->message, sizeof errors->message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // setjmp returns nonzero when on_png_error jumps back here. A missing info struct and any later
  // error both take this branch, which destroys whatever was created.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(layout.width),
               static_cast<png_uint_32>(layout.height), layout.bit_depth, layout.color_type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The palette always has 256 entries, matching the 8-bit indexed layout that write_indexed_png
  // builds.
  if (layout.palette) png_set_PLTE(png, info, layout.palette, 256);
  png_write_info(png, info);
  for (int y = 0; y < layout.height; ++y)
    png_write_row(png, layout.image + static_cast<size_t>(y) * layout.stride);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

std::string write_png(const std::string &path, const PngLayout &layout) {
  if (layout.width <= 0 || layout.height <= 0)
    return path + ": cannot write a PNG of " + std::to_string(layout.width) + " x " +
           std::to_string(layout.height) + " pixels";
  File file = open_file(path.c_str(), "wb");
  if (!file) return "cannot create " + path + ": " + std::strerror(errno);
  PngErrors errors{};
  if (!write_rows(file.get(), layout, &errors)) return path + ": " + errors.message;
  // fflush and ferror catch buffered write failures that libpng's own calls did not report.
  // release then hands the stream to fclose so that its result can be checked too.
  if (std::fflush(file.get()) != 0 || std::ferror(file.get()))
    return "cannot write " + path + ": " + std::strerror(errno);
  if (std::fclose(file.release()) != 0) return "cannot write " + path + ": " + std::strerror(errno);
  return "";
}

// A bound on the pixels of one output image, so a large scale cannot make the
// writer allocate without limit.
constexpr int64_t kMaxPngPixels = int64_t{1} << 30;

// True for a zero or negative side, which write_png later refuses. Otherwise the span must hold
// width x height values: 320 x 200 needs at least 64,000.
bool pixels_fit(size_t have, int width, int height) {
  return width <= 0 || height <= 0 || have >= static_cast<size_t>(width) * height;
}

} // namespace

std::string write_indexed_png(const std::string &path, std::span<const uint8_t> pixels, int width,
                              int height, std::span<const uint8_t, 768> palette, int scale) {
  if (scale < 1) return path + ": scale must be at least 1";
  if (!pixels_fit(pixels.size(), width, height))
    return path + ": fewer pixels than " + std::to_string(width) + " x " + std::to_string(height);
  // Both scaled sides must stay within PNG's 31-bit size limit.
  if (static_cast<int64_t>(width) * scale > PNG_UINT_31_MAX ||
      static_cast<int64_t>(height) * scale > PNG_UINT_31_MAX)
    return path + ": image too large at scale " + std::to_string(scale);
  // The product is formed in 64 bits. 4096 x 4096 at scale 8 gives 32768 x 32768, exactly 2^30
  // pixels, and passes; scale 9 is refused.
  if (static_cast<int64_t>(width) * scale * height * scale > kMaxPngPixels)
    return path + ": image too large at scale " + std::to_string(scale);

  png_color colors[256];
  for (int i = 0; i < 256; ++i) {
    // Keeps the low six bits and repeats their top two bits below them: 63 becomes 252 | 3 = 255,
    // 32 becomes 128 | 2 = 130, and 0 stays 0.
    auto widen = [](uint8_t c) {
      c &= 0x3F;
      return static_cast<png_byte>((c << 2) | (c >> 4));
    };
    colors[i] =
        png_color{widen(palette[3 * i]), widen(palette[3 * i + 1]), widen(palette[3 * i + 2])};
  }

  // A negative side passes the checks above and gives 0 here, so the image is empty and write_png
  // refuses it.
  const int out_width = std::max(width, 0) * scale;
  const int out_height = std::max(height, 0) * scale;
  std::vector<uint8_t> image(static_cast<size_t>(out_width) * out_height);
  for (int y = 0; y < out_height; ++y) {
    // Output row y reads source row y / scale, and column x reads column x / scale: at scale 3,
    // output rows 0 to 2 all copy source row 0.
    const uint8_t *src = pixels.data() + static_cast<size_t>(y / scale) * width;
    uint8_t *dst = image.data() + static_cast<size_t>(y) * out_width;
    for (int x = 0; x < out_width; ++x)
      dst[x] = src[x / scale];
  }
  return write_png(path, PngLayout{out_width, out_height, 8, PNG_COLOR_TYPE_PALETTE, colors,
                                   image.data(), static_cast<size_t>(out_width)});
}

std::string write_grey16_png(const std::string &path, std::span<const uint16_t> pixels, int width,
                             int height) {
  if (!pixels_fit(pixels.size(), width, height))
    return path + ": fewer pixels than " + std::to_string(width) + " x " + std::to_string(height);
  // PNG stores 16-bit samples most significant byte first.
  const size_t count = width > 0 && height > 0 ? static_cast<size_t>(width) * height : 0;
  std::vector<uint8_t> image(2 * count);
  // Each value becomes two bytes, high byte first: 0x1234 is stored as 0x12, 0x34.
  for (size_t i = 0; i < count; ++i) {
    image[2 * i] = static_cast<uint8_t>(pixels[i] >> 8);
    image[2 * i + 1] = static_cast<uint8_t>(pixels[i] & 0xFF);
  }
  // The stride is two bytes per pixel. A non-positive side gives an empty image, which write_png
  // refuses.
  return write_png(path, PngLayout{width, height, 16, PNG_COLOR_TYPE_GRAY, nullptr, image.data(),
                                   2 * static_cast<size_t>(std::max(width, 0))});
}
