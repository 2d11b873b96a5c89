// Where the show's data are looked for, as Chocolate Doom looks for its game
// data: the folder --data names; else the current folder when it holds
// "toot.3ds" (the show exactly as it always ran); else the installed data
// folder, ../share/snowfall beside the program, so any install prefix and the
// Debian package both work.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct DataSearch {
  std::optional<std::string> dir;    // the folder to play from; "" is the current folder
  std::vector<std::string> searched; // the folders looked in, for the message when none holds it
};

// The installed data folder of the program at `program` (a path to the
// executable): <program's folder>/../share/snowfall, made lexically normal.
std::string installed_data_folder(const std::string &program);

// The path of the running program, from /proc/self/exe; "" when unknown.
std::string running_program();

// Chooses the data folder. `given` is --data's folder, taken as it is; the
// current folder is `cwd`.
DataSearch find_show_data(const std::optional<std::string> &given, const std::string &cwd,
                          const std::string &program);
