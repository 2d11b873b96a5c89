// snowfall-tool: the companion for people who make or inspect show data.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/fatal.h"
#include "tools/tool.h"

namespace {

// Printed on stderr for a missing or unknown command, and on stdout for --help.
const char kUsage[] =
    "usage: snowfall-tool COMMAND [ARGS...]\n"
    "\n"
    "commands:\n"
    "  gif FILE [--raw OUT] [--palette OUT] [--png OUT]   decode a GIF with the show's decoder\n"
    "  scene FILE [--at FRAME] [--data DIR]               print what the show sees in a scene\n"
    "  render SCENE --camera N --frame F --out FILE.png   render one frame of a scene\n"
    "  make-data DIR                                      write the show's data files\n"
    "  import MODEL DIR [--tune FILE] [--seconds N] [--flight orbit|camera] [--force]\n"
    "                                                     turn a model into a data folder\n"
    "  measure edges|averaging FILE.png...                measure frames' busyness or colours\n"
    "\n"
    "'snowfall-tool COMMAND --help' describes one command.\n";

// The tool's fatal exit: the engine's text on stderr, status 1.
void tool_fatal_handler(std::string_view text) {
  // The text is written with fwrite because a string_view need not end in a null; a newline is
  // added when one is missing, so every message ends its line.
  std::fwrite(text.data(), 1, text.size(), stderr);
  if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
  std::fflush(stderr);
  // The handler never returns to the engine: it exits with status 1.
  std::exit(kExitFailure);
}

struct Command {
  std::string_view name;
  int (*run)(std::span<char *>);
};

// Commands are looked up by exact name in this order, and the first match runs.
constexpr Command kCommands[] = {
    {"gif", tool_gif},
    {"scene", tool_scene},
    {"render", tool_render},
    {"make-data", tool_make_data},
    // a model that crashes assimp ends only this program, never the show
    {"import", tool_import},
    {"measure", tool_measure},
};

} // namespace

// The %.*s conversions are given each view's size, since neither view need end in a null.
int usage_error(std::string_view command, std::string_view message) {
  std::fprintf(stderr, "snowfall-tool %.*s: %.*s\n", static_cast<int>(command.size()),
               command.data(), static_cast<int>(message.size()), message.data());
  std::fprintf(stderr, "try 'snowfall-tool %.*s --help'\n", static_cast<int>(command.size()),
               command.data());
  return kExitUsage;
}

int main(int argc, char **argv) {
  // It is set before any command runs, so a fatal error in any subcommand ends through the tool's
  // handler.
  set_fatal_handler(tool_fatal_handler);
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  const std::string_view name = argv[1];
  // Help is only recognised as the first argument; a --help after a command name goes to that
  // command's own help.
  if (name == "--help" || name == "-h") {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  if (name == "--version") {
    std::puts("snowfall-tool " SNOWFALL_VERSION);
    return kExitOk;
  }
  for (const Command &c : kCommands)
    if (c.name == name) return c.run(std::span<char *>(argv + 2, argv + argc));
  std::fprintf(stderr, "snowfall-tool: unknown command '%s'\n", argv[1]);
  std::fputs(kUsage, stderr);
  return kExitUsage;
}
