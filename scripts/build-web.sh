#!/usr/bin/env bash
# The show for the browser: installs what is missing, makes the default data
# with the native snowfall-tool, builds libxmp 4.5.0 (Debian's source
# package) into a standalone xmp.wasm, compiles the show with emscripten and
# leaves the static site in build/web/site. No arguments; JOBS (default 2)
# sets the build's parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-2}
web=$root/build/web
xmp_version=4.5.0

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)

# ---- what the build needs ------------------------------------------------
bash scripts/install-deps.sh
web_packages=(emscripten dpkg-dev)
missing=()
for p in "${web_packages[@]}"; do
  [[ $(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true) == "install ok installed" ]] ||
    missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update
  "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
# Debian's emscripten runs its JavaScript tools with the node modules Debian
# installs (acorn); a node from elsewhere must be told where they are.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

# ---- the default data, from the native tool --------------------------------
echo "== native snowfall-tool and the default data =="
if [[ ! -f build/gcc/build.ninja ]]; then
  cmake -S . -B build/gcc -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=gcc-12 -DCMAKE_CXX_COMPILER=g++-12
fi
cmake --build build/gcc -j "$jobs" --target snowfall-tool
rm -rf "$web/data"
build/gcc/src/tools/snowfall-tool make-data "$web/data" >/dev/null

# ---- libxmp as xmp.wasm ------------------------------------------------------
# The source comes from Debian's libxmp source package, fetched once through a
# deb-src entry that mirrors the Debian entry and is removed again.
xmp_dir=$web/xmp
if [[ ! -f $xmp_dir/source/libxmp-$xmp_version/configure ]]; then
  echo "== fetching libxmp's source package =="
  rm -rf "$xmp_dir/source"
  mkdir -p "$xmp_dir/source"
  src_list=/etc/apt/sources.list.d/snowfall-deb-src.sources
  cleanup() {
    "${sudo[@]}" rm -f "$src_list"
    "${sudo[@]}" apt-get update -qq || true
  }
  trap cleanup EXIT
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
    "${sudo[@]}" tee "$src_list" >/dev/null
  "${sudo[@]}" apt-get update -qq
  (cd "$xmp_dir/source" && apt-get source -qq libxmp 2>&1 | grep -v "^W: Download is performed unsandboxed" || true)
  cleanup
  trap - EXIT
  [[ -f $xmp_dir/source/libxmp-$xmp_version/configure ]] || {
    echo "libxmp's source package did not unpack" >&2
    exit 1
  }
fi
if [[ ! -f $xmp_dir/install/lib/libxmp.a ]]; then
  echo "== libxmp for the browser =="
  rm -rf "$xmp_dir/build"
  cp -r "$xmp_dir/source/libxmp-$xmp_version" "$xmp_dir/build"
  (
    cd "$xmp_dir/build"
    emconfigure ./configure --host=wasm32-unknown-emscripten --prefix="$xmp_dir/install" \
      --disable-shared --enable-static --disable-depackers --disable-prowizard >configure.log
    emmake make -j "$jobs" >make.log
    make install >install.log
  )
fi
xmp_exports=_xmp_create_context,_xmp_free_context,_xmp_load_module_from_memory,_xmp_start_player
xmp_exports+=,_xmp_play_buffer,_xmp_end_player,_xmp_release_module,_malloc,_free
emcc -O3 "$xmp_dir/install/lib/libxmp.a" -o "$xmp_dir/xmp.wasm" --no-entry -sSTANDALONE_WASM \
  -sALLOW_MEMORY_GROWTH=1 -sEXPORTED_FUNCTIONS=$xmp_exports

# ---- the show -------------------------------------------------------------------
# Twice: snowfall.{js,wasm} on WebAssembly SIMD, and snowfall-scalar.{js,wasm}
# for browsers without SIMD (the page chooses). Their data packages are the
# same bytes; the site keeps snowfall.data, which the page gives both.
build_show() { # build folder, SIMD ON or OFF, program name
  echo "== the show for the browser ($3) =="
  emcmake cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSNOWFALL_WEB=ON \
    -DSNOWFALL_WEB_SIMD="$2" -DSNOWFALL_XMP_INCLUDE_DIR="$xmp_dir/install/include" \
    -DSNOWFALL_WEB_DATA="$web/data" >/dev/null
  rm -f "$1/src/app/$3.js" # relinks, so the data package is always the new data
  cmake --build "$1" -j "$jobs"
}
build_show "$web/cmake" ON snowfall
build_show "$web/cmake-scalar" OFF snowfall-scalar
cmp -s "$web/cmake/src/app/snowfall.data" "$web/cmake-scalar/src/app/snowfall-scalar.data" || {
  echo "build-web: the two programs' data packages differ" >&2
  exit 1
}

# ---- the site ---------------------------------------------------------------------
site=$web/site
rm -rf "$site"
mkdir -p "$site"
cp web/index.html web/page.js web/xmp-glue.js web/xmp-worklet.js "$site/"
# The start page's still: the README's frame of the flight.
cp docs/flight.png "$site/"
cp "$web/cmake/src/app/snowfall.js" "$web/cmake/src/app/snowfall.wasm" \
  "$web/cmake/src/app/snowfall.data" "$site/"
cp "$web/cmake-scalar/src/app/snowfall-scalar.js" "$web/cmake-scalar/src/app/snowfall-scalar.wasm" "$site/"
cp "$xmp_dir/xmp.wasm" "$site/"
cp "$xmp_dir/source/libxmp-$xmp_version/docs/COPYING.LIB" "$site/xmp-COPYING.LIB.txt"
cat >"$site/xmp-SOURCE.txt" <<NOTE
xmp.wasm is libxmp $xmp_version (LGPL-2.1 or later, see xmp-COPYING.LIB.txt), built
unchanged from Debian's source package "libxmp" (apt-get source libxmp) with emscripten:
  emconfigure ./configure --host=wasm32-unknown-emscripten --disable-shared
    --enable-static --disable-depackers --disable-prowizard
  emmake make
  emcc -O3 libxmp.a -o xmp.wasm --no-entry -sSTANDALONE_WASM -sALLOW_MEMORY_GROWTH=1
    -sEXPORTED_FUNCTIONS=$xmp_exports
It is loaded as its own file: a rebuilt or modified xmp.wasm with the same exports
can replace it. scripts/build-web.sh in snowfall's repository does all of the above.
NOTE
echo "site: $site"
ls -la "$site"
