#!/usr/bin/env bash
# The example outputs that README.md and docs/*.md quote equal what
# scripts/doc-examples.sh makes from this build: it writes them into a copy of
# the documents, and the copy must equal the documents but for the figures
# that change from run to run, which are masked on both sides: the seconds
# and frames a second of --timedemo's lines and the import's measured
# seconds ("seconds", "import_seconds").
# usage: examples_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1 build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/made/docs" "$work/masked"
cp "$source_dir/README.md" "$work/made/"
cp "$source_dir"/docs/*.md "$work/made/docs/"
if ! bash "$source_dir/scripts/doc-examples.sh" "$build" "$work/made"; then
  echo "FAIL: scripts/doc-examples.sh could not make the examples (above)"
  exit 1
fi

mask() {
  sed -E -e 's/(stage: [0-9]+ frames), [0-9.]+ s, [0-9.]+ fps/\1, (seconds), (fps)/' \
    -e 's/"(import_)?seconds":[-0-9.e+]+/"\1seconds":(seconds)/g' "$1"
}
status=0
for made in "$work/made/README.md" "$work/made"/docs/*.md; do
  name=${made#"$work/made/"}
  if ! diff -u --label "$name (committed)" --label "$name (made now)" \
    <(mask "$source_dir/$name") <(mask "$made"); then
    status=1
  fi
done
if ((status)); then
  echo "FAIL: the documents' examples differ from what the programs print now."
  echo "Make them again with:  bash scripts/doc-examples.sh $build"
fi
exit $status
