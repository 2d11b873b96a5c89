#!/usr/bin/env bash
# Plots a statistics file of `snowfall --stats FILE` as a PNG with gnuplot
# (Debian package gnuplot-nox): above, the microseconds each frame spent on
# geometry, fill, snow and smoothing over the show's timeline; below, the
# faces filed, the faces that reached the filler and those that wrote a pixel.
# usage: scripts/study-plot.sh STATS.csv OUT.png
set -euo pipefail
[[ $# -eq 2 ]] || { echo "usage: $0 STATS.csv OUT.png" >&2; exit 1; }
csv=$1 out=$2
[[ -r $csv ]] || { echo "$0: cannot read $csv" >&2; exit 1; }
gnuplot <<PLOT
set terminal pngcairo size 960,640 font "sans,10"
set output "$out"
set datafile separator ","
set key autotitle columnhead top left
set grid
set multiplot layout 2,1
set title "the time of each part of each frame (one headless run; the peaks are other programs taking the machine)"
set ylabel "microseconds"
set logscale y
set yrange [5:100000]
set xrange [0:*]
plot "$csv" using 1:(\$10 > 0 ? \$10 : 1/0) with points pt 7 ps 0.12 title "geometry", \
     "" using 1:(\$11 > 0 ? \$11 : 1/0) with points pt 7 ps 0.12 title "fill", \
     "" using 1:(\$12 > 0 ? \$12 : 1/0) with points pt 7 ps 0.12 title "snow", \
     "" using 1:(\$13 > 0 ? \$13 : 1/0) with points pt 7 ps 0.12 title "smoothing"
unset logscale y
set yrange [*:*]
set title "faces of each frame"
set ylabel "faces"
set xlabel "frame (the picture stage first, then the scene stage)"
plot "$csv" using 1:6 with lines lw 1 title "filed", \
     "" using 1:7 with lines lw 1 title "reached the filler", \
     "" using 1:8 with lines lw 1 title "wrote a pixel"
unset multiplot
PLOT
