// `snowfall MODEL`: the model becomes a data folder by running
// `snowfall-tool import` as a child process, so the player never links the
// importer and a crash while reading a model never takes the show down. The
// folder is temporary: it is removed on every way out, including signals, by
// a small watcher process that outlives the player; a signal that stops the
// player during the import stops the import too.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// The options of `snowfall MODEL` that go to the import as they were given,
// each checked by the player first.
struct ModelImportOptions {
  std::optional<std::string> up, faces, flight, seconds, tune;
};

// True for the options ModelImportOptions holds.
bool is_model_import_option(std::string_view option);

// Takes `value` (nullptr when missing) for the import option `option`; the
// one-line problem when the value is not one the import takes, "" when it
// is.
std::string take_model_import_option(ModelImportOptions &options, std::string_view option,
                                     const char *value);

// The first import option given, for the message when there is no MODEL;
// "" when none is.
std::string first_model_import_option(const ModelImportOptions &options);

// The command that imports `model` into the data folder `folder`.
std::vector<std::string> import_command(const std::string &tool, const std::string &model,
                                        const std::string &folder,
                                        const ModelImportOptions &options);

class ImportedModelFolder {
public:
  ImportedModelFolder() = default;
  ~ImportedModelFolder();
  ImportedModelFolder(const ImportedModelFolder &) = delete;
  ImportedModelFolder &operator=(const ImportedModelFolder &) = delete;

  // Makes the temporary folder and starts its watcher, a fork of this
  // process: before anything starts threads (the display's libraries may).
  // False with `problem` set when the folder cannot be made.
  bool make_folder(std::string &problem);

  // Imports `model` with the program `tool` (making the folder first when
  // make_folder has not); false with `problem` set (one line) when the folder
  // cannot be made or the import fails. The tool's own
  // message is on stderr already. SIGINT, SIGTERM and SIGHUP that reach the
  // player meanwhile go to the import too, and the player then ends by them.
  bool import(const std::string &tool, const std::string &model, const ModelImportOptions &options,
              std::string &problem);

  // The data folder to play.
  std::string data() const { return root_ + "/data"; }

private:
  void remove();

  std::string root_;    // the temporary folder that holds the data folder
  int watcher_fd_ = -1; // write end of the watcher's pipe; closing it ends the watcher
  pid_t watcher_ = -1;
};

// Where snowfall-tool was found, or where it was looked for.
struct ToolSearch {
  std::string tool;                  // "" when none was found
  std::vector<std::string> searched; // the places looked at, for the message
};

// The snowfall-tool for the program at `program`: its own (the installed
// one in the place the build worked out from the install directories, or
// the build tree's), else the one beside it, else the first on `path` (a
// PATH value) whose --version is `version`'s.
ToolSearch find_import_tool(const std::string &program, const std::string &path,
                            const std::string &version);

// The one line that says no snowfall-tool was found.
std::string no_import_tool_message(const ToolSearch &search);
