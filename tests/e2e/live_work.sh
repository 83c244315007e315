#!/usr/bin/env bash
# The development build's live work, end to end, on a copy of data/ and a private X server:
#  - the dialog passed, Space pauses and Page Down moves to part one (row 256);
#  - backgroundfx.fx saved (through a temporary file and a rename) with a background pass that
#    paints one flat colour: the window shows it;
#  - the file broken in place: the console names the line in the compiler's form, and the
#    window keeps the last good picture;
#  - playing again, the timeline saved with `part` at 2 from bar 0: the end screen is drawn
#    within a second and data/sync_part.track holds the one key;
#  - Escape ends the run with 0.
#   live_work.sh CONSOLE_PROGRAM
set -u
here=$(dirname "$(realpath "$0")")
source "$here/../support/wait_for_exit.sh"
source "$here/../support/demo_windows.sh"

console=$(realpath "$1")
require_tools xdotool xvfb-run stdbuf import convert xxd
own_display ORLUNDE_E2E_DISPLAY 1280x720x24 "$@"

# The share of the window's pixels within 20 % of pure magenta (the flat colour painted here).
magenta_share() {
    import -window "$window" shot.png 2> /dev/null || { echo 0; return; }
    convert shot.png -fuzz 20% -fill black +opaque magenta -fill white -opaque magenta -colorspace gray \
        -format '%[fx:mean]' info: 2> /dev/null || echo 0
}

# Takes screenshots until the magenta share compares as $1 with $2 (awk), for up to $3 seconds.
wait_picture() {
    local deadline=$((SECONDS + $3)) share
    while [ $SECONDS -lt $deadline ] && kill -0 "$pid" 2> /dev/null; do
        share=$(magenta_share)
        awk -v s="$share" -v t="$2" "BEGIN { exit !(s $1 t) }" && return 0
    done
    echo "magenta share $share"
    return 1
}

console_on_copy

echo "== pause, then to part one"
pause_on_part_one
wait_picture '<' 0.05 10 || fail "magenta before any edit"

echo "== the background pass painted flat"
from=$(size_of out)
fx=data/backroundfx/backgroundfx.fx
awk '{ print } /^float4 psBackground\(/ { head = 1 } head && /^\{/ { print "    return float4(1.0, 0.0, 1.0, 1.0);"; head = 0 }' \
    "$fx" > "$fx.swp" && mv "$fx.swp" "$fx"
wait_line "^reloaded $fx$" 30 "$from" || give_up "the effect was not reloaded"
wait_picture '>' 0.5 10 || fail "the flat colour does not show"

echo "== the file broken"
from=$(size_of out)
line=$(grep -n 'return float4(1.0, 0.0, 1.0, 1.0);' "$fx" | cut -d: -f1)
sed "${line}s/.*/    this is not hlsl;/" "$fx" > "$work/broken.fx"
cat "$work/broken.fx" > "$fx"  # in place, as an editor that writes the file itself
wait_line "^$fx($line,[0-9]*): error: " 30 "$from" || fail "no error naming line $line"
wait_picture '>' 0.4 5 || fail "the last good picture did not stay"
grep -q 'try again Y/N' out && fail "the reload asked Y/N"

echo "== the timeline: part 2 from bar 0"
from=$(size_of out)
xdotool key --clearmodifiers space
wait_line '^play/pause: playing' 30 "$from" || give_up "Space did not play again"
from=$(size_of out)
awk '/^track part$/ { print; print "  0  2  step"; skip = 1; next } skip && /^ / { next } { skip = 0; print }' \
    data/src/timeline.txt > "$work/timeline.txt"
saved=$(date +%s%N)
cat "$work/timeline.txt" > data/src/timeline.txt
wait_line '^part 2 from row' 10 "$from" || fail "the end screen was not drawn"
took=$((($(date +%s%N) - saved) / 1000000))
echo "the end screen after $took ms"
# Within a second; a sanitizer build (ASAN_OPTIONS set) runs the program's own code several
# times slower, and is given three.
limit=1000
[ -n "${ASAN_OPTIONS:-}" ] && limit=3000
[ "$took" -le "$limit" ] || fail "the end screen came after $took ms"
wait_line '^timeline: [0-9]* tracks changed, [0-9]* track files written$' 10 "$from" || fail "no timeline line"
# One key: the count, then row 0, 2.0 and step, little-endian.
[ "$(xxd -p data/sync_part.track)" = "01000000""00000000""00000040""00" ] ||
    fail "data/sync_part.track holds $(xxd -p data/sync_part.track)"
wait_picture '<' 0.05 10 || fail "the picture is still part one's"

xdotool key --clearmodifiers Escape
end_console
