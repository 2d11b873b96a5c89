#!/usr/bin/env bash
# Makes the README's pictures of study mode from a build (build/gcc by
# default): docs/study-views.png, frame 3000 of the default show in all seven
# views side by side (ImageMagick's montage), and docs/study-stats.png, the
# plot of the show's statistics (scripts/study-plot.sh). Each view is one
# headless run of the whole show, so this takes some minutes.
# usage: scripts/study-pictures.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/gcc}
snowfall=$build/src/app/snowfall
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

views=(show raw depth buckets faces wire overdraw)
labelled=()
for view in "${views[@]}"; do
  args=(--data "$build/data" --frames "$work/$view" --view "$view")
  [[ $view == show ]] && args+=(--stats "$work/stats.csv")
  "$snowfall" "${args[@]}" >/dev/null
  # Each picture at 4:3 with its pixels kept sharp, named under it.
  convert "$work/$view/frame-03000.png" -filter point -resize '320x240!' "$work/$view.png"
  labelled+=(-label "$view" "$work/$view.png")
done
mkdir -p docs
montage "${labelled[@]}" -tile 4x2 -geometry +4+4 -pointsize 14 docs/study-views.png
bash scripts/study-plot.sh "$work/stats.csv" docs/study-stats.png
echo "wrote docs/study-views.png and docs/study-stats.png"
