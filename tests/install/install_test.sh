#!/usr/bin/env bash
# Installing: `cmake --install` into a fresh prefix and `cpack -G DEB` each
# hold the programs (the show in games, snowfall-tool in bin), the data, the
# desktop entry, the icon, the manual pages, the copyright and the changelog; the Debian package declares its libraries. The installed show plays
# its installed data headless from another folder, the desktop entry's
# command finds them too, and --help names that folder. DATADIR is the data
# folder the build at BUILD_DIR was configured with (CMAKE_INSTALL_DATADIR,
# default share); the package is made only for the default one.
# usage: install_test.sh CMAKE CPACK BUILD_DIR [DATADIR]
set -uo pipefail
cmake=$1 cpack=$2 build=$3 datadir=${4:-share}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0 passes=0
fail() { echo "FAIL [$case]: $*"; failures=$((failures + 1)); }
pass() { passes=$((passes + 1)); }

files=(
  games/snowfall bin/snowfall-tool
  "$datadir"/snowfall/{toot.3ds,poppi.xm,paletti8.gif,code.gif,gfx.gif,tune.gif,colormap.dat}
  share/applications/snowfall.desktop share/icons/hicolor/128x128/apps/snowfall.png
  share/man/man6/snowfall.6.gz share/man/man1/snowfall-tool.1.gz
  share/doc/snowfall/copyright share/doc/snowfall/changelog.gz
)

case=install
prefix="$work/prefix"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || fail "$(tail -n 5 "$work/install.log")"
for f in "${files[@]}"; do [[ -s "$prefix/$f" ]] && pass || fail "missing $f"; done
[[ $(identify -format '%m %w %h' "$prefix/share/icons/hicolor/128x128/apps/snowfall.png") == "PNG 128 128" ]] &&
  pass || fail "the icon is no 128 x 128 PNG"

case=installed-show
mkdir "$work/elsewhere"
(cd "$work/elsewhere" && "$prefix/games/snowfall" --timedemo >"$work/out" 2>"$work/err")
status=$?
((status == 0)) && grep -q '^scene stage: [1-9]' "$work/err" && pass || fail "status $status: $(cat "$work/err")"
help=$("$prefix/games/snowfall" --help) # whole: grep -q may stop reading early
grep -qF "$prefix/$datadir/snowfall" <<<"$help" && pass || fail "--help names no data folder"

# A model, imported by the installed snowfall-tool, however far from the show
# the install directories put it.
case=installed-model
(cd "$work/elsewhere" && TMPDIR="$work" "$prefix/games/snowfall" --timedemo /usr/share/assimp/models/PLY/cube.ply \
  >"$work/out" 2>"$work/err")
status=$?
((status == 0)) && grep -q '^scene stage: [1-9]' "$work/err" && pass || fail "status $status: $(cat "$work/err")"

case=desktop-entry
command=$(sed -n 's/^Exec=//p' "$prefix/share/applications/snowfall.desktop")
read -r -a argv <<<"$command"
(cd "$work/elsewhere" && PATH="$prefix/games:$PATH" "${argv[@]}" --timedemo >/dev/null 2>"$work/err")
status=$?
((status == 0)) && pass || fail "'$command --timedemo': status $status: $(cat "$work/err")"

case=no-data
mv "$prefix/$datadir/snowfall" "$prefix/$datadir/moved"
(cd "$work/elsewhere" && "$prefix/games/snowfall" --timedemo >"$work/out" 2>"$work/err")
status=$?
((status == 255)) && [[ $(cat "$work/out") == $'TOTALLY FATAL ERROR, DIE...\r' ]] && pass ||
  fail "status $status, stdout $(cat -A "$work/out")"
[[ $(wc -l <"$work/err") == 1 ]] && grep -qF "$work/elsewhere" "$work/err" &&
  grep -qF "$prefix/$datadir/snowfall" "$work/err" && pass || fail "stderr: $(cat "$work/err")"

case=deb
if [[ $datadir != share ]]; then
  echo "$passes passed, $failures failed"
  ((failures == 0))
  exit
fi
"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
  fail "$(tail -n 5 "$work/cpack.log")"
deb=$(ls "$work"/pkg/*.deb 2>/dev/null | head -n 1)
if [[ -z "$deb" ]]; then
  fail "no package"
else
  listing=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
  for f in "${files[@]}"; do grep -qx "\./usr/$f" <<<"$listing" && pass || fail "the package lacks /usr/$f"; done
  depends=$(dpkg-deb -f "$deb" Depends)
  for lib in libsdl2 libxmp libpng libstdc++; do
    grep -q "$lib" <<<"$depends" && pass || fail "Depends lacks $lib: $depends"
  done
fi

echo "$passes passed, $failures failed"
((failures == 0))
