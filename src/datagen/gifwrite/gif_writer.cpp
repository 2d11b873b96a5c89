/*
 * Turns an index-colour image into the bytes of a single-frame GIF held in memory. encode first
 * checks the image and copies its palette into a giflib colour map. It then opens a giflib encoder
 * whose output callback appends to a local vector, writes the screen and image descriptors, feeds
 * the pixels row by row, and closes the encoder to flush the file.
 */
#include "datagen/gifwrite/gif_writer.h"

#include <gif_lib.h>

#include <bit>
#include <memory>

namespace gifwrite {
namespace {

// giflib's output callback: appends to the vector behind UserData.
int append_bytes(GifFileType *gif, const GifByteType *bytes, int count) {
  auto *out = static_cast<std::vector<uint8_t> *>(gif->UserData);
  out->insert(out->end(), bytes, bytes + count);
  // Returning count reports every byte as written.
  return count;
}

// Closes an encoder left open by an early return in encode; the close's own error code is dropped
// because an error is already being reported.
struct GifCloser {
  void operator()(GifFileType *gif) const {
    int ignored = 0;
    EGifCloseFile(gif, &ignored);
  }
};

struct MapFreer {
  void operator()(ColorMapObject *map) const { GifFreeMapObject(map); }
};

// The message is the failing step, a colon and giflib's text for the code, with a fallback when
// giflib has no text for it.
std::string giflib_error(const char *step, int code) {
  const char *text = GifErrorString(code);
  return std::string(step) + ": " + (text ? text : "unknown giflib error");
}

// Empty when the image can be written; otherwise what is wrong with it.
std::string check_image(const Image &image) {
  // 65535 is the largest value the GIF format's 16-bit width and height fields hold.
  if (image.width < 1 || image.width > 65535 || image.height < 1 || image.height > 65535)
    return "image size out of range";
  if (image.pixels.size() != static_cast<size_t>(image.width) * image.height)
    return "pixel count does not match the image size";
  const size_t entries = image.rgb.size() / 3;
  // A GIF colour table holds 2 to the power of its bit depth entries: 48 bytes give 16 entries and
  // pass, while 18 bytes give 6 and fail.
  if (image.rgb.size() % 3 != 0 || entries < 2 || entries > 256 || !std::has_single_bit(entries))
    return "colour table must hold 2, 4, ..., 256 entries";
  for (uint8_t p : image.pixels)
    if (p >= entries) return "pixel index past the colour table";
  return {};
}

} // namespace

std::vector<uint8_t> encode(const Image &image, std::string &error) {
  error = check_image(image);
  if (!error.empty()) return {};

  const int entries = static_cast<int>(image.rgb.size() / 3);
  // The map is declared before the encoder, so on every return the encoder is closed before the
  // map is freed.
  std::unique_ptr<ColorMapObject, MapFreer> map(GifMakeMapObject(entries, nullptr));
  if (!map) {
    error = "out of memory for the colour table";
    return {};
  }
  for (int i = 0; i < entries; ++i)
    map->Colors[i] = {image.rgb[3 * i], image.rgb[3 * i + 1], image.rgb[3 * i + 2]};

  std::vector<uint8_t> out;
  int code = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(EGifOpen(&out, append_bytes, &code));
  if (!gif) {
    error = giflib_error("EGifOpen", code);
    return {};
  }
  // The logical screen equals the image and carries the global map at its bit depth (4 bits for 16
  // entries); the image descriptor places one non-interlaced frame at 0,0 with no local map.
  if (EGifPutScreenDesc(gif.get(), image.width, image.height, map->BitsPerPixel, 0, map.get()) ==
          GIF_ERROR ||
      EGifPutImageDesc(gif.get(), 0, 0, image.width, image.height, false, nullptr) == GIF_ERROR) {
    error = giflib_error("EGifPut*Desc", gif->Error);
    return {};
  }
  for (int y = 0; y < image.height; ++y) {
    // giflib takes a non-const line; it only reads it.
    auto *row =
        const_cast<GifPixelType *>(image.pixels.data() + static_cast<size_t>(y) * image.width);
    if (EGifPutLine(gif.get(), row, image.width) == GIF_ERROR) {
      error = giflib_error("EGifPutLine", gif->Error);
      return {};
    }
  }
  // EGifCloseFile takes over the handle, so it is released first to keep GifCloser from closing it
  // a second time; the close also writes the trailer, so out is complete only after it.
  GifFileType *raw = gif.release();
  if (EGifCloseFile(raw, &code) == GIF_ERROR) {
    error = giflib_error("EGifCloseFile", code);
    return {};
  }
  return out;
}

} // namespace gifwrite
