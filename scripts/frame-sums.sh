#!/usr/bin/env bash
# Lists and compares the frames of the default show, for changes that must
# leave every frame as it was:
#
#   bash scripts/frame-sums.sh list FILE [SNOWFALL] [DATA]
#       plays the show with --frames into a scratch folder and writes one line
#       per frame to FILE: the md5 of its PNG and the frame's file name.
#       SNOWFALL is the program (default build/gcc/src/app/snowfall), DATA
#       the data folder (default build/gcc/data).
#   bash scripts/frame-sums.sh compare BEFORE AFTER
#       compares two such lists; prints the frames that differ or that only
#       one list has, and the count of identical frames. Exits 1 when any
#       frame differs or is missing, 0 when the lists hold the same frames.
set -euo pipefail

usage() {
  sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

list_frames() {
  local out=$1 program=${2:-build/gcc/src/app/snowfall} data=${3:-build/gcc/data}
  [[ -x $program ]] || { echo "frame-sums: $program: no such program (build first)" >&2; exit 2; }
  [[ -d $data ]] || { echo "frame-sums: $data: no such data folder" >&2; exit 2; }
  frames=$(mktemp -d) # global: the EXIT trap runs after this function
  trap 'rm -rf "$frames"' EXIT
  "$program" --data "$data" --frames "$frames" >/dev/null
  (cd "$frames" && find . -maxdepth 1 -name 'frame-*.png' -printf '%f\0' | sort -z |
    xargs -0 md5sum) >"$out"
  echo "frame-sums: $(wc -l <"$out") frames listed in $out"
}

compare_lists() {
  local before=$1 after=$2
  for f in "$before" "$after"; do
    [[ -r $f ]] || { echo "frame-sums: $f: cannot read" >&2; exit 2; }
  done
  # join on the file name: name, md5 before, md5 after ("-" when missing).
  local report
  report=$(join -a1 -a2 -e - -o 0,1.1,2.1 -1 2 -2 2 \
    <(sort -k2 "$before") <(sort -k2 "$after"))
  local same differ
  same=$(awk '$2 == $3 && $2 != "-"' <<<"$report" | wc -l)
  differ=$(awk '$2 != $3 || $2 == "-"' <<<"$report")
  if [[ -n $differ ]]; then
    echo "frame-sums: $(wc -l <<<"$differ") frames differ (name, before, after):"
    head -n 20 <<<"$differ"
    echo "frame-sums: $same frames identical"
    exit 1
  fi
  if [[ $same -eq 0 ]]; then
    echo "frame-sums: no frames in either list" >&2
    exit 1
  fi
  echo "frame-sums: all $same frames identical"
}

case ${1:-} in
  list) [[ $# -ge 2 && $# -le 4 ]] || usage; shift; list_frames "$@" ;;
  compare) [[ $# -eq 3 ]] || usage; compare_lists "$2" "$3" ;;
  *) usage ;;
esac
