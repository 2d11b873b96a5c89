// The subcommands of snowfall-tool. Each takes the arguments after its name
// and returns the exit status: 0 success, 1 failure (message on stderr),
// 2 usage error (message on stderr). --help prints usage on stdout, status 0.
#pragma once

#include <span>
#include <string_view>

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

int tool_gif(std::span<char *> args);
int tool_scene(std::span<char *> args);
int tool_render(std::span<char *> args);
int tool_make_data(std::span<char *> args);
int tool_import(std::span<char *> args);
int tool_measure(std::span<char *> args);

// Prints "snowfall-tool <command>: <message>" and the usage hint on stderr;
// returns kExitUsage.
int usage_error(std::string_view command, std::string_view message);
