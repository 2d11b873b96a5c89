#!/usr/bin/env bash
# Every option that a program's --help lists is in its manual page, and every
# option the manual page names is in --help: snowfall against snowfall(6),
# and each snowfall-tool command's --help against that command's synopsis in
# snowfall-tool(1) (the commands themselves too).
# usage: options_test.sh SOURCE_DIR SNOWFALL SNOWFALL_TOOL
set -euo pipefail
source_dir=$1 snowfall=$2 tool=$3
status=0

# The options of a --help text on stdin: those of its usage lines (up to the
# first empty line) and those that begin a line of the option list.
help_options() {
  awk '!usage_done && /^$/ { usage_done = 1 }
       !usage_done || /^ +--/ { print }' |
    grep -o -- '--[a-z][a-z-]*' | sort -u
}

# The options a piece of roff on stdin names (\- is a dash there).
roff_options() {
  sed 's/\\-/-/g' | grep -o -- '--[a-z][a-z-]*' | sort -u || true
}

# Compares two sorted lists of options and says which side lacks which.
compare() { # what, help list, manual list
  local missing extra
  missing=$(comm -23 <(echo "$2") <(echo "$3"))
  extra=$(comm -13 <(echo "$2") <(echo "$3"))
  if [[ -n $missing ]]; then
    echo "FAIL: $1: in --help, not in the manual page:" $missing
    status=1
  fi
  if [[ -n $extra ]]; then
    echo "FAIL: $1: in the manual page, not in --help:" $extra
    status=1
  fi
}

man6=$source_dir/man/snowfall.6
man1=$source_dir/man/snowfall-tool.1

compare "snowfall" "$("$snowfall" --help | help_options)" "$(roff_options <"$man6")"

# The commands snowfall-tool --help lists, and those the manual's synopsis has.
help_commands=$("$tool" --help | awk '/^commands:/ { on = 1; next } on && /^  [a-z]/ { print $1 }' | sort -u)
man_commands=$(awk '$1 == ".B" && $2 == "snowfall-tool" { print $3 }' "$man1" | sort -u)
compare "snowfall-tool commands" "$help_commands" "$man_commands"

# Each command's synopsis: from its .B line to the next .br or section.
synopsis() {
  awk -v command="$1" '
    $1 == ".B" && $2 == "snowfall-tool" && $3 == command { on = 1; next }
    on && (/^\.br/ || /^\.SH/) { exit }
    on { print }' "$man1"
}
all_command_options=""
for command in $help_commands; do
  options=$("$tool" "$command" --help | help_options | grep -vx -- '--help' || true)
  compare "snowfall-tool $command" "$options" "$(synopsis "$command" | roff_options)"
  all_command_options+="$options"$'\n'
done

# Any other option the tool's manual names is one of its commands' options,
# --help, or the player's ("snowfall --data").
named=$(sed 's/\\-/-/g; s/snowfall --[a-z][a-z-]*//g' "$man1" | roff_options)
stray=$(comm -23 <(echo "$named") <(printf '%s\n--help\n' "$all_command_options" | sort -u | sed '/^$/d'))
if [[ -n $stray ]]; then
  echo "FAIL: snowfall-tool(1) names options no command's --help lists:" $stray
  status=1
fi
((status)) || echo "every option of --help is in the manual pages, and the other way round"
exit $status
