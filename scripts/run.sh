#!/usr/bin/env bash
# The run command: installs what is missing, builds everything (every build
# makes the show's data into build/gcc/data) and plays the show, in a window
# with sound; arguments go to the show as they are (for example --fullscreen,
# or a model file to play). The show runs in the folder the command was typed
# in, so relative paths (a model, --record show.mp4) mean what they meant
# there; the build's program finds the build's data from anywhere.
set -euo pipefail
repository=$(cd "$(dirname "$0")/.." && pwd)

(
  cd "$repository"
  bash scripts/install-deps.sh
  cmake -S . -B build/gcc -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=gcc-12 -DCMAKE_CXX_COMPILER=g++-12
  cmake --build build/gcc -j "$(nproc)"
)
exec "$repository/build/gcc/src/app/snowfall" "$@"
