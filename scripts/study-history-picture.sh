#!/usr/bin/env bash
# Makes the picture of the pixel history overlay (docs/studying.md) from a
# build (build/gcc by default): docs/study-history.png. The show plays in a window
# of its own under a virtual X display (xvfb-run, Debian package xvfb) at
# scale 1; xdotool (package xdotool) pauses it in the scene stage, clicks a
# pixel and presses F12, which saves the screen with its overlays; the picture
# is then shown at 4:3 with its pixels kept sharp (ImageMagick), as the
# documents' other pictures are.
# usage: scripts/study-history-picture.sh [BUILD_DIR [SECONDS [X,Y]]]
#   SECONDS: how long the show plays before the pause (default 24)
#   X,Y: the pixel clicked, 0-319 and 0-199 (default 170,120)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/gcc}")
seconds=${2:-24}
pixel=${3:-170,120}
if [[ -z ${SNOWFALL_IN_XVFB:-} ]]; then
  SNOWFALL_IN_XVFB=1 exec xvfb-run -a -s '-screen 0 640x480x24' "$0" "$build" "$seconds" "$pixel"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
x=${pixel%,*} y=${pixel#*,}
(cd "$work" && SDL_VIDEODRIVER=x11 exec "$build/src/app/snowfall" --data "$build/data" --scale 1 \
  --scaling nearest --nosound >/dev/null 2>"$work/err.txt") &
pid=$!
wid=$(xdotool search --sync --onlyvisible --name '^snowfall$' | head -n 1)
sleep "$seconds"
xdotool key --window "$wid" space
sleep 0.5
# The window is 320 x 240: each picture row is 1.2 window rows.
xdotool mousemove --window "$wid" "$x" $(((y * 240 + 120) / 200)) click 1
sleep 1
xdotool key --window "$wid" F12
for _ in $(seq 1 100); do [[ -e $work/snowfall-0001.png ]] && break; sleep 0.1; done
xdotool key --window "$wid" Escape
xdotool key --window "$wid" Escape
wait "$pid" || true
mkdir -p docs
convert "$work/snowfall-0001.png" -filter point -resize '640x480!' docs/study-history.png
sed -n 's/^snowfall: \(frame [0-9]*\) saved.*/\1/p' "$work/err.txt"
echo "wrote docs/study-history.png"
