#!/usr/bin/env bash
# Installs the Debian packages snowfall needs to build, make its data and run
# its tests. Does nothing when every package is already installed.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang-14 libclang-rt-14-dev clang-format-14 pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libxmp-dev libgif-dev libpng-dev zlib1g-dev
  libopenmpt-dev lib3ds-dev libassimp-dev assimp-testmodels libstb-dev libmeshoptimizer-dev imagemagick xmp openmpt123 xvfb
  libosmesa6-dev valgrind
  xdotool ffmpeg dpkg-dev file gnuplot-nox lintian man-db python3
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "installing: ${missing[*]}" >&2
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
