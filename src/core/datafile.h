// Finding the show's data files. Scene files name their textures, and data
// from DOS media names files in any case, so a name is looked up in one folder
// by its exact spelling first and then without regard to case. Names come from
// outside files: they never reach outside the folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// True when `name` can name a file inside a folder: not empty, no '/' or '\\'
// and not "." or "..".
bool is_plain_file_name(std::string_view name);

// The path of the regular file called `name` in `dir` (an empty `dir` is the
// current folder): the exact name when that is a regular file, otherwise the
// first entry in byte order whose name matches when ASCII letters are folded
// to one case. Nothing when the name is not plain or no regular file matches.
std::optional<std::string> find_data_file(std::string_view dir, std::string_view name);

// The path to open for the data file `name`: the one find_data_file finds,
// otherwise the name in `dir` as given, so that the failure to open it names
// what was looked for.
std::string data_file_path(std::string_view dir, std::string_view name);

// The folder part of a file path: "." when the path names no folder.
std::string folder_of(std::string_view path);
