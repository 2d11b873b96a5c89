#!/usr/bin/env bash
# The window backend as a person meets it, under a virtual X display of its
# own (run through xvfb-run -a) with SDL's x11 video driver; keys come from
# xdotool. Cases:
#   show      disk audio: the window "snowfall" shows many colours, F12 in the
#             picture stage saves the headless frame of the number it names,
#             the audio file fills with sound, Esc ends with the closing text
#   setup-esc no audio device: the set-up screen; Esc gives "User exit!", 0
#   setup-go  no audio device: Enter plays on silently; Esc ends the show
#   scaling   the set-up screen (a still picture) in a 960 x 720 window with
#             each --scaling, against ImageMagick's scaling of the 320 x 200
#             screen read back from the nearest-neighbour window: nearest is
#             ImageMagick's point resize; sharp its point resize by whole
#             factors (960 x 800) then bilinear interpolation to 960 x 720;
#             linear bilinear interpolation straight to 960 x 720
#   badmusic  a broken poppi.xm: "MIDAS error: " and libxmp's text, status 255
#   nodisplay no display at all: one line naming the headless ways, status 1
#   rate96    a device that runs at 96 kHz (DEVICE_RATE_SHIM preloaded): the
#             show plays, and the device's file fills with sound
#   removed   the device goes (the disk driver writing to /dev/full): one line
#             says so and the tests' show plays to its end on the timer
#   stalled   the device stops taking samples (a FIFO nobody reads): one line
#             says so and the tests' show plays to its end on the timer
#   nosound   --nosound: the tests' show plays to its end on the timer, and no
#             line says a sound device stopped
#   lostdisplay the X server goes away while the show plays full screen (and
#             without sound): the show ends (Xlib's message, status 1) instead
#             of waiting forever, and no line says a sound device stopped
# usage: window_test.sh SNOWFALL DATA_DIR DEVICE_RATE_SHIM WRITE_FIXTURE_SHOW
set -uo pipefail
snowfall=$1 data=$2 shim=$3 writer=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0 passes=0

fail() { echo "FAIL [$case]: $*"; failures=$((failures + 1)); }
pass() { passes=$((passes + 1)); }

# The id of the show's window, once it has been mapped (xdotool waits for it,
# at most a minute: a show that fails at once never maps one).
window_id() { timeout 60 xdotool search --sync --onlyvisible --name '^snowfall$' | head -n 1; }

# Sends `key` to the window until `done_check` holds or the show has ended;
# the show may be busy starting when the first one comes.
key_until() {
  local wid=$1 key=$2 check=$3 pid=$4
  for _ in $(seq 1 400); do
    eval "$check" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    xdotool key --window "$wid" "$key" 2>/dev/null
    xdotool sleep 0.05
  done
  return 1
}

headless_picture_frames() {
  "$snowfall" --data "$data" --timedemo 2>&1 >/dev/null | sed -n 's/^picture stage: \([0-9]*\) frames.*/\1/p'
}

export SDL_VIDEODRIVER=x11

