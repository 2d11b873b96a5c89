// Where the show's data are looked for, as Chocolate Doom looks for its game
// data: the folder --data names; else the current folder when it holds
// "toot.3ds" (the show exactly as it always ran); else the installed data
// folder beside the program (../share/snowfall, or wherever the build was
// told to install the data), so any install prefix and the Debian package
// both work.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct DataSearch {
  std::optional<std::string> dir;    // the folder to play from; "" is the current folder
  std::vector<std::string> searched; // the folders looked in, for the message when none holds it
};

// The installed data folder as the build worked it out from the install
// directories: a path from the program's folder ("../share/snowfall" by
// default), or an absolute one.
const char *installed_data_from_program();

// The installed data folder of the program at `program` (a path to the
// executable): <program's folder>/`from_program`, made lexically normal; ""
// when `program` is "".
std::string installed_data_folder(const std::string &program,
                                  const std::string &from_program = installed_data_from_program());

// The path of the running program, from /proc/self/exe; "" when unknown.
std::string running_program();

// What is wrong with `dir` as --data's folder: "no such folder", "not a
// folder", the system's reason when it cannot be looked at; "" when it is a
// folder.
std::string data_folder_problem(const std::string &dir);

// Chooses the data folder. `given` is --data's folder, taken as it is; the
// current folder is `cwd`.
DataSearch find_show_data(const std::optional<std::string> &given, const std::string &cwd,
                          const std::string &program);
