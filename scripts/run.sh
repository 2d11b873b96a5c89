#!/usr/bin/env bash
# The run command: installs what is missing, builds everything, makes the
# show's data into build/gcc/data and plays the show from there, in a window
# with sound; arguments go to the show (for example --fullscreen).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build/gcc -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=gcc-12 -DCMAKE_CXX_COMPILER=g++-12
cmake --build build/gcc -j "$(nproc)"
build/gcc/src/tools/snowfall-tool make-data build/gcc/data
exec build/gcc/src/app/snowfall --data build/gcc/data "$@"
