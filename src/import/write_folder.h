// Writing a data folder whole or not at all: the files go into a temporary
// folder beside the target, which is renamed into place at the end, with a
// list of them, so that --force later knows the folder holds nothing else.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace import {

using FileList = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

// The list of the files an import wrote, written into the folder with them.
inline constexpr std::string_view kFileList = "snowfall-import.txt";

// The folder that `dir` names, as the shell would take it: without the
// slashes after it, and through a link to a folder, the folder itself.
std::filesystem::path folder_named(const std::string &dir);

// What stops an import into `dir`, checked before anything is read or
// written: "" when `dir` does not exist or is an empty folder, or when
// `force` is set and it holds nothing but what an import writes (the files
// its list names, or an earlier import's files, which came without a list).
std::string target_problem(const std::string &dir, bool force);

// The folders above a data folder that are missing, made as `mkdir -p` makes
// them before the import starts (writing never makes a folder above the
// target, so a folder removed meanwhile stays removed). Those it made go
// again, when still empty, unless the import kept them.
class ParentFolders {
public:
  ParentFolders() = default;
  ~ParentFolders();
  ParentFolders(const ParentFolders &) = delete;
  ParentFolders &operator=(const ParentFolders &) = delete;

  // Makes the missing folders above `dir`; the reason when it cannot.
  std::string make(const std::string &dir);
  void keep() { made_.clear(); }

private:
  std::vector<std::filesystem::path> made_; // outermost first
};

// Writes `files` and their list into a new folder beside `dir` and renames it
// to `dir`, replacing a folder an import made when `force` is set. `stopped`,
// asked between the steps, ends the writing early. On failure or when stopped
// nothing is left behind and the result is the reason; "" on success.
std::string write_data_folder(const FileList &files, const std::string &dir, bool force,
                              const std::function<bool()> &stopped = {});

} // namespace import
