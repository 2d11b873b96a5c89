// The command-line handling the subcommands share: the walk over a
// subcommand's arguments (--help, its options, one operand) and the number
// formats its options take.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// A finite decimal number: digits with an optional sign and fraction; no
// exponent, no hexadecimal, no infinity. Independent of the locale.
std::optional<float> parse_finite_decimal(std::string_view text);

// A whole decimal number within int, with nothing else in the text.
std::optional<int> parse_whole_number(std::string_view text);

// `text` in single quotes, the way usage messages show a rejected value.
std::string quoted(std::string_view text);

// One option of a subcommand. `apply` gets the value that follows the option
// (nullptr for a flag) and returns "" when it takes it, otherwise the usage
// message.
struct OptionRule {
  std::string_view name;
  bool takes_value = false;
  std::function<std::string(const char *value)> apply;
};

// What the shared messages say about a subcommand.
struct CommandLine {
  std::string_view command;                // "render" in "snowfall-tool render: ..."
  const char *help = "";                   // --help and -h print this on stdout
  std::string_view operand;                // "SCENE" in "missing SCENE"
  std::string_view value_noun = "a value"; // "--out needs a value"
};

// Walks `args` in order. --help or -h prints the help and ends with kExitOk.
// An option of `rules` is applied to its value; a missing value, a value
// `apply` refuses, any other argument that starts with '-', a second operand
// and no operand at all are usage errors (status kExitUsage, message on
// stderr). Otherwise `operand` (nullptr on entry) is the one argument that is
// not an option and the result is nullopt: the command goes on.
std::optional<int> parse_command_line(const CommandLine &line, std::span<char *> args,
                                      std::span<const OptionRule> rules, const char *&operand);
