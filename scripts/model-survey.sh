#!/usr/bin/env bash
# Imports models and looks at their flights as a viewer would: every 50th
# scene frame of each flight rendered as the show draws it (minus the falling
# snow), one montage per model, and per model a line of figures:
#   top     share of the sampled frames where the model touches the picture's
#           top row (row 25 of the letterbox)
#   small   share where the model covers under 1 % of the picture
#   colours distinct palette entries over the model's pixels in the raw view
#           (the frame before the depth shading), all frames together
# Whether a model stands is for the reader to judge from its montage.
#
# The model's pixels: each frame is rendered a second time, raw, from a copy
# of the data folder without the snow field's texture, which the renderer
# then draws blank (entry 0) while empty pixels stay 255; what is left is the
# model. (A model's own pixels in entry 0, the darkest of the warm ramp, are
# not counted.)
#
# usage: scripts/model-survey.sh OUT MODEL... [-- IMPORT OPTIONS...]
#   SNOWFALL_TOOL  the snowfall-tool to use (default build/gcc/src/tools/snowfall-tool)
#   STEP           scene frames between samples (default 50)
# Each model's folder OUT/NAME holds the import's JSON line, its data folder,
# the frames, montage.png and the figures (summary.txt).
set -euo pipefail

if [[ $# -lt 2 ]]; then
  sed -n '2,/^set/p' "$0" | sed '$d; s/^# \{0,1\}//'
  exit 2
fi
out=$1
shift
models=()
while [[ $# -gt 0 && $1 != "--" ]]; do
  models+=("$1")
  shift
done
[[ $# -gt 0 ]] && shift
options=("$@")
tool=${SNOWFALL_TOOL:-build/gcc/src/tools/snowfall-tool}
step=${STEP:-50}
mkdir -p "$out"

# Reads 8-bit indexed PNGs (the renderer's) with the standard library only and
# prints: touches-top(0/1) model-pixels letterbox-pixels and the entries seen.
measure() {
  python3 - "$@" <<'EOF'
import struct, sys, zlib

def indices(path):
    data = open(path, 'rb').read()
    pos, width, height, idat = 8, 0, 0, b''
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            width, height, depth, colour = struct.unpack('>IIBB', body[:10])
            assert depth == 8 and colour == 3, path
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    raw, rows, prev = zlib.decompress(idat), [], bytearray(width)
    for y in range(height):
        f, line = raw[y * (width + 1)], bytearray(raw[y * (width + 1) + 1:(y + 1) * (width + 1)])
        for x in range(width):
            a = line[x - 1] if x else 0
            b, c = prev[x], prev[x - 1] if x else 0
            if f == 1: line[x] = (line[x] + a) & 255
            elif f == 2: line[x] = (line[x] + b) & 255
            elif f == 3: line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return rows

for path in sys.argv[1:]:
    rows = indices(path)
    top = any(v not in (0, 255) for v in rows[25][2:319])
    seen = set(v for row in rows[25:176] for v in row[2:319] if v not in (0, 255))
    count = sum(1 for row in rows[25:176] for v in row[2:319] if v not in (0, 255))
    print(int(top), count, 151 * 317, ' '.join(map(str, sorted(seen))))
EOF
}

printf '%-34s %-6s %-7s %6s %6s %6s %7s\n' model up flight frames top small colours
for model in "${models[@]}"; do
  name=$(basename "$model" | tr -c 'A-Za-z0-9._\n-' '_')
  dir=$out/$name
  rm -rf "$dir"
  mkdir -p "$dir/frames" "$dir/mask"
  if ! "$tool" import "$model" "$dir/data" "${options[@]}" >"$dir/import.json" 2>"$dir/import.err"; then
    printf '%-34s refused: %s\n' "$name" "$(cat "$dir/import.err")"
    continue
  fi
  json=$(cat "$dir/import.json")
  lastframe=$(grep -o '"lastframe":[0-9]*' <<<"$json" | cut -d: -f2)
  up=$(grep -o '"up":{"axis":"[^"]*","why":"[^"]*"' <<<"$json" | sed 's/.*"axis":"\([^"]*\)","why":"\([^"]*\)"/\1:\2/' || true)
  flight=$(grep -o '"flight":"[a-z]*"' <<<"$json" | cut -d'"' -f4)
  for f in "$dir"/data/*; do
    [[ $(basename "$f") == SNOWGRND.GIF ]] || ln -s "$(realpath "$f")" "$dir/mask/"
  done
  shots=()
  for ((frame = 0; frame < lastframe * 4; frame += step)); do
    key=$(awk -v f="$frame" 'BEGIN { printf "%.2f", f / 4 }')
    shot=$(printf '%s/frames/%05d.png' "$dir" "$frame")
    "$tool" render "$dir/data/toot.3ds" --camera 2 --frame "$key" --window 2,25,318,175 \
      --shade --out "$shot" >/dev/null 2>&1
    "$tool" render "$dir/data/toot.3ds" --data "$dir/mask" --camera 2 --frame "$key" \
      --window 2,25,318,175 --out "$dir/frames/mask-$(basename "$shot")" >/dev/null 2>&1
    shots+=("$shot")
  done
  measure "$dir"/frames/mask-*.png >"$dir/measures.txt"
  montage "${shots[@]}" -tile 8x -geometry 320x200+2+2 -background '#333' "$dir/montage.png"
  awk -v name="$name" -v up="$up" -v flight="$flight" '
    { frames++; top += $1; if ($2 < $3 / 100) small++; for (i = 4; i <= NF; i++) seen[$i] = 1 }
    END {
      n = 0; for (k in seen) n++
      printf "%-34s %-6s %-7s %6d %5.0f%% %5.0f%% %7d\n", name, up, flight, frames,
        100 * top / frames, 100 * small / frames, n
    }' "$dir/measures.txt" | tee "$dir/summary.txt"
done
