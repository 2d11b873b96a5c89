/*
 * Works out where the show's data and the import tool live. this_build holds the places compiled
 * into the program. program_places chooses the build tree's own places when the running program
 * sits in the build's program folder, and otherwise resolves the installed relative paths beside
 * the program. find_show_data tries the --data folder, then the current folder, then those program
 * places, and records each folder it looks in so that no_show_data_message can list them.
 */
#include "app/data_folder.h"

#include <filesystem>

#include "core/datafile.h"

namespace fs = std::filesystem;

const BuildPlaces &this_build() {
  // A function-local static, built once on the first call from the build's compile-time
  // definitions, so every default argument refers to one object.
  static const BuildPlaces build{SNOWFALL_BUILD_PROGRAM_DIR, SNOWFALL_BUILD_DATA,
                                 SNOWFALL_BUILD_TOOL, SNOWFALL_DATA_FROM_PROGRAM,
                                 SNOWFALL_TOOL_FROM_PROGRAM};
  return build;
}

const char *installed_data_from_program() { return SNOWFALL_DATA_FROM_PROGRAM; }

std::string installed_data_folder(const std::string &program, const std::string &from_program) {
  if (program.empty()) return "";
  // A relative from_program is joined to the executable's folder, while an absolute one replaces
  // it. Example: /usr/bin/snowfall with ../share/snowfall gives /usr/share/snowfall.
  return (fs::path(program).parent_path() / from_program).lexically_normal().string();
}

ProgramPlaces program_places(const std::string &program, const BuildPlaces &build) {
  if (program.empty()) return {};
  std::error_code ec;
  // equivalent compares the files themselves, so a differently spelled path to the build folder
  // still matches. On an error it sets ec and yields false, and the installed places are used.
  if (!build.program_dir.empty() &&
      fs::equivalent(fs::path(program).parent_path(), build.program_dir, ec)) {
    const std::string tree = fs::path(build.data).parent_path().string();
    return {build.data, build.tool, "cmake --build " + tree + " makes the data"};
  }
  return {installed_data_folder(program, build.data_from_program),
          installed_data_folder(program, build.tool_from_program),
          "installing snowfall puts the data there, snowfall-tool make-data DIR makes them "
          "anywhere"};
}

std::string running_program() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.string();
}

std::string data_folder_problem(const std::string &dir) {
  std::error_code ec;
  const fs::file_status status = fs::status(dir, ec);
  // A missing folder gets its own wording whatever ec holds; other errors give the system's
  // message.
  if (status.type() == fs::file_type::not_found) return "no such folder";
  if (ec) return ec.message();
  return fs::is_directory(status) ? "" : "not a folder";
}

DataSearch find_show_data(const std::optional<std::string> &given, const std::string &cwd,
                          const std::string &program, const BuildPlaces &build) {
  DataSearch search;
  if (given) {
    search.dir = *given;
    return search;
  }
  search.searched.push_back(cwd);
  // An empty dir means the current folder. When toot.3ds is found here, the program's places are
  // not looked at and make_data stays empty.
  if (find_data_file(cwd, "toot.3ds")) {
    search.dir = "";
    return search;
  }
  const ProgramPlaces own = program_places(program, build);
  search.make_data = own.make_data;
  if (!own.data.empty()) {
    search.searched.push_back(own.data);
    // The program's data folder is recorded as searched even when it lacks the file, so the
    // message names it.
    if (find_data_file(own.data, "toot.3ds")) search.dir = own.data;
  }
  return search;
}

std::string no_show_data_message(const DataSearch &search) {
  std::string folders;
  // Joins the folders with ", ", without a leading separator before the first.
  for (const std::string &folder : search.searched)
    folders += (folders.empty() ? "" : ", ") + folder;
  std::string line = "no show data (toot.3ds) in " + folders;
  if (!search.make_data.empty()) line += "; " + search.make_data;
  return line + "; name the folder with --data DIR";
}
