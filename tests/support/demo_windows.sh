# Shell helpers for the end-to-end scripts that drive the demo's windows with xdotool, sourced
# by them.

# find_window NAME PID SECONDS: waits for a visible window whose name matches NAME while the
# process PID runs, for at most SECONDS; its id goes to stdout. False when none appeared.
# xdotool returns as soon as the window is there; each try is bounded so that a process that
# ends meanwhile is noticed, and a search that fails outright (a window it looked at went away)
# is tried again.
find_window() {
    local deadline=$((SECONDS + $3)) id="" try
    while kill -0 "$2" 2> /dev/null && [ $SECONDS -lt $deadline ]; do
        try=$((deadline - SECONDS))
        [ $try -gt 5 ] && try=5
        id=$(timeout "$try" xdotool search --sync --onlyvisible --name "$1" 2> /dev/null | head -1)
        [ -n "$id" ] && { echo "$id"; return 0; }
    done
    return 1
}

# leave_dialog PID DIALOG: presses Enter in the setup dialog DIALOG of process PID until the
# dialog has gone (the run goes on) or the process has ended, again every few seconds in case
# a press was lost; gives up after a minute.
leave_dialog() {
    local deadline=$((SECONDS + 60))
    while kill -0 "$1" 2> /dev/null && [ $SECONDS -lt $deadline ]; do
        xdotool windowfocus --sync "$2" 2> /dev/null || true
        xdotool key --clearmodifiers Return
        for _ in $(seq 30); do
            xdotool search --onlyvisible --name '^skarnholt_vandrup$' > /dev/null 2>&1 || return 0
            kill -0 "$1" 2> /dev/null || return 0
            sleep 0.1
        done
    done
}

# escape_demo PID SECONDS: presses Escape in the demo's window of process PID (windowed
# "Tovenmark", fullscreen "edit") until the process has ended, for at most SECONDS; false when
# it still runs then. The window is there while the demo loads, and an Escape pressed then waits
# in the queue for the frame loop; it is pressed again every few seconds in case a press was
# lost.
escape_demo() {
    local deadline=$((SECONDS + $2)) demo
    while [ $SECONDS -lt $deadline ] && kill -0 "$1" 2> /dev/null; do
        demo=$(find_window '^(Tovenmark|edit)$' "$1" $((deadline - SECONDS))) || break
        xdotool windowfocus --sync "$demo" 2> /dev/null || true
        xdotool key --clearmodifiers Escape
        wait_for_exit "$1" 5
    done
    ! kill -0 "$1" 2> /dev/null
}

# require_tools TOOL...: skips the test (exit code 77, which CTest reads as skipped) when one of
# them is not installed.
require_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" > /dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
    done
}

# own_display FLAG SCREEN ARGS...: unless the variable FLAG is set, runs this script again with
# ARGS on an X server of its own with one screen of SCREEN (WxHxDEPTH), so that other tests'
# windows cannot take the keyboard focus; FLAG marks the second run.
own_display() {
    local flag=$1 screen=$2
    shift 2
    [ -n "${!flag:-}" ] && return
    export "$flag=1"
    exec xvfb-run -a -s "-screen 0 $screen" "$0" "$@"
}

# The development build driven on a copy of data/, for the end-to-end scripts: they set
# `console`, source this file's functions, and call console_on_copy, which makes the copy in a
# temporary folder of its own (removed, and the program killed, on exit), enters it, starts
# the program with its output in `out` and `err`, passes the setup dialog in windowed mode and
# waits for the frame loop. It sets `pid`, `window` and `work`; fail and give_up count and
# report failures; wait_line PATTERN SECONDS [FROM] waits for an output line.
console_on_copy() {
    work=$(mktemp -d)
    trap 'kill -9 "$pid" 2> /dev/null; rm -rf "$work"' EXIT
    cp -r "$here/../../data" "$work/data"
    cd "$work" || exit 1
    failures=0
    pid=""
    stdbuf -oL -eL "$console" > out 2> err &
    pid=$!
    local dialog
    dialog=$(find_window '^skarnholt_vandrup$' "$pid" 60) || give_up "no dialog"
    xdotool windowfocus --sync "$dialog" 2> /dev/null || true
    xdotool key --clearmodifiers --delay 100 Tab Tab space Return
    window=$(find_window '^Tovenmark$' "$pid" 120) || give_up "no demo window"
    wait_line '^size of : 24$' 120 || give_up "the frame loop did not start"
    xdotool windowfocus --sync "$window" 2> /dev/null || true
}
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
give_up() {
    fail "$*"
    echo "--- stdout"; tail -30 out; echo "--- stderr"; tail -30 err
    exit 1
}
wait_line() { wait_for_output out "${3:-0}" "$pid" "$2" "$1"; }

# pause_on_part_one: Space pauses, Page Down eight times reaches row 256, where part one starts.
pause_on_part_one() {
    local from
    from=$(size_of out)
    xdotool key --clearmodifiers space
    wait_line '^play/pause: paused' 30 "$from" || give_up "Space did not pause"
    from=$(size_of out)
    xdotool key --clearmodifiers --delay 50 Next Next Next Next Next Next Next Next
    wait_line 'row 256 (bar 8:0)' 30 "$from" || give_up "Page Down did not reach row 256"
    wait_line '^part 1 from row 256$' 30 || give_up "part one is not drawn"
}

# end_console: Escape ends the run with 0 and no error line, and the failures are summed up.
end_console() {
    wait_for_exit "$pid" 60 || give_up "Escape did not end the run"
    wait "$pid"
    local code=$?
    [ "$code" = 0 ] || fail "exit code $code"
    grep -q -- '\*\*\* error' err && fail "$(grep -- '\*\*\* error' err)"
    if [ "$failures" -ne 0 ]; then
        echo "$failures failure(s)"
        echo "--- stdout"; tail -30 out
        exit 1
    fi
    echo "all passed"
}
