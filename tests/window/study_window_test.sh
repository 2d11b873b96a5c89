#!/usr/bin/env bash
# Study mode in the window, under a virtual X display of its own (run through
# xvfb-run -a) with SDL's x11 video driver and disk audio; keys from xdotool.
# In the picture stage, whose frames do not depend on the clock:
#   Space pauses: the window holds still and the audio file fills with silence;
#   F12 names the paused frame and saves the headless frame of that number;
#   `.` presents exactly the next show frame (F12 again: that number plus one);
#   a click on the picture shows the pixel history over the still, the arrows
#   move its cursor, P hides it and the still is back as it was;
#   Space resumes: the music sounds again; Esc ends with status 0.
#   Esc while paused resumes and ends the show as usual.
# Going to a frame, in both stages: --start N starts at frame N; while paused,
# G with a number and Enter, Page Down and Page Up land exactly on the
# headless frame of that number (F12 names it and saves it); digits typed
# into the prompt choose no view. F12 while the wire view's slow frames play
# saves the frame it names. While going, Esc or a request to quit stops the
# going at the frame reached.
# usage: study_window_test.sh SNOWFALL DATA_DIR
set -uo pipefail
snowfall=$1 data=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0 passes=0

fail() { echo "FAIL [$case]: $*"; failures=$((failures + 1)); }
pass() { passes=$((passes + 1)); }

window_id() { xdotool search --sync --onlyvisible --name '^snowfall$' | head -n 1; }

# Waits (up to 10 s) until the file exists.
wait_for() {
  for _ in $(seq 1 200); do
    [[ -e $1 ]] && return 0
    sleep 0.05
  done
  return 1
}

# The frame number F12's note gives for snowfall-000N.png.
saved_frame() {
  sed -n "s/^snowfall: frame \([0-9]*\) saved as snowfall-000$1.png$/\1/p" "$work/pause/err.txt"
}

# The largest absolute sample value in bytes [from, to) of the audio file.
peak() {
  tail -c "+$(($1 + 1))" "$work/audio.raw" | head -c "$(($2 - $1))" | od -An -v -t d2 -w2 |
    awk 'BEGIN { m = 0 } { v = $1 < 0 ? -$1 : $1; if (v > m) m = v } END { print m }'
}

size() { stat -c %s "$work/audio.raw" 2>/dev/null || echo 0; }

export SDL_VIDEODRIVER=x11

"$snowfall" --data "$data" --frames "$work/frames" >/dev/null 2>&1

