#!/usr/bin/env bash
# The run command (scripts/run.sh) in a copy of the repository whose build
# steps are stand-ins: the show it starts gets the person's arguments as they
# were typed (a MODEL among them, with no --data of the script's) and runs in
# the folder they were typed in, so that relative paths mean what they meant.
# usage: run_script_test.sh SOURCE_DIR
set -uo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0 passes=0
fail() { echo "FAIL [$case]: $*"; failures=$((failures + 1)); }
pass() { passes=$((passes + 1)); }

repo="$work/repo"
mkdir -p "$repo/scripts" "$repo/build/gcc/src/app" "$repo/build/gcc/src/tools" "$work/bin" "$work/caller"
cp "$source/scripts/run.sh" "$repo/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$repo/scripts/install-deps.sh"
# The build's programs and cmake stand in: each writes down where it ran and
# what it was given.
stand_in() { printf '#!/bin/sh\n{ pwd; for a in "$@"; do echo "[$a]"; done; } >>"%s"\n' "$2" >"$1"; chmod +x "$1"; }
stand_in "$work/bin/cmake" "$work/cmake.log"
stand_in "$repo/build/gcc/src/tools/snowfall-tool" "$work/tool.log"
stand_in "$repo/build/gcc/src/app/snowfall" "$work/show.log"

case=model-and-relative-paths
(cd "$work/caller" && PATH="$work/bin:$PATH" bash "$repo/scripts/run.sh" --record show.mp4 'my model.glb' \
  >"$work/out" 2>&1)
status=$?
((status == 0)) && pass || fail "status $status: $(cat "$work/out")"
expected=$(printf '%s\n' "$work/caller" '[--record]' '[show.mp4]' '[my model.glb]')
[[ $(cat "$work/show.log" 2>/dev/null) == "$expected" ]] && pass ||
  fail "the show ran as: $(cat "$work/show.log" 2>/dev/null)"
grep -q '^\[--build\]' "$work/cmake.log" && pass || fail "nothing built: $(cat "$work/cmake.log")"

echo "$passes passed, $failures failed"
((failures == 0))
