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
