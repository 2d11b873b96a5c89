// Writing a data folder whole or not at all: the files go into a temporary
// folder beside the target, which is renamed into place at the end.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace import {

using FileList = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

// What stops an import into `dir`, checked before anything is read or
// written: "" when `dir` does not exist or is an empty folder, or when
// `force` is set and it is a folder an import made (it holds toot.3ds).
std::string target_problem(const std::string &dir, bool force);

// Writes `files` into a new folder beside `dir` and renames it to `dir`,
// replacing a folder an import made when `force` is set. On failure nothing
// is left behind and the result is the reason; "" on success.
std::string write_data_folder(const FileList &files, const std::string &dir, bool force);

} // namespace import
