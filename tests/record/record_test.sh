#!/usr/bin/env bash
# snowfall --record, checked with ffprobe and ffmpeg as independent readers:
# for each format the file holds one video and one audio stream of the chosen
# codecs, as long as the headless show (frames / 70 s) at 70 frames a second;
# a decoded frame matches the headless frame of the same number, scaled by
# ffmpeg the way the capture's --scaling says (each format is recorded with
# one of the three); nothing but the finished file is left. Then the
# refusals: an unknown extension, and no ffmpeg on the PATH, each with a clear
# message and no file. Then the ways a user's machine meets a capture:
#   names       names ffmpeg would read as an option or a protocol are written
#   folder      FILE an existing folder: refused before the show starts
#   stderr      stderr closed: the soundtrack is the same as with it open
#   parts       another capture's parts beside FILE are left alone, and no
#               part of this one is left
#   sigterm-*   SIGTERM while the pictures are encoded and during the final
#               mux: ffmpeg stopped, nothing left, status 128 + 15
#   range       --from N --to M: the video holds frames N to M (its first
#               picture is frame N), and the samples handed to ffmpeg are
#               exactly those of frames N to M in the whole show's (an ffmpeg
#               on the PATH that keeps a copy of its raw music input)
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

# An ffmpeg that keeps the raw music it is handed (the input after
# "-f s16le") as $TAP, then does the real work.
real_ffmpeg=$(command -v ffmpeg)
mkdir -p "$work/tap"
cat >"$work/tap/ffmpeg" <<TAP
#!/usr/bin/env bash
raw=0
for arg in "\$@"; do
  if ((raw == 2)); then cp "\${arg#file:}" "\$TAP"; raw=0; fi
  [[ \$arg == s16le ]] && raw=1
  ((raw == 1)) && [[ \$arg == -i ]] && raw=2
done
exec "$real_ffmpeg" "\$@"
TAP
chmod +x "$work/tap/ffmpeg"

for format in "mp4 h264 aac sharp" "mkv h264 opus nearest" "webm vp9 opus linear"; do
  read -r case video_codec audio_codec scaling <<<"$format"
  out="$work/out/show.$case"
  mkdir -p "$work/out"
  # sharp is the default: the mp4 is recorded without the option
  option=()
  [[ $scaling != sharp ]] && option=(--scaling "$scaling")
  # the whole show's music as handed to ffmpeg, for the range's below
  (cd "$work" && PATH="$work/tap:$PATH" TAP="$work/whole-$case.raw" "$snowfall" --data "$data" --record "$out" --scale 1 "${option[@]}" >"$work/rec.out" 2>"$work/rec.err" </dev/null)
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

# One capture of the tests' show at scale 1, run in the folder $work/$case
# with FILE as given: the status in $status, stdout and stderr in
# $work/$case.out and .err.
capture() { # FILE [OPTION...]
  mkdir -p "$work/$case"
  (cd "$work/$case" && "$snowfall" --data "$data" --record "$1" --scale 1 "${@:2}" >"$work/$case.out" 2>"$work/$case.err" </dev/null)
  status=$?
}
video_frames() {
  ffprobe -v error -count_packets -select_streams v -show_entries stream=nb_read_packets -of csv=p=0 "file:$1"
}
audio_md5() { ffmpeg -nostdin -v error -i "file:$1" -map 0:a -f md5 - 2>&1; }

case=names
for name in -clip.mkv 2024-01-05T10:30.mkv; do
  capture "$name"
  ((status == 0)) && [[ $(video_frames "$work/names/$name") == "$frames" ]] && pass ||
    fail "$name: status $status: $(tail -c 300 "$work/names.err")"
done
[[ $(ls -A "$work/names" | sort | tr '\n' ' ') == "-clip.mkv 2024-01-05T10:30.mkv " ]] && pass ||
  fail "left in the folder: $(ls -A "$work/names")"

