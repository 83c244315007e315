# Shell helper for the end-to-end scripts, sourced by them.
# wait_for_exit PID SECONDS: blocks until the process PID has ended, for at most SECONDS;
# false when it is still running then. tail follows the process itself, so the script wakes as
# soon as it ends instead of checking on a fixed beat.
wait_for_exit() {
    timeout "$2" tail --pid="$1" -s 0.1 -f /dev/null 2> /dev/null
    ! kill -0 "$1" 2> /dev/null
}
