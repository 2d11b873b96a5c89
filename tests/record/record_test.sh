#!/usr/bin/env bash
# snowfall --record, checked with ffprobe and ffmpeg as independent readers:
# for each format the file holds one video and one audio stream of the chosen
# codecs, as long as the headless show (frames / 70 s) at 70 frames a second;
# a decoded frame matches the headless frame of the same number, scaled by
# ffmpeg the way the capture's --scaling says (each format is recorded with
# one of the three); nothing but the finished file is left. Then the refusals: an unknown extension, and no
# ffmpeg on the PATH, each with a clear message and no file.
#
# The frame tolerance: both pictures are averaged over 4 x 4 pixel blocks
# (the show's one-pixel dither is finer than a lossy codec keeps at 320 x 240)
# and must agree with a PSNR of at least 25 dB; a frame a little later in the
# flight must not (measured on the tests' show: 39 to 41 dB for the same
# frame, 13.7 dB for the frame ten later).
# usage: record_test.sh SNOWFALL WRITE_FIXTURE_SHOW
# The show recorded is the tests' own small one (534 frames), written by
# WRITE_FIXTURE_SHOW.
set -uo pipefail
snowfall=$1 writer=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data=$work/data
"$writer" "$data" >/dev/null || { echo "cannot write the fixture show"; exit 1; }
chosen=370 later=380 # frames of the flight
failures=0 passes=0
fail() { echo "FAIL [$case]: $*"; failures=$((failures + 1)); }
pass() { passes=$((passes + 1)); }

frames=$("$snowfall" --data "$data" --timedemo 2>&1 >/dev/null |
  awk '/ stage: / { n += $3 } END { print n }')
"$snowfall" --data "$data" --frames "$work/frames" >/dev/null 2>&1
seconds=$(awk -v n="$frames" 'BEGIN { printf "%.4f", n / 70 }')

probe() { # FILE SELECTOR ENTRY
  ffprobe -v error -select_streams "$2" -show_entries "$3" -of default=nw=1:nk=1 "$1" | head -n 1
}
near() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; exit !(d <= t && -d <= t) }'; }

# The 320 x 200 frame to 320 x 240 as each --scaling shows it: sharp enlarges
# by whole factors (1 across, 2 down) with nearest neighbour and then averages
# down to size.
declare -A reference_filter=(
  [sharp]=scale=320:400:flags=neighbor,scale=320:240:flags=area
  [nearest]=scale=320:240:flags=neighbor
  [linear]=scale=320:240:flags=bilinear
)

# PSNR of frame K of VIDEO against the headless frame J scaled as SCALING
# says, both 4 x 4 averaged.
psnr() {
  ffmpeg -nostdin -v error -i "$1" -vf "select=eq(n\,$2)" -frames:v 1 -y "$work/decoded.png"
  ffmpeg -nostdin -v error -i "$(printf '%s/frames/frame-%05d.png' "$work" "$3")" \
    -vf "${reference_filter[$4]}" -y "$work/reference.png"
  ffmpeg -nostdin -i "$work/decoded.png" -i "$work/reference.png" \
    -lavfi '[0]scale=80:60:flags=area[a];[1]scale=80:60:flags=area[b];[a][b]psnr' -f null - 2>&1 |
    sed -n 's/.*average:\([0-9.]*\).*/\1/p'
}

for format in "mp4 h264 aac sharp" "mkv h264 opus nearest" "webm vp9 opus linear"; do
  read -r case video_codec audio_codec scaling <<<"$format"
  out="$work/out/show.$case"
  mkdir -p "$work/out"
  # sharp is the default: the mp4 is recorded without the option
  option=()
  [[ $scaling != sharp ]] && option=(--scaling "$scaling")
  (cd "$work" && "$snowfall" --data "$data" --record "$out" --scale 1 "${option[@]}" >"$work/rec.out" 2>"$work/rec.err" </dev/null)
  status=$?
  ((status == 0)) && pass || { fail "status $status: $(tail -c 300 "$work/rec.err")"; continue; }
  grep -q "100%, $frames frames" "$work/rec.err" && pass || fail "no progress line"
  [[ $(ls "$work/out") == "show.$case" ]] && pass || fail "left in the folder: $(ls "$work/out")"
  [[ $(probe "$out" v stream=codec_name) == "$video_codec" && $(probe "$out" a stream=codec_name) == "$audio_codec" ]] &&
    pass || fail "codecs $(probe "$out" v stream=codec_name) $(probe "$out" a stream=codec_name)"
  [[ $(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$out" | sort | tr '\n' ' ') == "audio video " ]] &&
    pass || fail "streams: $(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$out")"
  [[ $(probe "$out" v stream=r_frame_rate) == 70/1 ]] && pass || fail "rate $(probe "$out" v stream=r_frame_rate)"
  [[ $(ffprobe -v error -count_packets -select_streams v -show_entries stream=nb_read_packets -of csv=p=0 "$out") == "$frames" ]] &&
    pass || fail "video frames: not $frames"
  duration=$(probe "$out" v format=duration)
  near "$duration" "$seconds" 0.03 && pass || fail "duration $duration, the show lasts $seconds"
  # Each stream's own end: the last packet's time plus its length.
  for s in v a; do
    end=$(ffprobe -v error -select_streams "$s" -show_entries packet=pts_time,duration_time -of csv=p=0 "$out" |
      awk -F, '$1 != "" { end = $1 + ($2 ~ /^[0-9.]+$/ ? $2 : 0) } END { printf "%.4f", end }')
    near "$end" "$seconds" 0.03 && pass || fail "stream $s ends at $end, the show at $seconds"
  done
  same=$(psnr "$out" $chosen $chosen $scaling) next=$(psnr "$out" $chosen $later $scaling)
  echo "$case ($scaling): frame $chosen against itself $same dB, against frame $later $next dB"
  awk -v p="$same" 'BEGIN { exit !(p >= 25) }' && pass || fail "frame $chosen: PSNR $same dB"
  awk -v p="$next" 'BEGIN { exit !(p < 25) }' && pass || fail "frame $later passes too: $next dB"
  rm -rf "$work/out"
done

case=extension
(cd "$work" && "$snowfall" --data "$data" --record "$work/show.avi" >/dev/null 2>"$work/err")
status=$?
((status == 1)) && grep -q '\.mp4, \.mkv or \.webm' "$work/err" && [[ ! -e "$work/show.avi" ]] && pass ||
  fail "status $status: $(head -n 1 "$work/err")"

case=no-ffmpeg
mkdir -p "$work/out"
(cd "$work" && PATH=/nonexistent "$snowfall" --data "$data" --record "$work/out/show.mp4" >/dev/null 2>"$work/err")
status=$?
((status == 1)) && grep -q 'needs the ffmpeg program' "$work/err" && [[ -z $(ls "$work/out") ]] && pass ||
  fail "status $status: $(cat "$work/err"), left: $(ls "$work/out")"

echo "$passes passed, $failures failed"
((failures == 0))
