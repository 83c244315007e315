#!/usr/bin/env bash
# Runs the chosen tests N times, each round on a fresh virtual X server with two busy loops
# beside it (a loaded machine), and prints each test's failures out of N. The output of every
# failed test is kept in the log folder the table names.
#   scripts/repeat-tests.sh N [CTEST_REGEX]
# Without a regex it runs the tests labelled "window": every test that opens a window or a
# message box on the X server, or drives keys. ORLUNDE_BUILD_DIR names the build folder
# (build-test/ by default, as scripts/test.sh leaves it); ORLUNDE_REPEAT_LABEL picks another
# label (e.g. "window-long" for the whole-demo runs).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:?usage: scripts/repeat-tests.sh N [ctest regex]}
dir=${ORLUNDE_BUILD_DIR:-build-test}
if [ -n "${2:-}" ]; then
    select=(-R "$2")
else
    select=(-L "^${ORLUNDE_REPEAT_LABEL:-window}\$")
fi
[ -f "$dir/CTestTestfile.cmake" ] || { echo "repeat-tests: no tests in $dir (run scripts/test.sh first)" >&2; exit 2; }

# The chosen tests, in CTest's order.
mapfile -t tests < <(ctest --test-dir "$dir" -N "${select[@]}" | sed -n 's/^ *Test *#[0-9]*: //p')
[ ${#tests[@]} -gt 0 ] || { echo "repeat-tests: no test matches" >&2; exit 2; }

logs=$(mktemp -d "${TMPDIR:-/tmp}/repeat-tests.XXXXXX")
busy() { while :; do :; done; }
busy &
busy1=$!
busy &
busy2=$!
trap 'kill $busy1 $busy2 2> /dev/null' EXIT

export SDL_AUDIODRIVER=dummy ORLUNDE_MESSAGEBOX=stderr LIBGL_ALWAYS_SOFTWARE=1
declare -A failed=()
started=$SECONDS
for round in $(seq "$rounds"); do
    log="$logs/round-$round.log"
    xvfb-run -a -s "-screen 0 1280x720x24 -noreset" \
        ctest --test-dir "$dir" "${select[@]}" --output-on-failure --timeout 400 -j2 > "$log" 2>&1 || true
    # CTest's summary names each failed test as "  N - name (Failed)" (or Timeout, SEGFAULT...).
    round_failed=$(sed -n '/The following tests FAILED:/,$ s/^[[:space:]]*[0-9]* - \(.*\) (.*)$/\1/p' "$log")
    while IFS= read -r name; do
        [ -n "$name" ] && failed[$name]=$(( ${failed[$name]:-0} + 1 ))
    done <<< "$round_failed"
    [ -n "$round_failed" ] || rm -f "$log"
    printf 'round %d of %d: %d failed (%d s)\n' "$round" "$rounds" "$(grep -c . <<< "$round_failed" || true)" \
        $((SECONDS - started))
done

total=0
printf '\n| test | failures |\n|---|---|\n'
for name in "${tests[@]}"; do
    n=${failed[$name]:-0}
    total=$((total + n))
    printf '| %s | %d / %d |\n' "$name" "$n" "$rounds"
done
printf '\n%d tests, %d rounds, %d s; logs of failed rounds in %s\n' "${#tests[@]}" "$rounds" \
    $((SECONDS - started)) "$logs"
[ "$total" -eq 0 ]
