#!/usr/bin/env bash
# Makes the three pictures of the default show (README.md, docs/watching.md)
# from the frames that `snowfall --frames` writes: a picture half built, the
# flight and the closing window, each scaled to 4:3 (640 x 480) with square
# pixels kept sharp.
# Needs a build (scripts/run.sh or scripts/test.sh made one in build/gcc).
set -euo pipefail
cd "$(dirname "$0")/.."
frames=$(mktemp -d)
trap 'rm -rf "$frames"' EXIT
build/gcc/src/app/snowfall --data build/gcc/data --frames "$frames" >/dev/null
mkdir -p docs
for pick in "00040 picture" "03000 flight" "03985 closing"; do
  set -- $pick
  convert "$frames/frame-$1.png" -filter point -resize '640x480!' "docs/$2.png"
done
