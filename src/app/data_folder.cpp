#include "app/data_folder.h"

#include <filesystem>

#include "core/datafile.h"

namespace fs = std::filesystem;

const char *installed_data_from_program() { return SNOWFALL_DATA_FROM_PROGRAM; }

std::string installed_data_folder(const std::string &program, const std::string &from_program) {
  if (program.empty()) return "";
  return (fs::path(program).parent_path() / from_program).lexically_normal().string();
}

std::string running_program() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.string();
}

std::string data_folder_problem(const std::string &dir) {
  std::error_code ec;
  const fs::file_status status = fs::status(dir, ec);
  if (status.type() == fs::file_type::not_found) return "no such folder";
  if (ec) return ec.message();
  return fs::is_directory(status) ? "" : "not a folder";
}

DataSearch find_show_data(const std::optional<std::string> &given, const std::string &cwd,
                          const std::string &program) {
  DataSearch search;
  if (given) {
    search.dir = *given;
    return search;
  }
  search.searched.push_back(cwd);
  if (find_data_file(cwd, "toot.3ds")) {
    search.dir = "";
    return search;
  }
  const std::string installed = installed_data_folder(program);
  if (!installed.empty()) {
    search.searched.push_back(installed);
    if (find_data_file(installed, "toot.3ds")) search.dir = installed;
  }
  return search;
}
