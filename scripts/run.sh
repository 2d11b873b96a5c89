#!/usr/bin/env bash
# The run command: installs what is missing, builds everything, makes the
# show's data into build/gcc/data and plays the show from there.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build/gcc -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=gcc-12 -DCMAKE_CXX_COMPILER=g++-12
cmake --build build/gcc -j "$(nproc)"
build/gcc/src/tools/snowfall-tool make-data build/gcc/data
# The show has no window yet: with no options it plays headless, as fast as the
# machine allows, and reports each stage's frame rate.
[[ $# -gt 0 ]] || set -- --timedemo
exec build/gcc/src/show/snowfall --data build/gcc/data "$@"
