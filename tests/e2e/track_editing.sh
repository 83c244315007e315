#!/usr/bin/env bash
# The track editor, end to end, on a copy of data/ and a private X server:
#  - paused on part one (row 256), Tab shows the editor; Right seven times to `flash`, 1 and
#    Enter set a key there: the picture above the panel brightens;
#  - Ctrl+S: data/sync_flash.track holds the key at row 256, and the timeline's flash block,
#    rewritten by the editor, names it at bar 8;
#  - the key deleted, Escape asks about the unsaved edit (the message box answers its default,
#    Yes, on standard error here): the deletion is saved and the run ends with 0.
#   track_editing.sh CONSOLE_PROGRAM
set -u
here=$(dirname "$(realpath "$0")")
source "$here/../support/wait_for_exit.sh"
source "$here/../support/demo_windows.sh"

console=$(realpath "$1")
require_tools xdotool xvfb-run stdbuf import convert xxd
own_display ORLUNDE_E2E_DISPLAY 1280x720x24 "$@"

# The mean brightness (0 to 1) of the top third of the window, above the editor's panel.
brightness() {
    import -window "$window" shot.png 2> /dev/null || { echo 0; return; }
    convert shot.png -gravity north -crop 100%x33%+0+0 +repage -colorspace gray -format '%[fx:mean]' info: \
        2> /dev/null || echo 0
}

# Takes screenshots until the brightness is above $1, for up to $2 seconds.
wait_brighter() {
    local deadline=$((SECONDS + $2)) now
    while [ $SECONDS -lt $deadline ] && kill -0 "$pid" 2> /dev/null; do
        now=$(brightness)
        awk -v a="$now" -v b="$1" 'BEGIN { exit !(a > b) }' && return 0
    done
    echo "brightness $now, not above $1"
    return 1
}

# The keys of a track file as "row value type" lines, the value as its hex bits.
track_keys() {
    local record
    for record in $(xxd -p -c 100000 "$1" | cut -c9- | fold -w18); do
        echo "$((16#${record:6:2}${record:4:2}${record:2:2}${record:0:2})) ${record:8:8} ${record:16:2}"
    done
}

console_on_copy

echo "== paused on part one"
pause_on_part_one

echo "== a key on flash"
from=$(size_of out)
xdotool key --clearmodifiers Tab
wait_line '^track editor shown$' 30 "$from" || give_up "Tab did not show the editor"
before=$(brightness)
echo "brightness before: $before"
from=$(size_of out)
xdotool key --clearmodifiers --delay 50 Right Right Right Right Right Right Right 1 Return
wait_line '^flash row 256: 1$' 30 "$from" || give_up "no key set on flash at row 256"
wait_brighter "$(awk -v b="$before" 'BEGIN { print b + 0.05 }')" 10 || fail "the picture did not brighten"

echo "== saved"
from=$(size_of out)
xdotool key --clearmodifiers ctrl+s
wait_line '^saved 1 track: flash$' 30 "$from" || give_up "Ctrl+S did not save"
# Row 256 with 1.0 (0x3f800000): the key's type is the one before it in the curve.
track_keys data/sync_flash.track | grep -q '^256 0000803f ' ||
    fail "data/sync_flash.track has no key 1 at row 256: $(track_keys data/sync_flash.track | head -20 | tr '\n' ' ')"
block=$(awk '/^track flash/ { on = 1; print; next } on && /^track / { on = 0 } on' data/src/timeline.txt)
echo "$block" | head -1 | grep -q 'written by the track editor' || fail "the flash block was not rewritten"
echo "$block" | grep -Eq '^ +8:0 +1 ' || fail "the flash block has no key 1 at 8:0"
grep -q '^track part$' data/src/timeline.txt || fail "the part block was touched"

echo "== an unsaved edit, then Escape"
from=$(size_of out)
xdotool key --clearmodifiers Delete
wait_line '^flash row 256: deleted$' 30 "$from" || give_up "Delete did not delete the key"
xdotool key --clearmodifiers Escape
wait_for_exit "$pid" 60 || give_up "Escape did not end the run"
grep -q 'MessageBox \[orlunde: unsaved edits\]' err || fail "no question about the unsaved edit"
[ "$(grep -c 'MessageBox \[orlunde: unsaved edits\]' err)" -le 1 ] || fail "the question was asked more than once"
track_keys data/sync_flash.track | grep -q '^256 0000803f ' && fail "the deletion was not saved"
end_console
