#include "app/data_folder.h"

#include <filesystem>

#include "core/datafile.h"

namespace fs = std::filesystem;

std::string installed_data_folder(const std::string &program) {
  if (program.empty()) return "";
  return (fs::path(program).parent_path() / ".." / "share" / "snowfall")
      .lexically_normal()
      .string();
}

std::string running_program() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.string();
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
