#!/usr/bin/env bash
# Makes the pictures of study mode (README.md, docs/studying.md) from a build
# (build/gcc by default): docs/study-views.png, frame 3000 of the default show in all seven
# views side by side (ImageMagick's montage), and docs/study-stats.png, the
# plot of the show's statistics (scripts/study-plot.sh). The show view is a
# headless run of the whole show (for the statistics), the others draw frame
# 3000 alone. The labels are in DejaVu Sans, which Debian's fonts-dejavu-core
# installs (ImageMagick's default, Helvetica, is often missing).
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
  if [[ $view == show ]]; then
    args+=(--stats "$work/stats.csv")
  else
    args+=(--from 3000 --to 3000)
  fi
  "$snowfall" "${args[@]}" >/dev/null
  # Each picture at 4:3 with its pixels kept sharp, named under it.
  convert "$work/$view/frame-03000.png" -filter point -resize '320x240!' "$work/$view.png"
  labelled+=(-label "$view" "$work/$view.png")
done
mkdir -p docs
montage "${labelled[@]}" -font DejaVu-Sans -tile 4x2 -geometry +4+4 -pointsize 14 docs/study-views.png
bash scripts/study-plot.sh "$work/stats.csv" docs/study-stats.png
echo "wrote docs/study-views.png and docs/study-stats.png"
