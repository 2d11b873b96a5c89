#!/usr/bin/env bash
# Configures and builds, in BUILD_DIR, what installing needs (the programs,
# the data, the icon, the gzipped manual pages and changelog) with the CMake options given after it; the log goes
# to BUILD_DIR.log and its end to stdout when the build fails. The folder is
# kept between runs, so that only what changed is built again, and the
# compiler cache (when the options name one) is shared whatever the folder.
# usage: build_other.sh CMAKE SOURCE_DIR BUILD_DIR GENERATOR [CMAKE OPTION...]
set -uo pipefail
cmake=$1 source=$2 build=$3 generator=$4
shift 4
export CCACHE_NOHASHDIR=1 CCACHE_BASEDIR=$source
{ "$cmake" -S "$source" -B "$build" -G "$generator" "$@" &&
  "$cmake" --build "$build" --target snowfall snowfall-tool show_data desktop_icon packaged_docs; } >"$build.log" 2>&1 ||
  { tail -n 30 "$build.log"; exit 1; }