case=pause
mkdir "$work/pause"
(cd "$work/pause" && SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" \
  exec "$snowfall" --data "$data" >out.txt 2>err.txt) &
pid=$!
wid=$(window_id)
[[ -n "$wid" ]] && pass || fail "no window titled snowfall"
sleep 1
xdotool key --window "$wid" space
sleep 0.5
xdotool key --window "$wid" F12
wait_for "$work/pause/snowfall-0001.png" || fail "F12 saved nothing while paused"
import -window "$wid" "$work/still-1.png" 2>/dev/null
from=$(size)
sleep 1
to=$(size)
import -window "$wid" "$work/still-2.png" 2>/dev/null
diff=$(compare -metric AE "$work/still-1.png" "$work/still-2.png" null: 2>&1)
[[ "$diff" == 0 ]] && pass || fail "the window changed by $diff pixels while paused"
((to > from)) && pass || fail "the audio device wrote nothing while paused ($from, $to)"
quiet=$(peak "$from" "$to")
((quiet == 0)) && pass || fail "the audio while paused peaks at $quiet"

xdotool key --window "$wid" period
sleep 0.3
xdotool key --window "$wid" F12
wait_for "$work/pause/snowfall-0002.png" || fail "F12 saved nothing after the step"
import -window "$wid" "$work/still-3.png" 2>/dev/null
first=$(saved_frame 1) second=$(saved_frame 2)
if [[ -z "$first" || -z "$second" ]]; then
  fail "F12 named no frames: $(cat "$work/pause/err.txt")"
else
  ((second == first + 1)) && pass || fail "one step went from frame $first to $second"
  for n in 1 2; do
    frame=$(saved_frame $n)
    headless=$(printf '%s/frames/frame-%05d.png' "$work" "$frame")
    diff=$(compare -metric AE "$headless" "$work/pause/snowfall-000$n.png" null: 2>&1)
    [[ "$diff" == 0 ]] && pass || fail "frame $frame differs from the headless one in $diff pixels"
  done
fi
diff=$(compare -metric AE "$work/still-2.png" "$work/still-3.png" null: 2>&1)
[[ "$diff" != 0 ]] && pass || fail "the step left the window as it was"

case=pixel-history
xdotool mousemove --window "$wid" 480 360 click 1
sleep 0.5
import -window "$wid" "$work/history-1.png" 2>/dev/null
xdotool key --window "$wid" shift+Right
sleep 0.5
import -window "$wid" "$work/history-2.png" 2>/dev/null
xdotool key --window "$wid" p
sleep 0.5
import -window "$wid" "$work/history-off.png" 2>/dev/null
diff=$(compare -metric AE "$work/still-3.png" "$work/history-1.png" null: 2>&1)
[[ "$diff" != 0 ]] && pass || fail "a click while paused showed no pixel history"
diff=$(compare -metric AE "$work/history-1.png" "$work/history-2.png" null: 2>&1)
[[ "$diff" != 0 ]] && pass || fail "Shift+Right did not move the cursor"
diff=$(compare -metric AE "$work/still-3.png" "$work/history-off.png" null: 2>&1)
[[ "$diff" == 0 ]] && pass || fail "P left $diff pixels of the pixel history on the still"

case=pause
xdotool key --window "$wid" space
sleep 1.5
resumed=$(size)
loud=$(peak "$to" "$resumed")
((loud > 64)) && pass || fail "no music after resuming (peak $loud)"
xdotool key --window "$wid" Escape
wait "$pid"
status=$?
((status == 0)) && pass || fail "status $status after Esc"

case=escape-while-paused
(cd "$work" && SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio2.raw" \
  exec "$snowfall" --data "$data" >"$work/esc.out" 2>"$work/esc.err") &
pid=$!
wid=$(window_id)
sleep 1
xdotool key --window "$wid" space
sleep 0.5
xdotool key --window "$wid" Escape
for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
  fail "Esc while paused did not end the show"
  kill "$pid"
fi
wait "$pid"
status=$?
((status == 0)) && pass || fail "status $status"
head -n 1 "$work/esc.out" | grep -q '^snowfall: a winter night' && pass ||
  fail "no closing text: $(head -c 200 "$work/esc.out")"

case=go-to
wait_long() { # up to 60 s
  for _ in $(seq 1 1200); do
    [[ -e $1 ]] && return 0
    sleep 0.05
  done
  return 1
}
# Waits until stderr has said $2 times where the show is, the last time at
# frame $1.
wait_at() {
  for _ in $(seq 1 1200); do
    if (($(grep -c '^snowfall: at frame' "$work/goto/err.txt" 2>/dev/null) >= $2)); then
      grep '^snowfall: at frame' "$work/goto/err.txt" | tail -n 1 | grep -q "^snowfall: at frame $1"
      return
    fi
    sleep 0.05
  done
  return 1
}
goto_frame() { sed -n "s/^snowfall: frame \([0-9]*\) saved as snowfall-000$1.png$/\1/p" "$work/goto/err.txt"; }
mkdir "$work/goto"
frames_total=$(find "$work/frames" -name 'frame-*.png' | wc -l)
start=200
(cd "$work/goto" && SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio3.raw" \
  exec "$snowfall" --data "$data" --start $start >out.txt 2>err.txt) &
pid=$!
wid=$(window_id)
wait_at $start 1 || fail "--start $start: $(cat "$work/goto/err.txt")"
xdotool key --window "$wid" space
# frame, then the keys that go there: into the flight, 700 on, 700 back, and
# past the show's end (its last frame)
targets=(300 $((frames_total - 900)) $((frames_total - 200)) $((frames_total - 900)) $((frames_total - 1)))
keys=("g 3 0 0 Return" "g $(echo $((frames_total - 900)) | sed 's/./& /g') Return" "Next" "Prior"
  "g 9 9 9 9 9 Return")
for i in "${!targets[@]}"; do
  n=$((i + 1))
  # shellcheck disable=SC2086
  xdotool key --window "$wid" ${keys[$i]}
  wait_at "${targets[$i]}, paused" $((n + 1)) || fail "never at frame ${targets[$i]}: $(tail -n 3 "$work/goto/err.txt")"
  sleep 0.3
  xdotool key --window "$wid" F12
  # The note comes once the picture is written whole: wait for the note, not
  # for the file, which exists while it is still being written.
  named=
  for _ in $(seq 1 1200); do
    named=$(goto_frame $n)
    [[ -n $named ]] && break
    sleep 0.05
  done
  [[ -n $named ]] || { fail "F12 saved nothing at ${targets[$i]}"; continue; }
  [[ "$named" == "${targets[$i]}" ]] && pass || fail "F12 named frame '$named', not ${targets[$i]}"
  headless=$(printf '%s/frames/frame-%05d.png' "$work" "${targets[$i]}")
  diff=$(compare -metric AE "$headless" "$work/goto/snowfall-000$n.png" null: 2>&1)
  [[ "$diff" == 0 ]] && pass || fail "frame ${targets[$i]} differs from the headless one in $diff pixels"
done
xdotool key --window "$wid" Escape
wait "$pid"
status=$?
((status == 0)) && pass || fail "status $status after Esc"

case=f12-while-playing
"$snowfall" --data "$data" --frames "$work/wire" --view wire --to 300 >/dev/null 2>&1
mkdir "$work/f12"
(cd "$work/f12" && SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio4.raw" \
  exec "$snowfall" --data "$data" >out.txt 2>err.txt) &
pid=$!
wid=$(window_id)
sleep 1
xdotool key --window "$wid" 6
sleep 1 # the wire view is on
for n in 1 2 3 4 5 6; do
  sleep 0.25
  xdotool key --window "$wid" F12
done
wait_for "$work/f12/snowfall-0003.png" || fail "F12 saved fewer than three shots of six"
sleep 1
for shot in "$work"/f12/snowfall-*.png; do
  n=${shot##*snowfall-}
  n=${n%.png}
  frame=$(sed -n "s/^snowfall: frame \([0-9]*\) saved as snowfall-$n.png$/\1/p" "$work/f12/err.txt")
  headless=$(printf '%s/wire/frame-%05d.png' "$work" "$frame")
  if [[ ! -e $headless ]]; then
    fail "shot $n named frame '$frame', past the frames compared"
    continue
  fi
  diff=$(compare -metric AE "$headless" "$shot" null: 2>&1)
  [[ "$diff" == 0 ]] && pass || fail "shot $n, named frame $frame, differs from it in $diff pixels"
done
kill "$pid" 2>/dev/null
wait "$pid"

# While going to a frame (--start with the show's last frame plays the whole
# show unseen), Esc stops the going at the frame reached and the show plays
# on from there; a request to quit (SIGTERM, which SDL turns into the quit
# event the window's close button sends) stops it too and ends the show.
case=going-stops
for how in escape quit; do
  mkdir "$work/going-$how"
  (cd "$work/going-$how" && SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio-$how.raw" \
    exec "$snowfall" --data "$data" --start $((frames_total - 1)) >out.txt 2>err.txt) &
  pid=$!
  wid=$(window_id)
  sleep 0.5
  if [[ $how == escape ]]; then xdotool key --window "$wid" Escape; else kill -TERM "$pid"; fi
  wait_for_line() {
    for _ in $(seq 1 1200); do
      grep -q '^snowfall: at frame' "$work/going-$how/err.txt" && return
      sleep 0.05
    done
  }
  wait_for_line
  stopped=$(sed -n 's/^snowfall: at frame \([0-9]*\) (the going stopped there)$/\1/p' \
    "$work/going-$how/err.txt")
  [[ -n $stopped ]] && ((stopped < frames_total - 1)) && pass ||
    fail "$how while going: $(grep '^snowfall: at frame' "$work/going-$how/err.txt")"
  [[ $how == escape ]] && sleep 0.5 && kill -TERM "$pid"
  wait "$pid"
  status=$?
  ((status == 0)) && pass || fail "status $status after $how while going"
done

echo "$passes passed, $failures failed"
((failures == 0))
