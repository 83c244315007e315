# Shell helpers for the end-to-end scripts that drive the demo's windows with xdotool, sourced
# by them.

# find_window NAME PID SECONDS: waits for a visible window whose name matches NAME, for at most
# SECONDS (xdotool returns as soon as it is there); its id goes to stdout. False when none
# appeared, or when the process PID had already ended.
find_window() {
    kill -0 "$2" 2> /dev/null || return 1
    timeout "$(($3 > 0 ? $3 : 1))" xdotool search --sync --onlyvisible --name "$1" 2> /dev/null |
        head -1 | grep .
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
