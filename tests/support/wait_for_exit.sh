# Shell helper for the end-to-end scripts, sourced by them.
# wait_for_exit PID SECONDS: blocks until the process PID has ended, for at most SECONDS;
# false when it is still running then. tail follows the process itself, so the script wakes as
# soon as it ends instead of checking on a fixed beat.
wait_for_exit() {
    timeout "$2" tail --pid="$1" -s 0.1 -f /dev/null 2> /dev/null
    ! kill -0 "$1" 2> /dev/null
}

# wait_for_output FILE FROM PID SECONDS PATTERN: blocks until a line matching PATTERN (grep's
# basic syntax; empty matches any line) appears in FILE past its first FROM bytes, the process
# PID has ended, or SECONDS have passed; false when no such line came. tail follows the file as
# it grows, so the script wakes on the line itself. Run as a process substitution, the follower
# is not waited for once grep has its line; it ends with the process or at the limit.
wait_for_output() {
    grep -q -m1 -e "$5" < <(timeout "$4" tail -c +$(($2 + 1)) -s 0.1 --pid="$3" -f "$1" 2> /dev/null)
}

# size_of FILE: its size in bytes now, the FROM of a wait for output that comes after.
size_of() { stat -c %s "$1" 2> /dev/null || echo 0; }