case=folder
mkdir -p "$work/folder/show.mkv"
capture show.mkv
((status == 1)) && grep -q 'show.mkv: is a folder' "$work/folder.err" && [[ ! -s "$work/folder.out" ]] && pass ||
  fail "status $status, stdout $(head -c 100 "$work/folder.out"), stderr $(cat "$work/folder.err")"
[[ $(ls -A "$work/folder") == show.mkv && -z $(ls -A "$work/folder/show.mkv") ]] && pass ||
  fail "left: $(ls -AR "$work/folder")"

case=range
from=$chosen to=$((chosen + 20))
PATH="$work/tap:$PATH" TAP="$work/part.raw" capture part.mkv --from $from --to $to
((status == 0)) && pass || fail "range: status $status: $(tail -c 300 "$work/range.err")"
[[ $(video_frames "$work/range/part.mkv") == $((to - from + 1)) ]] && pass ||
  fail "video frames: $(video_frames "$work/range/part.mkv"), not $((to - from + 1))"
# Frame n's samples begin at ceil(n x 44100 / 70), 4 bytes each.
first=$(((from * 44100 + 69) / 70 * 4)) end=$((((to + 1) * 44100 + 69) / 70 * 4))
cmp <(tail -c "+$((first + 1))" "$work/whole-mkv.raw" | head -c $((end - first))) "$work/part.raw" &&
  [[ $(stat -c %s "$work/part.raw") == $((end - first)) ]] && pass ||
  fail "the range's music ($(stat -c %s "$work/part.raw") bytes) is not bytes $first to $end of the whole show's"
same=$(psnr "$work/range/part.mkv" 0 $from sharp)
awk -v p="$same" 'BEGIN { exit !(p >= 25) }' && pass || fail "its first picture is not frame $from: $same dB"

case=stderr
capture open.mkv
(cd "$work/stderr" && "$snowfall" --data "$data" --record closed.mkv --scale 1 >/dev/null 2>&- </dev/null)
closed_status=$?
((status == 0 && closed_status == 0)) &&
  [[ $(audio_md5 "$work/stderr/closed.mkv") == $(audio_md5 "$work/stderr/open.mkv") ]] && pass ||
  fail "status $status and $closed_status, or the soundtracks differ"

case=parts
mkdir -p "$work/parts"
parts=(show.mkv.part show.mkv.video.part show.mkv.audio.part)
for p in "${parts[@]}"; do echo "another capture's $p" >"$work/parts/$p"; done
capture show.mkv
((status == 0)) && [[ $(video_frames "$work/parts/show.mkv") == "$frames" ]] && pass ||
  fail "status $status: $(tail -c 300 "$work/parts.err")"
for p in "${parts[@]}"; do
  [[ $(cat "$work/parts/$p") == "another capture's $p" ]] && pass || fail "$p was overwritten"
done
[[ $(ls -A "$work/parts" | wc -l) == 4 ]] && pass || fail "left in the folder: $(ls -A "$work/parts")"

# An ffmpeg that sends SIGTERM to the capture when it is given the argument
# $TERM_AT, then runs as the real ffmpeg.
mkdir -p "$work/bin"
cat >"$work/bin/ffmpeg" <<END
#!/usr/bin/env bash
for a in "\$@"; do [[ \$a == "\$TERM_AT" ]] && kill -TERM \$PPID; done
exec $(command -v ffmpeg) "\$@"
END
chmod +x "$work/bin/ffmpeg"
for moment in "encoding pipe:3" "mux copy"; do
  read -r when argument <<<"$moment"
  case=sigterm-$when
  PATH="$work/bin:$PATH" TERM_AT=$argument capture show.mkv
  ((status == 143)) && grep -q 'interrupted; no video written' "$work/$case.err" && pass ||
    fail "status $status: $(tail -c 300 "$work/$case.err")"
  [[ -z $(ls -A "$work/$case") ]] && pass || fail "left in the folder: $(ls -A "$work/$case")"
done

echo "$passes passed, $failures failed"
((failures == 0))
