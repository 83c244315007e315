#!/usr/bin/env bash
# What the Direct3D, D3DX and effect layers cost against the same frames in plain GL: prints the
# table of bench/layers/layers_bench.cpp (frames per second, GL calls and redundant state
# changes per frame, start-up and peak memory, layers beside the raw GL reference).
#   scripts/bench-layers.sh [--frames N] [--repeats N] [--detail]
#   scripts/bench-layers.sh --callgrind
# --detail lists the GL calls of every function under each row. --callgrind instead counts the
# instructions per frame spent in our own code (the self cost of functions in the program,
# not in libGL, Mesa, LLVM, libc or libstdc++) under valgrind, for the layers and for the
# reference; it takes minutes. Builds bench_layers into ORLUNDE_BUILD_DIR (default build/)
# first. Needs no display: the program runs under xvfb-run.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${ORLUNDE_BUILD_DIR:-build}
program="$dir/bin/bench_layers"
ORLUNDE_BUILD_DIR="$dir" ORLUNDE_TARGETS=bench_layers scripts/build.sh > /dev/null
run() {
    xvfb-run -a -s "-screen 0 1920x1080x24" env SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 "$@"
}

if [ "${1:-}" != "--callgrind" ]; then
    run "$program" "$@"
    exit
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The program turns collection on only around the counted frames and writes a dump after
# each run of them: out.1, out.2, ... in the order it names them.
run valgrind --tool=callgrind --collect-atstart=no \
    --callgrind-out-file="$work/out" "$program" --profile > "$work/order.txt" 2> "$work/valgrind.txt" || {
    cat "$work/valgrind.txt" >&2
    exit 1
}
# Self cost in the program and elsewhere in dump file $1: "ob=" names the object of the
# functions that follow; the cost line after "calls=" is a callee's inclusive cost and is
# skipped. Names are written out once, at their first use in any "ob=" or "cob=" line, possibly
# in an earlier dump, so every dump up to $1 is read for them.
selfCost() {
    local last=$1 files=() k
    for ((k = 1; k <= last; ++k)); do files+=("$work/out.$k"); done
    awk -v target="$work/out.$last" -v program="${2:-bench_layers}" '
        function name(s,    id, rest) {
            if (!match(s, /^\([0-9]+\)/)) return s
            id = substr(s, 1, RLENGTH); rest = substr(s, RLENGTH + 2)
            if (rest != "") names[id] = rest
            return names[id]
        }
        /^ob=/ { current = name(substr($0, 4)); next }
        /^cob=/ { name(substr($0, 5)); next }
        FILENAME != target { next }
        /^calls=/ { skip = 1; next }
        /^[0-9+*-]/ {
            if (skip) { skip = 0; next }
            n = split(current, parts, "/")
            if (parts[n] == program) ours += $2; else other += $2
            next
        }
        END { printf "%.0f %.0f\n", ours, other }' "${files[@]}"
}
echo "| part | side | instructions per frame in our code | instructions per frame elsewhere (driver, libraries) |"
echo "|---|---|---|---|"
index=0
while read -r _ part side frames; do
    index=$((index + 1))
    read -r ours other < <(selfCost "$index")
    awk -v p="${part#part=}" -v s="${side#side=}" -v f="${frames#frames=}" -v o="$ours" -v e="$other" \
        'BEGIN { printf "| %s | %s | %.0f | %.0f |\n", p, s, o / f, e / f }'
done < <(grep '^dump ' "$work/order.txt")
