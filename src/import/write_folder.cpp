#include "import/write_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/file.h"

namespace import {
namespace {

namespace fs = std::filesystem;

std::string write_file(const fs::path &path, const std::vector<uint8_t> &bytes) {
  errno = 0;
  File f = open_file(path.c_str(), "wb");
  if (!f) return path.string() + ": " + std::strerror(errno);
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size())
    return path.string() + ": " + (errno ? std::strerror(errno) : "short write");
  std::FILE *raw = f.release();
  if (std::fclose(raw) != 0) return path.string() + ": " + std::strerror(errno);
  return {};
}

// A new empty folder beside `dir`, named after it.
std::string make_temporary_beside(const fs::path &dir, fs::path &made) {
  fs::path parent = dir.parent_path();
  if (parent.empty()) parent = ".";
  std::error_code ec;
  fs::create_directories(parent, ec);
  std::string pattern = (parent / ("." + dir.filename().string() + ".import-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) return parent.string() + ": " + std::strerror(errno);
  made = pattern;
  return {};
}

} // namespace

std::string target_problem(const std::string &dir, bool force) {
  std::error_code ec;
  const fs::path path(dir);
  if (path.filename().empty() || path.filename() == "." || path.filename() == "..")
    return "name the folder itself, not " + dir;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (status.type() == fs::file_type::not_found) return {};
  if (!fs::is_directory(status)) return "exists and is not a folder";
  if (fs::is_empty(path, ec)) return {};
  if (!force) return "exists and is not empty (--force replaces a folder an import made)";
  if (!fs::exists(path / "toot.3ds", ec))
    return "is not a folder an import made (no toot.3ds): not replaced";
  return {};
}

std::string write_data_folder(const FileList &files, const std::string &dir, bool force) {
  const std::string problem = target_problem(dir, force);
  if (!problem.empty()) return dir + ": " + problem;
  fs::path temporary;
  if (std::string e = make_temporary_beside(dir, temporary); !e.empty()) return e;
  std::error_code ec;
  for (const auto &[name, bytes] : files) {
    if (std::string e = write_file(temporary / name, bytes); !e.empty()) {
      fs::remove_all(temporary, ec);
      return e;
    }
  }
  fs::permissions(temporary,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  ec);
  // An old folder is moved aside first, so a failed rename puts it back.
  fs::path old;
  if (fs::exists(dir, ec)) {
    if (std::string e = make_temporary_beside(dir, old); !e.empty()) {
      fs::remove_all(temporary, ec);
      return e;
    }
    fs::remove(old, ec);
    fs::rename(dir, old, ec);
    if (ec) {
      fs::remove_all(temporary, ec);
      return dir + ": " + ec.message();
    }
  }
  fs::rename(temporary, dir, ec);
  if (ec) {
    const std::string reason = dir + ": " + ec.message();
    std::error_code ignored;
    fs::remove_all(temporary, ignored);
    if (!old.empty()) fs::rename(old, dir, ignored);
    return reason;
  }
  if (!old.empty()) fs::remove_all(old, ec);
  return {};
}

} // namespace import
