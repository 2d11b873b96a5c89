#!/usr/bin/env bash
# The test programs leave the temporary folder as they found it. A few tests
# of each program given that make folders and files of their own there (the
# fixture show, the snowfall program's output, a library's files) run with
# TMPDIR set to a fresh, empty folder, which must be empty again afterwards.
# Usage: temporary_folders_test.sh PROGRAM FILTER [PROGRAM FILTER ...]
set -uo pipefail

tmp=$(mktemp -d)
logs=$(mktemp -d)
trap 'rm -rf "$tmp" "$logs"' EXIT

status=0
while (($# >= 2)); do
  program=$1 filter=$2
  shift 2
  name=$(basename "$program")
  if ! TMPDIR=$tmp "$program" --gtest_filter="$filter" >"$logs/$name.txt" 2>&1; then
    echo "temporary folders: $name --gtest_filter=$filter failed:" >&2
    tail -n 20 "$logs/$name.txt" >&2
    status=1
  fi
  left=$(ls -A "$tmp")
  if [[ -n $left ]]; then
    echo "temporary folders: $name --gtest_filter=$filter left in the temporary folder:" >&2
    echo "$left" >&2
    status=1
    find "$tmp" -mindepth 1 -delete
  fi
done
[[ $status -eq 0 ]] && echo "temporary folders: every program left the temporary folder empty"
exit $status
