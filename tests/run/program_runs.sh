#!/usr/bin/env bash
# Runs the real programs past the setup dialog (Enter takes the defaults) on a private X server:
#  - orlunde_console loads every file without a message box, plays data/tarnvik.mp3 through
#    the frame loop showing each of the four parts, prints its console lines in their order and
#    ends by itself once the music passes 129 seconds, with exit code 0;
#  - without data/tarnvik.mp3 the run ends with "*** error: failed to open tune" and -1;
#  - without a sound output device it ends with "*** error: failed to init bass" and -1;
#  - the release build shows no console lines.
#   program_runs.sh CONSOLE_PROGRAM RELEASE_PROGRAM
set -u
source "$(dirname "$(realpath "$0")")/../support/wait_for_exit.sh"
source "$(dirname "$(realpath "$0")")/../support/demo_windows.sh"

console=$(realpath "$1")
release=$(realpath "$2")
root=$(pwd)

require_tools xdotool xvfb-run stdbuf import convert compare
own_display ORLUNDE_RUNS_DISPLAY 1280x720x24 "$@"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# run PROGRAM DIR LIMIT: starts PROGRAM in DIR, presses Enter in the dialog and waits up to
# LIMIT seconds for it to end; sets $rc and $elapsed, output in $work/out and $work/err.
run() {
    local program=$1 dir=$2 limit=$3
    : > "$work/out"
    : > "$work/err"
    (cd "$dir" && exec stdbuf -oL -eL "$program" > "$work/out" 2> "$work/err") &
    local pid=$!
    local window
    window=$(find_window '^skarnholt_vandrup$' "$pid" 60)
    if [ -z "$window" ]; then
        fail "the dialog did not appear"
        kill "$pid" 2> /dev/null
        wait "$pid" 2> /dev/null
        rc=-999
        return
    fi
    leave_dialog "$pid" "$window"
    local start=$SECONDS
    wait_for_exit "$pid" "$limit"
    elapsed=$((SECONDS - start))
    if kill -0 "$pid" 2> /dev/null; then
        fail "$(basename "$program") still running after ${limit}s"
        kill -9 "$pid" 2> /dev/null
    fi
    wait "$pid"
    rc=$?
}

expect_line() {
    grep -qxF -- "$1" "$work/$2" || fail "missing line '$1' in $2: $(head -c 600 "$work/$2")"
}

# A data directory like the real one but without some files.
data_without() {
    local dir=$work/$1
    shift
    mkdir -p "$dir/data"
    for f in "$root"/data/*; do ln -s "$f" "$dir/data/"; done
    for missing in "$@"; do rm -f "$dir/data/$missing"; done
    echo "$dir"
}

echo "== no music file"
run "$console" "$(data_without nomusic tarnvik.mp3)" 60
[ "$rc" = 255 ] || fail "no music: exit code $rc, expected 255 (-1)"
expect_line "*** error: failed to open tune" err
expect_line "Loading Demo...." out

echo "== no sound output device"
SDL_AUDIODRIVER=no-such-driver run "$console" "$root" 60
[ "$rc" = 255 ] || fail "no sound: exit code $rc, expected 255 (-1)"
expect_line "*** error: failed to init bass" err

echo "== release build, ended early with Escape"
: > "$work/out"
(cd "$root" && exec "$release" > "$work/out" 2> "$work/err") &
pid=$!
window=$(find_window '^skarnholt_vandrup$' "$pid" 60)
[ -n "$window" ] && leave_dialog "$pid" "$window"
escape_demo "$pid" 120 || { kill -9 "$pid"; fail "release build did not end on Escape"; }
wait "$pid"
rc=$?
[ "$rc" = 0 ] || fail "release build: exit code $rc"
[ -s "$work/out" ] && fail "release build printed console lines: $(head -c 300 "$work/out")"

echo "== the whole demo, to the end of the music"
# Screenshots at music times inside each part, taken while the run goes on: the music starts
# right after the "size of : 24" line. The dummy audio driver plays a few per cent fast, so each
# moment is chosen with room on both sides of its part.
shoot_parts() {
    # The program's pid is not known here; the follower ends with this script at the latest.
    wait_for_output "$work/out" 0 $$ 120 '^size of : 24$' || return
    local start=$SECONDS
    for moment in 6 55 110 122; do
        while [ $((SECONDS - start)) -lt "$moment" ]; do sleep 0.2; done
        import -display "$DISPLAY" -window root "$work/part_at_$moment.png" 2> /dev/null
    done
}
shoot_parts &
shooter=$!
run "$console" "$root" 200
wait "$shooter"
[ "$rc" = 0 ] || fail "full run: exit code $rc; stderr: $(head -c 600 "$work/err")"
# SDL's dummy driver consumes samples a few per cent faster than real time, so 129 s of music
# pass in a little less wall time; far less would mean the loop ended on something else.
[ "$elapsed" -ge 118 ] || fail "full run ended after ${elapsed}s, before the music reached 129 s"
grep -q 'MessageBox \[' "$work/err" && fail "full run showed message boxes: $(grep 'MessageBox' "$work/err" | head -5)"
grep -q '^no part selected' "$work/out" && fail "full run selected a part without a scene"
# The console lines of start-up, loading and the frame loop, in their order.
line=0
for expected in "screen = 1280x720@0" "Loading Demo...." "Effects::Compiling data/gris/pig.fx" \
    "InitQuad -> General.fxEffects::Compiling data/general.fx" "width = 1280 height = 720" \
    "loads effects" "Effects::Compiling data/part_1/part_1.fx" "done loading effects" \
    "done with globals" "loading background Fx" "Done loading background" \
    "Copy VertexBuffer new[100] old[100]" "size of : 24"; do
    found=$(grep -nxF -- "$expected" "$work/out" | head -1 | cut -d: -f1)
    if [ -z "$found" ] || [ "$found" -le "$line" ]; then
        fail "full run: '$expected' missing or out of order"
    else
        line=$found
    fi
done
grep -n '^fps = ' "$work/out" | head -1 | cut -d: -f1 | { read -r first; [ "${first:-0}" -gt "$line" ]; } ||
    fail "no frame-rate line after the music started"
# Each part showed a picture of its own: not black, not the red of an unknown part, and no two
# moments alike.
for moment in 6 55 110 122; do
    shot=$work/part_at_$moment.png
    [ -s "$shot" ] || { fail "no screenshot at ${moment}s"; continue; }
    mean=$(convert "$shot" -colorspace Gray -format '%[fx:mean]' info:)
    awk -v m="$mean" 'BEGIN { exit !(m > 0.03) }' || fail "the picture at ${moment}s is black"
done
for a in 6 55 110; do
    for b in 55 110 122; do
        [ "$a" -lt "$b" ] || continue
        [ -s "$work/part_at_$a.png" ] && [ -s "$work/part_at_$b.png" ] || continue
        diff=$(compare -metric RMSE "$work/part_at_$a.png" "$work/part_at_$b.png" null: 2>&1 | sed 's/.*(\(.*\))/\1/')
        awk -v d="$diff" 'BEGIN { exit !(d > 0.05) }' || fail "the pictures at ${a}s and ${b}s are alike"
    done
done

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all program runs passed"