case=show
mkdir "$work/show"
(cd "$work/show" && SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" \
  exec "$snowfall" --data "$data" >out.txt 2>err.txt) &
pid=$!
wid=$(window_id)
if [[ -z "$wid" ]]; then fail "no window titled snowfall"; else pass; fi
key_until "$wid" F12 '[[ -e "$work/show/snowfall-0001.png" ]]' "$pid" || fail "F12 saved no picture"
import -window "$wid" "$work/window.png" 2>/dev/null
colours=$(identify -format '%k' "$work/window.png" 2>/dev/null || echo 0)
((colours >= 40)) && pass || fail "the window shows $colours colours"
key_until "$wid" Escape '! kill -0 $pid 2>/dev/null' "$pid"
wait "$pid"
status=$?
((status == 0)) && pass || fail "status $status after Esc"
head -n 1 "$work/show/out.txt" | grep -q '^snowfall: a winter night' && pass ||
  fail "no closing text: $(head -c 200 "$work/show/out.txt")"
frame=$(sed -n 's/^snowfall: frame \([0-9]*\) saved as snowfall-0001.png$/\1/p' "$work/show/err.txt")
pictures=$(headless_picture_frames)
if [[ -z "$frame" ]]; then
  fail "F12 named no frame: $(cat "$work/show/err.txt")"
elif ((frame >= pictures)); then
  fail "F12 came after the picture stage (frame $frame of $pictures)"
else
  "$snowfall" --data "$data" --frames "$work/frames" >/dev/null 2>&1
  headless=$(printf '%s/frames/frame-%05d.png' "$work" "$frame")
  diff=$(compare -metric AE "$headless" "$work/show/snowfall-0001.png" null: 2>&1)
  [[ "$diff" == 0 ]] && pass || fail "frame $frame differs from the headless one in $diff pixels"
  [[ $(identify -format '%[type] %w %h' "$work/show/snowfall-0001.png") == Palette* ]] && pass ||
    fail "the screenshot is not an indexed picture"
fi
peak=$(od -An -v -t d2 -w2 "$work/audio.raw" 2>/dev/null |
  awk 'BEGIN { m = 0 } { v = $1 < 0 ? -$1 : $1; if (v > m) m = v } END { print m }')
bytes=$(stat -c %s "$work/audio.raw" 2>/dev/null || echo 0)
# The disk driver writes as fast as a real device plays, so the file holds
# what the show played before Esc: some of the tune's first notes.
((bytes > 0 && peak > 64)) && pass || fail "audio file: $bytes bytes, peak $peak"

for case in setup-esc setup-go; do
  (cd "$work" && SDL_AUDIODRIVER=no-such-driver \
    exec "$snowfall" --data "$data" >"$work/$case.out" 2>"$work/$case.err") &
  pid=$!
  wid=$(window_id)
  [[ -n "$wid" ]] && pass || fail "no set-up window"
  if [[ $case == setup-go ]]; then
    xdotool key --window "$wid" Return
    # The show plays on in the same window; it leaves with Esc like any show.
    key_until "$wid" Escape '! kill -0 $pid 2>/dev/null' "$pid"
  else
    xdotool key --window "$wid" Escape
  fi
  wait "$pid"
  status=$?
  ((status == 0)) && pass || fail "status $status"
  if [[ $case == setup-esc ]]; then
    [[ $(cat "$work/$case.out") == "User exit!" && $(wc -c <"$work/$case.out") == 11 ]] && pass ||
      fail "stdout: $(cat "$work/$case.out")"
  else
    head -n 1 "$work/$case.out" | grep -q '^snowfall: a winter night' && pass ||
      fail "no closing text after playing silently: $(head -c 200 "$work/$case.out")"
  fi
done

case=scaling
for scaling in sharp nearest linear; do
  (cd "$work" && SDL_AUDIODRIVER=no-such-driver \
    exec "$snowfall" --data "$data" --scaling "$scaling" >/dev/null 2>&1) &
  pid=$!
  wid=$(window_id)
  # The set-up screen is drawn again every 100 ms; wait for one of them.
  xdotool sleep 1
  import -window "$wid" "$work/$scaling.png" 2>/dev/null
  xdotool key --window "$wid" Escape
  wait "$pid"
done
convert "$work/nearest.png" -filter point -sample '320x200!' "$work/screen.png"
convert "$work/screen.png" -filter point -resize '960x720!' "$work/ref-nearest.png"
convert "$work/screen.png" -filter point -resize '960x800!' \
  -interpolate bilinear -interpolative-resize '960x720!' "$work/ref-sharp.png"
convert "$work/screen.png" -interpolate bilinear -interpolative-resize '960x720!' \
  "$work/ref-linear.png"
# PSNR in dB of two pictures ("inf" when equal).
psnr() { compare -metric PSNR "$1" "$2" null: 2>&1 | sed 's/inf/999/; s/ .*//'; }
# Measured: each window against its own reference 64 dB or more, against the
# others 36 dB or less.
for scaling in sharp nearest linear; do
  [[ $(identify -format '%w %h' "$work/$scaling.png") == "960 720" ]] ||
    fail "$scaling: the window is $(identify -format '%wx%h' "$work/$scaling.png")"
  for reference in sharp nearest linear; do
    db=$(psnr "$work/$scaling.png" "$work/ref-$reference.png")
    if [[ $scaling == "$reference" ]]; then
      awk -v p="$db" 'BEGIN { exit !(p >= 50) }' && pass || fail "$scaling: $db dB from its reference"
    else
      awk -v p="$db" 'BEGIN { exit !(p < 45) }' && pass || fail "$scaling looks $reference ($db dB)"
    fi
  done
done

case=badmusic
mkdir -p "$work/bad"
cp -r "$data"/. "$work/bad/"
printf 'Extended Module: this is no module' >"$work/bad/poppi.xm"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/bad.raw" "$snowfall" --data "$work/bad" \
  >"$work/bad.out" 2>"$work/bad.err"
status=$?
((status == 255)) && pass || fail "status $status"
[[ $(cat "$work/bad.out") == "MIDAS error: "?* ]] && pass || fail "stdout: $(cat "$work/bad.out")"
rm "$work/bad/poppi.xm"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/bad.raw" "$snowfall" --data "$work/bad" \
  >"$work/bad.out" 2>"$work/bad.err"
status=$?
((status == 255)) && [[ $(cat "$work/bad.out") == "MIDAS error: "?* ]] && pass ||
  fail "missing module: status $status, stdout $(cat "$work/bad.out")"

case=nodisplay
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$snowfall" --data "$data" \
  >"$work/nd.out" 2>"$work/nd.err"
status=$?
((status == 1)) && pass || fail "status $status"
[[ $(wc -l <"$work/nd.err") == 1 ]] && grep -q -- '--record' "$work/nd.err" &&
  grep -q -- '--frames' "$work/nd.err" && grep -q -- '--timedemo' "$work/nd.err" && pass ||
  fail "stderr: $(cat "$work/nd.err")"
[[ ! -s "$work/nd.out" ]] && pass || fail "stdout: $(cat "$work/nd.out")"

# The peak of 16-bit samples in a raw file.
peak_of() {
  od -An -v -t d2 -w2 "$1" 2>/dev/null |
    awk 'BEGIN { m = 0 } { v = $1 < 0 ? -$1 : $1; if (v > m) m = v } END { print m }'
}

case=rate96
(cd "$work" && SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/96.raw" LD_PRELOAD="$shim" \
  exec "$snowfall" --data "$data" >"$work/96.out" 2>"$work/96.err") &
pid=$!
wid=$(window_id)
[[ -n "$wid" ]] && pass || fail "no window"
# Esc once the device has played some of the tune (a fifth of a second).
for _ in $(seq 1 600); do
  (($(stat -c %s "$work/96.raw" 2>/dev/null || echo 0) > 96000 * 4 / 5)) && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
key_until "$wid" Escape '! kill -0 $pid 2>/dev/null' "$pid"
wait "$pid"
status=$?
((status == 0)) && head -n 1 "$work/96.out" | grep -q '^snowfall: a winter night' && pass ||
  fail "status $status: $(head -c 200 "$work/96.out")"
((bytes = $(stat -c %s "$work/96.raw"), peak = $(peak_of "$work/96.raw"), bytes > 0 && peak > 64)) &&
  pass || fail "audio file: $bytes bytes, peak $peak"

# The tests' own small show, which ends by itself after some 8 s.
"$writer" "$work/small" >/dev/null || fail "cannot write the tests' show"
# Waits (at most a minute) for the program `pid` to end; its status in $status.
wait_end() {
  for _ in $(seq 1 600); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$1" 2>/dev/null && { kill -KILL "$1"; fail "the show did not end"; }
  wait "$1"
  status=$?
}
lost_line() { grep -c "^snowfall: the sound device $1; the show goes on without sound\$" "$2"; }

case=removed
(cd "$work" && SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/full \
  exec "$snowfall" --data "$work/small" >"$work/removed.out" 2>"$work/removed.err") &
wait_end $!
((status == 0)) && head -n 1 "$work/removed.out" | grep -q '^snowfall: a winter night' && pass ||
  fail "status $status: $(head -c 200 "$work/removed.out")"
[[ $(lost_line "was removed" "$work/removed.err") == 1 ]] && pass || fail "stderr: $(cat "$work/removed.err")"

case=stalled
mkfifo "$work/fifo"
exec 3<>"$work/fifo" # a reader that reads nothing until the device has stalled
(cd "$work" && SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/fifo" \
  exec "$snowfall" --data "$work/small" >"$work/stalled.out" 2>"$work/stalled.err") &
pid=$!
for _ in $(seq 1 600); do
  [[ $(lost_line "stopped playing" "$work/stalled.err") == 1 ]] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
# Draining the FIFO lets the device's thread end with the program.
cat <&3 >/dev/null &
drain=$!
wait_end "$pid"
kill "$drain" 2>/dev/null
exec 3>&-
((status == 0)) && head -n 1 "$work/stalled.out" | grep -q '^snowfall: a winter night' && pass ||
  fail "status $status: $(head -c 200 "$work/stalled.out")"
[[ $(lost_line "stopped playing" "$work/stalled.err") == 1 ]] && pass || fail "stderr: $(cat "$work/stalled.err")"

case=nosound
# Without sound the timer counts from the start: the tests' show plays to its
# end and no line says a device stopped.
(cd "$work" && exec "$snowfall" --data "$work/small" --nosound >"$work/nosound.out" \
  2>"$work/nosound.err") &
wait_end $!
((status == 0)) && head -n 1 "$work/nosound.out" | grep -q '^snowfall: a winter night' && pass ||
  fail "status $status: $(head -c 200 "$work/nosound.out")"
if grep -q 'sound device' "$work/nosound.err"; then fail "stderr: $(cat "$work/nosound.err")"; else pass; fi

case=lostdisplay
# An X server of its own, which the case ends while the show draws into it.
exec 5>"$work/display"
Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xpid=$!
exec 5>&-
for _ in $(seq 1 100); do [[ -s "$work/display" ]] && break; xdotool sleep 0.1; done
display=:$(cat "$work/display")
DISPLAY=$display "$snowfall" --data "$data" --nosound --fullscreen >"$work/lost.out" 2>"$work/lost.err" &
pid=$!
DISPLAY=$display xdotool search --sync --onlyvisible --name '^snowfall$' >/dev/null
xdotool sleep 1
kill "$xpid"
wait "$xpid" 2>/dev/null
# A generous bound: the show ends at once, or hangs for good.
for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; xdotool sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
  fail "still running 30 s after its display went away"
  kill -9 "$pid"
  wait "$pid" 2>/dev/null
else
  wait "$pid"
  status=$?
  ((status == 1)) && pass || fail "status $status: $(head -c 300 "$work/lost.err")"
fi
# It played without sound for a second: no line says a device stopped.
if grep -q 'sound device' "$work/lost.err"; then fail "stderr: $(head -c 300 "$work/lost.err")"; else pass; fi

echo "$passes passed, $failures failed"
((failures == 0))
