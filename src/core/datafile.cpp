/*
 * Looks up data files in one folder: the name as spelled first, then any entry matching with ASCII
 * letters folded, taking the byte-smallest regular file. Non-plain names are refused before any
 * path is built.
 */
#include "core/datafile.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

char fold_case(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return fold_case(x) == fold_case(y);
         });
}

// An empty dir becomes "." and a slash is added only when missing, so join("", "a.png") gives
// "./a.png".
std::string join(std::string_view dir, std::string_view name) {
  std::string path(dir.empty() ? std::string_view(".") : dir);
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

// Follows symbolic links, as opening the file would; any error counts as "no".
bool is_regular(const fs::path &path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

} // namespace

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("/\\") == std::string_view::npos;
}

std::optional<std::string> find_data_file(std::string_view dir, std::string_view name) {
  if (!is_plain_file_name(name)) return std::nullopt;
  const std::string exact = join(dir, name);
  if (is_regular(exact)) return exact;

  std::error_code ec;
  fs::directory_iterator it(dir.empty() ? fs::path(".") : fs::path(dir), ec);
  std::optional<std::string> best;
  // A read error ends the scan but keeps any match found so far.
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (!same_name_ignoring_case(entry, name)) continue;
    // Keeping the smallest name makes the choice independent of directory order: "TEX.PNG" beats
    // "tex.png" since 'T' < 't'.
    if (best && entry >= *best) continue;
    if (is_regular(it->path())) best = entry;
  }
  if (!best) return std::nullopt;
  return join(dir, *best);
}

std::string data_file_path(std::string_view dir, std::string_view name) {
  if (auto found = find_data_file(dir, name)) return *found;
  return join(dir, name);
}

std::string folder_of(std::string_view path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  // "/a.png" yields "/", not an empty folder.
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}
