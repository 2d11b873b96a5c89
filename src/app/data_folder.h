// Where the show's data are looked for, as Chocolate Doom looks for its game
// data: the folder --data names; else the current folder when it holds
// "toot.3ds" (the show exactly as it always ran); else the program's own data
// folder: for the program of a build tree, run from wherever, the data every
// build makes (build/data); for an installed program, the installed data
// folder beside it (../share/snowfall, or wherever the build was told to
// install the data), so any install prefix and the Debian package both work.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct DataSearch {
  std::optional<std::string> dir;    // the folder to play from; "" is the current folder
  std::vector<std::string> searched; // the folders looked in, for the message when none holds it
  std::string make_data;             // how to make the program's own data, for that message
};

// What the build compiled in: its own tree, and the install directories as
// paths from the installed show's folder (or absolute ones).
struct BuildPlaces {
  std::string program_dir;       // the folder of the build tree's own program
  std::string data;              // the data folder every build makes
  std::string tool;              // the build tree's snowfall-tool
  std::string data_from_program; // "../share/snowfall" by default
  std::string tool_from_program; // "../bin/snowfall-tool" by default
};
const BuildPlaces &this_build();

// The running program's own things: in the build tree it was built in, the
// build's; anywhere else, the installed ones beside it.
struct ProgramPlaces {
  std::string data;      // its data folder ("" when the program is unknown)
  std::string tool;      // its snowfall-tool ("" when the program is unknown)
  std::string make_data; // how to make that data folder
};
ProgramPlaces program_places(const std::string &program, const BuildPlaces &build = this_build());

// The installed data folder as the build worked it out from the install
// directories: a path from the program's folder ("../share/snowfall" by
// default), or an absolute one.
const char *installed_data_from_program();

// `from_program` (a path from the folder of the executable `program`, or an
// absolute one), made lexically normal; "" when `program` is "".
std::string installed_data_folder(const std::string &program,
                                  const std::string &from_program = installed_data_from_program());

// The path of the running program, from /proc/self/exe; "" when unknown.
std::string running_program();

// What is wrong with `dir` as --data's folder: "no such folder", "not a
// folder", the system's reason when it cannot be looked at; "" when it is a
// folder.
std::string data_folder_problem(const std::string &dir);

// Chooses the data folder. `given` is --data's folder, taken as it is; the
// current folder is `cwd`; the program's own folder comes from `program`.
DataSearch find_show_data(const std::optional<std::string> &given, const std::string &cwd,
                          const std::string &program, const BuildPlaces &build = this_build());

// The one line that says no folder searched holds the show's data.
std::string no_show_data_message(const DataSearch &search);
