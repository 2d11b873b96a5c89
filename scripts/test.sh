#!/usr/bin/env bash
# The test command: installs what is missing, checks the formatting and the
# layering of the includes, then builds and runs every test twice: with g++ 12,
# and with clang 14 under AddressSanitizer + UndefinedBehaviorSanitizer, which
# also builds the libFuzzer targets and runs each for a bounded time
# (FUZZ_SECONDS, default 60). After the g++ pass it builds the browser version
# and runs its tests in headless Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/check-format.sh
bash scripts/check-layers.sh

jobs=$(nproc)

echo "== g++ 12 build =="
cmake -S . -B build/gcc -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=gcc-12 -DCMAKE_CXX_COMPILER=g++-12
cmake --build build/gcc -j "$jobs"
ctest --test-dir build/gcc -j "$jobs" --output-on-failure

echo "== browser build and tests =="
bash scripts/test-browser.sh

echo "== clang 14 + ASan/UBSan build =="
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DSNOWFALL_SANITIZE=ON -DSNOWFALL_FUZZ=ON -DSNOWFALL_BENCH=OFF
cmake --build build/asan -j "$jobs"
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir build/asan -j "$jobs" --output-on-failure

echo "== fuzz targets =="
bash scripts/run-fuzzers.sh build/asan "${FUZZ_SECONDS:-60}"
