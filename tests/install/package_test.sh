#!/usr/bin/env bash
# The Debian package as Debian's checker and a user see it: `cpack -G DEB`
# makes snowfall_VERSION_ARCH.deb and its debug symbols in
# snowfall-dbgsym_VERSION_ARCH.ddeb; lintian finds no error or warning in
# either beyond the package's own overrides, each with its reason; the
# project's version is the package's, the changelog's, the manual pages' and
# the programs'. Unpacked into a scratch root, the programs are stripped and
# their symbols in the debug package still name the source lines; the show
# plays its installed data headless to the end from another folder; and each
# manual page formats without a warning.
# usage: package_test.sh CPACK BUILD_DIR VERSION
set -uo pipefail
cpack=$1 build=$2 version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0 passes=0
fail() { echo "FAIL [$case]: $*"; failures=$((failures + 1)); }
pass() { passes=$((passes + 1)); }
finish() {
  echo "$passes passed, $failures failed"
  ((failures == 0))
  exit
}

case=build
"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
  fail "$(tail -n 5 "$work/cpack.log")"
deb=$(ls "$work"/pkg/snowfall_*.deb 2>/dev/null)
ddeb=$(ls "$work"/pkg/snowfall-dbgsym_*.ddeb 2>/dev/null)
[[ -f $deb && -f $ddeb ]] && pass || { fail "no package and debug package: $(ls "$work/pkg")"; finish; }

# Errors and warnings fail, and so do overrides that no longer match a tag.
case=lintian
lintian_problems() { grep -E '^(E|W): |unused-override|mismatched-override' "$1"; }
if ! command -v lintian >/dev/null; then
  fail "no lintian (Debian package lintian; scripts/install-deps.sh installs it)"
else
  lintian --info "$deb" >"$work/lintian" 2>"$work/lintian.err"
  problems=$(lintian_problems "$work/lintian")
  [[ -z $problems ]] && pass || fail "snowfall: $problems"
  # The debug package holds only symbols, so it cannot carry overrides: its
  # contact is snowfall's, whose reason is in snowfall's overrides file.
  lintian --info --suppress-tags bogus-mail-host "$ddeb" >"$work/lintian-dbgsym" 2>"$work/lintian.err"
  problems=$(lintian_problems "$work/lintian-dbgsym")
  [[ -z $problems ]] && pass || fail "snowfall-dbgsym: $problems"
fi

root="$work/root"
dpkg-deb -x "$deb" "$root" && dpkg-deb -x "$ddeb" "$root" || { fail "cannot unpack"; finish; }

# Each override comes after a comment that gives its reason.
case=overrides
overrides="$root/usr/share/lintian/overrides/snowfall"
unexplained=$(awk '/^#/ { reason = 1; next } /^[[:space:]]*$/ { reason = 0; next }
                   !reason { print }' "$overrides")
[[ -s $overrides && -z $unexplained ]] && pass || fail "an override without its reason: $unexplained"

case=version
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] && pass || fail "package $(dpkg-deb -f "$deb" Version)"
changelog=$(dpkg-parsechangelog -l "$root/usr/share/doc/snowfall/changelog.gz" -S Version 2>&1)
[[ $changelog == "$version" ]] && pass || fail "changelog $changelog"
[[ $("$root/usr/games/snowfall" --version) == "snowfall $version" ]] && pass ||
  fail "snowfall --version: $("$root/usr/games/snowfall" --version)"
[[ $("$root/usr/bin/snowfall-tool" --version) == "snowfall-tool $version" ]] && pass ||
  fail "snowfall-tool --version: $("$root/usr/bin/snowfall-tool" --version)"
for page in "$root"/usr/share/man/man*/*.gz; do
  zcat "$page" | head -n 1 | grep -qF "\"snowfall $version\"" && pass ||
    fail "${page#"$root"}: $(zcat "$page" | head -n 1)"
done

# A crash report of a packaged program can be read: its symbols are in the
# debug package under its build id, and they name the line of the source.
case=debug-symbols
for program in usr/games/snowfall usr/bin/snowfall-tool; do
  file -b "$root/$program" | grep -q ', stripped' && pass || fail "$program is not stripped"
  id=$(readelf -n "$root/$program" | sed -n 's/^ *Build ID: //p')
  symbols="$root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
  address=$(nm "$symbols" 2>/dev/null | awk '$2 == "T" && $3 == "main" { print $1 }')
  line=$(addr2line -e "$symbols" "0x${address:-0}")
  [[ -n $id && -n $address && $line == */main.cpp:* ]] && pass ||
    fail "$program (build id '$id'): main at '$address' is at '$line'"
done

case=installed-show
mkdir "$work/elsewhere"
(cd "$work/elsewhere" && "$root/usr/games/snowfall" --timedemo >/dev/null 2>"$work/err")
status=$?
((status == 0)) && grep -q '^scene stage: [1-9]' "$work/err" && pass || fail "status $status: $(cat "$work/err")"
(cd "$work/elsewhere" && TMPDIR="$work" "$root/usr/games/snowfall" --timedemo \
  /usr/share/assimp/models/glTF2/BoxTextured-glTF-Binary/BoxTextured.glb >/dev/null 2>"$work/err")
status=$?
((status == 0)) && grep -q '^scene stage: [1-9]' "$work/err" && pass ||
  fail "playing a model: status $status: $(cat "$work/err")"
# (grep -q may stop reading before the text ends: the text is taken whole first)
help=$("$root/usr/games/snowfall" --help)
grep -qF "$root/usr/share/snowfall" <<<"$help" && pass ||
  fail "--help names no installed data folder: $(tail -n 3 <<<"$help")"
[[ $(sed -n 's/^Exec=//p' "$root/usr/share/applications/snowfall.desktop") == snowfall ]] && pass ||
  fail "the desktop entry runs no snowfall"

# man-db's own check, at the width of a terminal and at lintian's.
case=manual-pages
pages=("$root"/usr/share/man/man*/*)
((${#pages[@]} == 2)) && pass || fail "pages: ${pages[*]#"$root"}"
for page in "${pages[@]}"; do
  for width in 80 120; do
    LC_ALL=C.UTF-8 MANWIDTH=$width man --warnings -E UTF-8 -l -Tutf8 -Z "$page" >"$work/page" 2>"$work/man.err"
    status=$?
    ((status == 0)) && [[ ! -s "$work/man.err" && -s "$work/page" ]] && pass ||
      fail "${page#"$root"} at $width columns: status $status: $(cat "$work/man.err")"
  done
done

finish
