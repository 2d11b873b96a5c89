/*
 * Parses the subcommands' numbers and walks their arguments. parse_command_line matches each
 * argument against the rules by exact name, gives an option its following argument through apply,
 * and takes the first argument that is not an option as the operand. The first failure returns a
 * status and ends the walk, so options after it are never applied.
 */
#include "tools/args.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "tools/tool.h"

std::optional<float> parse_finite_decimal(std::string_view text) {
  // Only signs, digits and points pass, which shuts out the infinity and NaN spellings that
  // from_chars would otherwise parse.
  if (text.empty() || text.find_first_not_of("+-0123456789.") != std::string_view::npos)
    return std::nullopt;
  float value = 0.0f;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  // The whole text must be consumed: "1.5x" stops short of the end and is refused.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::optional<int> parse_whole_number(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "12a" stops short of the end and fails; a value beyond int's range comes back as an error
  // code.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

namespace {

const OptionRule *find_rule(std::span<const OptionRule> rules, std::string_view arg) {
  for (const OptionRule &rule : rules)
    if (rule.name == arg) return &rule;
  return nullptr;
}

} // namespace

std::optional<int> parse_command_line(const CommandLine &line, std::span<char *> args,
                                      std::span<const OptionRule> rules, const char *&operand) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // This is checked before the rules, so a help flag anywhere wins even after earlier options
    // were applied.
    if (arg == "--help" || arg == "-h") {
      std::fputs(line.help, stdout);
      return kExitOk;
    }
    if (const OptionRule *rule = find_rule(rules, arg)) {
      const char *value = nullptr;
      if (rule->takes_value) {
        if (i + 1 >= args.size())
          return usage_error(line.command,
                             std::string(arg) + " needs " + std::string(line.value_noun));
        // The next argument is taken as the value even when it starts with '-'.
        value = args[++i];
      }
      const std::string refusal = rule->apply(value);
      if (!refusal.empty()) return usage_error(line.command, refusal);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage_error(line.command, "unknown option " + quoted(arg));
    } else if (operand) {
      return usage_error(line.command, "more than one " + std::string(line.operand) + " given");
    } else {
      operand = args[i];
    }
  }
  if (!operand) return usage_error(line.command, "missing " + std::string(line.operand));
  return std::nullopt;
}
