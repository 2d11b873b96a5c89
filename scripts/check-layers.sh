#!/usr/bin/env bash
# Fails when a folder of src/ includes a header of a folder it may not use.
# The layers, from the bottom up: core, image, scene, raster, engine,
# platform, show, study, app, datagen, import, tools. A folder may include its own headers and
# those of the layers below it, except that platform uses only core and
# image, datagen (the data generator and its file writers) only core, and
# import (the model importer) only core, image (its PCX reader) and datagen.
# Includes are read as #include "folder/..." with the include root src/.
set -euo pipefail
cd "$(dirname "$0")/.."

layers=(core image scene raster engine platform show study app datagen import tools)

declare -A allowed
for i in "${!layers[@]}"; do
  allowed[${layers[$i]}]="${layers[*]:0:$((i + 1))}"
done
allowed[platform]="core image platform"
allowed[datagen]="core datagen"
allowed[import]="core image datagen import"

status=0
for folder in "${layers[@]}"; do
  [[ -d src/$folder ]] || continue
  while IFS=: read -r file line text; do
    used=$(sed -E 's/.*#[[:space:]]*include[[:space:]]*"([^/"]+)\/.*/\1/' <<<"$text")
    if [[ " ${allowed[$folder]} " != *" $used "* ]]; then
      echo "check-layers: $file:$line: $folder may not include $used/" >&2
      status=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^/"]+/' "src/$folder" \
    --include='*.h' --include='*.cpp' || true)
done

# Every folder of src/ must have a place in the order above.
for dir in src/*/; do
  name=$(basename "$dir")
  if [[ -z ${allowed[$name]+set} ]]; then
    echo "check-layers: src/$name has no place in the layer order" >&2
    status=1
  fi
done

if [[ $status -eq 0 ]]; then
  echo "check-layers: the includes between the folders of src/ follow the layers"
fi
exit $status
