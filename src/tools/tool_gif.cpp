// snowfall-tool gif: decodes a GIF with the show's decoder and reports what
// the show would get, optionally writing the pixels, the palette and a PNG.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file.h"
#include "core/json.h"
#include "image/gif.h"
#include "image/png_write.h"
#include "tools/args.h"
#include "tools/tool.h"

namespace {

const char kHelp[] =
    "usage: snowfall-tool gif FILE [--raw OUT] [--palette OUT] [--png OUT]\n"
    "\n"
    "Decodes FILE with the show's GIF decoder into a zero-filled buffer of the\n"
    "logical screen's size and prints one JSON line:\n"
    "  {\"width\":W,\"height\":H,\"result\":R,\"colors\":C}\n"
    "R is the decoder's result (0 decoded, -10 out of memory, -20 LZW code size\n"
    "not within 2..9, -30 the data ends before the end code, -40 damaged code\n"
    "chain); C is the number of global colour-table entries written.\n"
    "\n"
    "  --raw OUT      write the W x H colour indices, rows of W bytes\n"
    "  --palette OUT  write the 3 x C palette bytes, 6-bit red, green, blue\n"
    "  --png OUT      write an 8-bit indexed PNG (entries the file lacks are black)\n"
    "\n"
    "Exit status: 0 when R is 0; 1 when the file cannot be read, its screen is\n"
    "larger than 2^26 pixels, R is not 0 or an output cannot be written; 2 on a\n"
    "usage error.\n";

// No file a person would use has a larger screen; the cap keeps a damaged
// header from making the tool allocate gigabytes.
constexpr int64_t kMaxScreenPixels = int64_t{1} << 26;

struct Options {
  const char *file = nullptr;
  const char *raw = nullptr;
  const char *palette = nullptr;
  const char *png = nullptr;
};

// Parses the arguments; returns the exit status for a usage error or --help.
std::optional<int> parse(std::span<char *> args, Options &options) {
  const auto file_option = [](std::string_view name, const char *&target) {
    return OptionRule{name, true, [&target](const char *value) {
                        target = value;
                        return std::string();
                      }};
  };
  const OptionRule rules[] = {
      file_option("--raw", options.raw),
      file_option("--palette", options.palette),
      file_option("--png", options.png),
  };
  return parse_command_line({"gif", kHelp, "FILE", "a file name"}, args, rules, options.file);
}

int fail(const std::string &message) {
  std::fprintf(stderr, "snowfall-tool gif: %s\n", message.c_str());
  return kExitFailure;
}

// Writes `bytes` to `path`; "" or an error message. With no bytes (a screen
// of width or height 0) the file is made empty: an empty vector's data() may
// be null, which fwrite must not be given.
std::string write_bytes(const char *path, const uint8_t *bytes, size_t count) {
  const File out = open_file(path, "wb");
  if (!out) return std::string("cannot create ") + path + ": " + std::strerror(errno);
  if ((count != 0 && std::fwrite(bytes, 1, count, out.get()) != count) ||
      std::fflush(out.get()) != 0)
    return std::string("cannot write ") + path + ": " + std::strerror(errno);
  return "";
}

} // namespace

int tool_gif(std::span<char *> args) {
  Options options;
  if (const std::optional<int> status = parse(args, options)) return *status;
  const std::string name = options.file;

  const File file = open_file(options.file, "rb");
  if (!file) return fail("cannot open " + name + ": " + std::strerror(errno));
  const std::optional<GifScreen> screen = peek_gif_screen(file.get());
  if (!screen) {
    if (std::ferror(file.get())) return fail("cannot read " + name + ": " + std::strerror(errno));
    return fail(name + ": not a GIF: the file ends within its 13-byte header");
  }
  const int64_t pixels = int64_t{screen->width} * screen->height;
  if (pixels > kMaxScreenPixels)
    return fail(name + ": logical screen of " + std::to_string(screen->width) + " x " +
                std::to_string(screen->height) + " = " + std::to_string(pixels) +
                " pixels is larger than the 67108864 (2^26) this tool decodes");

  std::vector<uint8_t> buffer(static_cast<size_t>(pixels), 0);
  std::array<uint8_t, 768> palette{};
  const int result = decode(file.get(), buffer, palette);
  const GifScreen read = last_decode_screen();

  JsonWriter json;
  json.begin_object()
      .key("width")
      .value(screen->width)
      .key("height")
      .value(screen->height)
      .key("result")
      .value(result)
      .key("colors")
      .value(read.colors)
      .end_object();
  std::printf("%s\n", json.str().c_str());
  std::fflush(stdout);

  // The outputs show what the decoder gave, also after a failed decode.
  int status = kExitOk;
  auto check = [&status](const std::string &error) {
    if (!error.empty()) status = fail(error);
  };
  if (options.raw) check(write_bytes(options.raw, buffer.data(), buffer.size()));
  if (options.palette)
    check(write_bytes(options.palette, palette.data(), 3 * static_cast<size_t>(read.colors)));
  if (options.png)
    check(write_indexed_png(options.png, buffer, screen->width, screen->height, palette));
  if (result != kGifOk)
    status =
        fail(name + ": " + gif_result_text(result) + " (result " + std::to_string(result) + ")");
  return status;
}
