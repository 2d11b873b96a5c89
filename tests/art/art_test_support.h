// Helpers shared by the art tests: temporary folders, running snowfall-tool,
// reading files.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace art_test {

using Bytes = std::vector<uint8_t>;

inline Bytes read_file(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string read_text(const std::filesystem::path &path) {
  const Bytes b = read_file(path);
  return std::string(b.begin(), b.end());
}

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "snowfall-art-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::filesystem::path &path() const { return path_; }

private:
  std::filesystem::path path_;
};

struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

inline std::string quoted(const std::string &s) { return "'" + s + "'"; }

// Runs snowfall-tool with `args` (already quoted where needed), capturing its
// output in files under `scratch`.
inline ToolRun run_tool(const TempDir &scratch, const std::string &args) {
  const auto out = scratch.path() / "stdout.txt";
  const auto err = scratch.path() / "stderr.txt";
  const std::string command = quoted(SNOWFALL_TOOL) + " " + args + " >" + quoted(out.string()) +
                              " 2>" + quoted(err.string());
  const int raw = std::system(command.c_str());
  const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return {status, read_text(out), read_text(err)};
}

} // namespace art_test
