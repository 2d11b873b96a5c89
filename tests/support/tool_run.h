// Running snowfall-tool (or any program) from a test: what it wrote on stdout
// and stderr and how it ended.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct ToolRun {
  int status = -1; // the exit status; -1 when the program did not exit normally
  std::string out, err;
};

// `arg` as one shell word: in single quotes, its own single quotes escaped.
inline std::string quoted(const std::string &arg) {
  std::string q = "'";
  for (char c : arg)
    q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The whole file; "" when it cannot be read.
inline std::string slurp(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace tool_run_detail {

// A new empty file of its own under the temporary folder, so that tests run
// side by side never share one; "" when none can be made.
inline std::string unique_file() {
  std::string path = (std::filesystem::temp_directory_path() / "snowfall-run-XXXXXX").string();
  const int fd = mkstemp(path.data());
  if (fd < 0) return "";
  close(fd);
  return path;
}

} // namespace tool_run_detail

// Runs the shell command line `command` with stdout and stderr captured.
inline ToolRun run_shell(const std::string &command) {
  ToolRun run;
  const std::string out = tool_run_detail::unique_file(), err = tool_run_detail::unique_file();
  if (!out.empty() && !err.empty()) {
    const int raw = std::system((command + " >" + quoted(out) + " 2>" + quoted(err)).c_str());
    run.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = slurp(out);
    run.err = slurp(err);
  } else {
    run.err = "cannot make a file for the program's output";
  }
  std::error_code ignored;
  if (!out.empty()) std::filesystem::remove(out, ignored);
  if (!err.empty()) std::filesystem::remove(err, ignored);
  return run;
}

// Runs snowfall-tool with `args`, each one argument as given (no shell
// expansion), e.g. run_tool({"gif", path, "--raw", raw}).
inline ToolRun run_tool(const std::vector<std::string> &args) {
  std::string command = quoted(SNOWFALL_TOOL);
  for (const std::string &arg : args)
    command += " " + quoted(arg);
  return run_shell(command);
}
