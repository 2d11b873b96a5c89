#!/usr/bin/env bash
# Makes every example output that README.md and docs/*.md quote, from a
# build, and writes each into the documents between its markers:
#
#   <!-- example: NAME -->
#   ...a fenced block this script writes...
#   <!-- /example -->
#
# usage: bash scripts/doc-examples.sh BUILD_DIR [ROOT]
# BUILD_DIR holds the built programs (build/gcc); ROOT is the folder whose
# README.md and docs/*.md are rewritten in place (this repository by default).
# The models come from Debian's assimp-testmodels (SNOWFALL_MODELS names
# another copy of its folder).
# An example marked in no document, or a marker naming no example, is an
# error, so the documents and this script stay in step. The figures that
# change from run to run (times, frames a second, the import's seconds) are
# written as the programs print them; tests/docs/examples_test.sh masks them.
set -euo pipefail

build=${1:?usage: doc-examples.sh BUILD_DIR [ROOT]}
root=$(cd "$(dirname "$0")/.." && pwd)
docs_root=$(cd "${2:-$root}" && pwd)
snowfall=$(realpath "$build/src/app/snowfall")
tool=$(realpath "$build/src/tools/snowfall-tool")
models=${SNOWFALL_MODELS:-/usr/share/assimp/models}
for program in "$snowfall" "$tool"; do
  [[ -x $program ]] || { echo "doc-examples: $program is not built" >&2; exit 1; }
done
[[ -d $models ]] || { echo "doc-examples: $models missing (Debian package assimp-testmodels)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
examples=$work/examples
mkdir "$examples" "$work/run"

# Long JSON lines are broken after each opening of an array of objects,
# between its objects and after each object that a field follows, so that a
# reader can follow them.
wrap_json() {
  sed -e 's/\[{/[\n {/g' -e 's/},{/},\n {/g' -e 's/}\],"/}],\n "/g' -e 's/},"/},\n "/g'
}

# The programs run in a folder of their own, on the default data, so that the
# commands shown are the ones a reader types there.
cd "$work/run"
"$tool" make-data . >/dev/null

{
  echo '$ snowfall --history 1500:120,90'
  "$snowfall" --history 1500:120,90 | wrap_json
} >"$examples/history"

"$snowfall" --timedemo --stats stats.csv 2>"$work/timedemo.err" >/dev/null
{
  echo '$ snowfall --timedemo --stats stats.csv'
  cat "$work/timedemo.err"
} >"$examples/timedemo"

# The scene stage's figures from that statistics file: per frame, the least,
# the mean and the most of each count.
awk -F, '
  NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
  $col["stage"] != "scene" { next }
  {
    frames++
    split("objects faces_filed faces_filled faces_with_pixels pixels", names, " ")
    for (n = 1; n <= 5; n++) {
      v = $col[names[n]]
      sum[n] += v
      if (frames == 1 || v < lo[n]) lo[n] = v
      if (frames == 1 || v > hi[n]) hi[n] = v
    }
  }
  END {
    printf "scene stage: %d frames\n", frames
    printf "%-18s %8s %8s %8s\n", "per frame", "least", "mean", "most"
    for (n = 1; n <= 5; n++)
      printf "%-18s %8d %8.0f %8d\n", names[n], lo[n], sum[n] / frames, hi[n]
  }' stats.csv >"$examples/stats"

{
  echo '$ snowfall --frame-hashes hashes.txt --to 2 && cat hashes.txt'
  "$snowfall" --frame-hashes hashes.txt --to 2 >/dev/null
  cat hashes.txt
} >"$examples/frame-hashes"

# The models in a folder of their own: the scene's built-in materials find
# no textures there, as in assimp's own folder.
mkdir "$work/models"
cd "$work/models"
cp "$models/3DS/TargetCameraAnim.3ds" "$models/glTF2/BoxTextured-glTF-Binary/BoxTextured.glb" .
{
  echo '$ snowfall-tool scene TargetCameraAnim.3ds'
  "$tool" scene TargetCameraAnim.3ds 2>/dev/null | wrap_json
} >"$examples/scene-json"

{
  echo '$ snowfall-tool import BoxTextured.glb box'
  "$tool" import BoxTextured.glb box | wrap_json
} >"$examples/import-json"

# Writes each example between its markers in README.md and docs/*.md.
shopt -s nullglob
documents=("$docs_root/README.md" "$docs_root"/docs/*.md)
for document in "${documents[@]}"; do
  awk -v examples="$examples" -v document="$document" '
    function fail(message) { print "doc-examples: " document ":" NR ": " message > "/dev/stderr"; failed = 1; exit 1 }
    inside && /^<!-- \/example -->$/ { inside = 0; print; next }
    inside { next }
    /^<!-- example: [a-z0-9-]+ -->$/ {
      name = $3
      file = examples "/" name
      if ((getline line < file) <= 0) fail("no example named " name)
      print
      print "```"
      do print line; while ((getline line < file) > 0)
      close(file)
      print "```"
      print name > (examples "/.used-" name)
      inside = 1
      next
    }
    { print }
    END { if (!failed && inside) { print "doc-examples: " document ": example not closed" > "/dev/stderr"; exit 1 } }
  ' "$document" >"$work/document"
  cat "$work/document" >"$document"
done

unused=0
for example in "$examples"/*; do
  name=$(basename "$example")
  if [[ ! -e $examples/.used-$name ]]; then
    echo "doc-examples: example $name is marked in no document" >&2
    unused=1
  fi
done
exit $unused
