/*
 * Writes an import's files as one data folder that appears whole or not at all, and decides
 * beforehand whether an existing folder may be replaced. write_data_folder calls target_problem
 * first, writes every file and then the list into a hidden temporary folder beside the target, and
 * renames it into place, moving any old folder aside first. target_problem uses
 * not_from_an_import, which trusts the folder's list when there is one and otherwise a fixed set
 * of names. ParentFolders makes the missing folders above the target outermost first and removes
 * them innermost first, unless keep() cleared its record.
 */
#include "import/write_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>

#include "core/file.h"
#include "datagen/art/pictures.h"
#include "datagen/art/textures.h"

namespace import {
namespace {

namespace fs = std::filesystem;

// listed_files accepts a list only when its first line equals this text exactly, so changing it
// makes existing lists unreadable and their folders fall back to import_file_name.
constexpr std::string_view kFileListHeading =
    "snowfall-tool import wrote these files; --force replaces a folder holding only them";

std::string write_file(const fs::path &path, const std::vector<uint8_t> &bytes) {
  // Cleared so that a short fwrite that sets no errno reports "short write" rather than a stale
  // error.
  errno = 0;
  File f = open_file(path.c_str(), "wb");
  if (!f) return path.string() + ": " + std::strerror(errno);
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size())
    return path.string() + ": " + (errno ? std::strerror(errno) : "short write");
  // Closed here rather than left to File, so that an fclose failure (buffered bytes not reaching
  // the file) becomes the result.
  std::FILE *raw = f.release();
  if (std::fclose(raw) != 0) return path.string() + ": " + std::strerror(errno);
  return {};
}

// A new empty folder beside `dir`, named after it. The folder above must be
// there already.
std::string make_temporary_beside(const fs::path &dir, fs::path &made) {
  fs::path parent = dir.parent_path();
  if (parent.empty()) parent = ".";
  // For example, dir "out/data" gives "out/.data.import-XXXXXX"; mkdtemp replaces the Xs in place.
  // The folder sits in the same parent as dir, so the later rename stays within that folder.
  std::string pattern = (parent / ("." + dir.filename().string() + ".import-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) return parent.string() + ": " + std::strerror(errno);
  made = pattern;
  return {};
}

// The list of `files`, sorted, so the same import writes the same bytes.
std::vector<uint8_t> file_list(const FileList &files) {
  std::vector<std::string> names;
  for (const auto &file : files)
    names.push_back(file.first);
  std::sort(names.begin(), names.end());
  std::string text(kFileListHeading);
  text += '\n';
  for (const std::string &name : names)
    text += name + '\n';
  return {text.begin(), text.end()};
}

// The names a folder's list gives, or nothing when it has no list.
std::optional<std::set<std::string>> listed_files(const fs::path &folder) {
  std::ifstream in(folder / kFileList);
  if (!in) return std::nullopt;
  std::set<std::string> names;
  std::string line;
  // A missing or different first line counts as no list at all.
  if (!std::getline(in, line) || line != kFileListHeading) return std::nullopt;
  while (std::getline(in, line))
    names.insert(line);
  return names;
}

// A name an import writes: the scene, the tune, the palette files, the
// pictures and textures of the show, and the model's own textures and
// swatches. Imports made before the folder held a list wrote only these.
bool import_file_name(const std::string &name) {
  // Built once, on the first call.
  static const std::set<std::string, std::less<>> fixed = [] {
    std::set<std::string, std::less<>> names = {"toot.3ds", "poppi.xm", "paletti8.gif",
                                                "colormap.dat", "SWATCHES.GIF"};
    for (const art::CreditPicture &p : art::kCreditPictures)
      names.emplace(p.file);
    for (std::string_view t :
         {art::kTexDefault, art::kTexFlare, art::kTexReflection, art::kTexSnowGround})
      names.emplace(t);
    return names;
  }();
  if (fixed.count(name)) return true;
  // The model's textures: TEX01.GIF, TEX02.GIF and so on.
  const bool numbered =
      name.size() > 7 && name.rfind("TEX", 0) == 0 &&
      name.compare(name.size() - 4, 4, ".GIF") == 0 &&
      std::all_of(name.begin() + 3, name.end() - 4, [](char c) { return c >= '0' && c <= '9'; });
  return numbered;
}

// What in `folder` no import wrote, each folder's name with a slash after it;
// nothing when an import could have made the folder as it is.
std::vector<std::string> not_from_an_import(const fs::path &folder, bool &has_scene) {
  const auto listed = listed_files(folder);
  std::vector<std::string> others;
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    // A link or a subfolder never counts as ours, even when its name is listed.
    const bool file = entry.is_regular_file(ec) && !entry.is_symlink(ec);
    const bool ours = listed ? name == kFileList || listed->count(name) : import_file_name(name);
    if (name == "toot.3ds") has_scene = true;
    if (!file || !ours) others.push_back(name + (entry.is_directory(ec) ? "/" : ""));
  }
  // A folder with a readable list counts as an import's even without toot.3ds.
  if (listed) has_scene = true;
  std::sort(others.begin(), others.end());
  return others;
}

// "a, b and c", or the first three and how many more.
std::string named(const std::vector<std::string> &names) {
  constexpr size_t kShown = 3;
  std::string text;
  const size_t shown = std::min(names.size(), kShown);
  for (size_t i = 0; i < shown; ++i)
    text += (i == 0 ? "" : i + 1 == shown && names.size() == shown ? " and " : ", ") + names[i];
  if (names.size() > shown) text += " and " + std::to_string(names.size() - shown) + " more";
  return text;
}

} // namespace

fs::path folder_named(const std::string &dir) {
  std::string plain = dir;
  // "data//" becomes "data", while a lone "/" stays as it is.
  while (plain.size() > 1 && plain.back() == '/')
    plain.pop_back();
  const fs::path path(plain);
  std::error_code ec;
  // Only a link to a folder is followed; if canonical fails, the link's own path stands.
  if (fs::is_symlink(path, ec) && fs::is_directory(path, ec)) {
    const fs::path real = fs::canonical(path, ec);
    if (!ec) return real;
  }
  return path;
}

std::string target_problem(const std::string &dir, bool force) {
  std::error_code ec;
  const fs::path path = folder_named(dir);
  // "/", "." and ".." name no folder that could be replaced by renaming.
  if (path.filename().empty() || path.filename() == "." || path.filename() == "..")
    return "name the folder itself, not " + dir;
  // symlink_status reports a link as a link. Links to folders were already followed, so a link
  // here points at a non-folder or at nothing.
  const fs::file_status status = fs::symlink_status(path, ec);
  if (status.type() == fs::file_type::not_found) return {};
  if (fs::is_symlink(status))
    return fs::exists(path, ec) ? "exists and is not a folder" : "is a link to nothing";
  if (!fs::is_directory(status)) return "exists and is not a folder";
  // An empty folder may be replaced even without force.
  if (fs::is_empty(path, ec)) return {};
  if (!force) return "exists and is not empty (--force replaces a folder an import made)";
  bool has_scene = false;
  const std::vector<std::string> others = not_from_an_import(path, has_scene);
  if (!others.empty()) return "holds " + named(others) + ", which no import wrote: not replaced";
  if (!has_scene) return "is not a folder an import made (no toot.3ds): not replaced";
  return {};
}

std::string ParentFolders::make(const std::string &dir) {
  std::vector<fs::path> missing;
  std::error_code ec;
  // Walks upward until it meets a folder that exists; the root's parent is the root itself, which
  // ends the loop there.
  for (fs::path p = folder_named(dir).parent_path(); !p.empty() && !fs::exists(p, ec);
       p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  // Reversed so that each folder is made after the folder above it.
  std::reverse(missing.begin(), missing.end());
  for (const fs::path &p : missing) {
    if (!fs::create_directory(p, ec) && ec) return p.string() + ": " + ec.message();
    made_.push_back(p);
  }
  return {};
}

ParentFolders::~ParentFolders() {
  std::error_code ec;
  // Innermost first. remove fails into ec on a folder that is not empty, so only empty folders go.
  for (auto p = made_.rbegin(); p != made_.rend(); ++p)
    fs::remove(*p, ec); // only an empty folder goes
}

std::string write_data_folder(const FileList &files, const std::string &dir_named, bool force,
                              const std::function<bool()> &stopped) {
  const std::string problem = target_problem(dir_named, force);
  if (!problem.empty()) return dir_named + ": " + problem;
  const fs::path dir = folder_named(dir_named);
  // An empty function never stops the writing.
  const auto stop = [&stopped] { return stopped && stopped(); };
  fs::path temporary;
  if (std::string e = make_temporary_beside(dir, temporary); !e.empty()) return e;
  std::error_code ec;
  // Every failure once the temporary exists goes through this, so no half-written folder is left
  // behind.
  const auto give_up = [&](std::string reason) {
    std::error_code ignored;
    fs::remove_all(temporary, ignored);
    return reason;
  };
  for (const auto &[name, bytes] : files) {
    if (std::string e = write_file(temporary / name, bytes); !e.empty()) return give_up(e);
    if (stop()) return give_up("stopped");
  }
  if (std::string e = write_file(temporary / kFileList, file_list(files)); !e.empty())
    return give_up(e);
  // mkdtemp makes the folder readable by its owner only; this gives it the usual folder
  // permissions.
  fs::permissions(temporary,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  ec);
  if (stop()) return give_up("stopped");
  // An old folder is moved aside first, so a failed rename puts it back.
  fs::path old;
  if (fs::exists(dir, ec)) {
    // This only takes a free unique name: the empty folder is removed at once so that dir can be
    // renamed onto it.
    if (std::string e = make_temporary_beside(dir, old); !e.empty()) return give_up(e);
    fs::remove(old, ec);
    fs::rename(dir, old, ec);
    if (ec) return give_up(dir.string() + ": " + ec.message());
  }
  fs::rename(temporary, dir, ec);
  if (ec) {
    // The temporary is removed first, then the old folder goes back under its name.
    const std::string reason = give_up(dir.string() + ": " + ec.message());
    std::error_code ignored;
    if (!old.empty()) fs::rename(old, dir, ignored);
    return reason;
  }
  // The old folder is deleted only once the new one stands in its place.
  if (!old.empty()) fs::remove_all(old, ec);
  return {};
}

} // namespace import
