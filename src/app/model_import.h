// `snowfall MODEL`: the model becomes a data folder by running
// `snowfall-tool import` (the program beside this one) as a child process, so
// the player never links the importer and a crash while reading a model never
// takes the show down. The folder is temporary: it is removed on every way
// out, including signals, by a small watcher process that outlives the
// player.
#pragma once

#include <string>
#include <sys/types.h>

class ImportedModelFolder {
public:
  ImportedModelFolder() = default;
  ~ImportedModelFolder();
  ImportedModelFolder(const ImportedModelFolder &) = delete;
  ImportedModelFolder &operator=(const ImportedModelFolder &) = delete;

  // Imports `model` with the program `tool`; false with `problem` set (one
  // line) when the folder cannot be made or the import fails. The tool's own
  // message is on stderr already.
  bool import(const std::string &tool, const std::string &model, std::string &problem);

  // The data folder to play.
  std::string data() const { return root_ + "/data"; }

private:
  void remove();

  std::string root_;    // the temporary folder that holds the data folder
  int watcher_fd_ = -1; // write end of the watcher's pipe; closing it ends the watcher
  pid_t watcher_ = -1;
};

// The snowfall-tool program beside the running program.
std::string tool_beside_program();
