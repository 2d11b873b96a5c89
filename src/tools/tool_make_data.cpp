// snowfall-tool make-data DIR: writes the show's own data set into DIR.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/file.h"
#include "core/json.h"
#include "datagen/art/art.h"
#include "datagen/tune/tune.h"
#include "datagen/village/village.h"
#include "tools/tool.h"

namespace {

const char kHelp[] =
    "usage: snowfall-tool make-data DIR\n"
    "\n"
    "Writes the show's data files into DIR, creating it when needed and replacing\n"
    "files of the same names: the scene, the tune, the palette and shading table\n"
    "(paletti8.gif), the colour map, the three credit pictures and the textures.\n"
    "The files are the same, byte for byte, on every run.\n"
    "On success prints one JSON line: {\"dir\":DIR,\"files\":[names...]}.\n"
    "Exit status: 0 written, 1 a file could not be written, 2 usage error.\n";

// Pairs a file name with the generator of its bytes; generators run only when the file is about to
// be written.
struct DataFile {
  std::string name;
  std::function<std::vector<uint8_t>()> make;
};

// Every file of the show's data set, in the order they are written. Each
// generator adds one line here.
std::vector<DataFile> show_data_files() {
  // The four fixed files come first, then one entry per credit picture and per texture, in table
  // order.
  std::vector<DataFile> files = {
      {"toot.3ds", make_village_scene},
      {"poppi.xm", make_tune_module},
      {std::string(art::kPaletteFile), art::make_palette_gif},
      {std::string(art::kColormapFile), art::make_colormap},
  };
  for (const art::CreditPicture &p : art::kCreditPictures)
    files.push_back({std::string(p.file), [f = p.file] { return art::make_credit_gif(f); }});
  for (const art::TextureInfo &t : art::kTextures)
    files.push_back({std::string(t.file), [f = t.file] { return art::make_texture_gif(f); }});
  return files;
}

// Writes `bytes` to `path`; on failure returns the system's reason.
std::string write_file(const std::filesystem::path &path, const std::vector<uint8_t> &bytes) {
  // errno is cleared so that a short fwrite that sets no errno reports "short write" rather than
  // an older error.
  errno = 0;
  File f = open_file(path.c_str(), "wb");
  if (!f) return std::strerror(errno);
  // An empty file skips fwrite and is still created empty by the open.
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size())
    return errno ? std::strerror(errno) : "short write";
  if (std::fflush(f.get()) != 0) return std::strerror(errno);
  // The stream is taken out of f before fclose, so fclose's result can be checked: buffered data
  // may still fail there.
  std::FILE *raw = f.release();
  if (std::fclose(raw) != 0) return std::strerror(errno);
  return {};
}

int fail(const std::string &what, const std::string &reason) {
  std::fprintf(stderr, "snowfall-tool make-data: %s: %s\n", what.c_str(), reason.c_str());
  return kExitFailure;
}

} // namespace

// Takes exactly one argument, DIR; any argument starting with '-' other than "-" alone is
// rejected, and --help wins wherever it stands.
int tool_make_data(std::span<char *> args) {
  std::vector<std::string_view> positional;
  for (char *arg : args) {
    const std::string_view a = arg;
    if (a == "--help" || a == "-h") {
      std::fputs(kHelp, stdout);
      return kExitOk;
    }
    if (a.size() > 1 && a[0] == '-')
      return usage_error("make-data", "unknown option " + std::string(a));
    positional.push_back(a);
  }
  // With no DIR the message is "missing DIR"; with two or more, "too many arguments".
  if (positional.size() != 1)
    return usage_error("make-data", positional.empty() ? "missing DIR" : "too many arguments");

  const std::filesystem::path dir(positional[0]);
  std::error_code ec;
  // create_directories is not an error when DIR already exists; the check below then rejects a DIR
  // that exists as an ordinary file.
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail("cannot create " + dir.string(), ec.message());
  if (!std::filesystem::is_directory(dir, ec)) return fail(dir.string(), "not a directory");

  JsonWriter json;
  json.begin_object().key("dir").value(dir.string()).key("files").begin_array();
  // Files are written in list order and the first failure returns at once, leaving the files
  // already written in place and printing no JSON.
  for (const DataFile &file : show_data_files()) {
    const std::filesystem::path path = dir / file.name;
    const std::string reason = write_file(path, file.make());
    if (!reason.empty()) return fail("cannot write " + path.string(), reason);
    json.value(file.name);
  }
  json.end_array().end_object();
  std::puts(json.str().c_str());
  return kExitOk;
}
