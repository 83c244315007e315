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
# Collection is on only inside the two functions that run the counted frames, and callgrind
# writes one dump after each call: out.1, out.2, ... in the order the program names them.
run valgrind --tool=callgrind --collect-atstart=no \
    --toggle-collect=orlundeProfiledLayerFrames --toggle-collect=orlundeProfiledReferenceFrames \
    --dump-after=orlundeProfiledLayerFrames --dump-after=orlundeProfiledReferenceFrames \
    --callgrind-out-file="$work/out" "$program" --profile > "$work/order.txt" 2> "$work/valgrind.txt" || {
    cat "$work/valgrind.txt" >&2
    exit 1
}
# Self cost per object: "ob=" names the object of the functions that follow; the cost line
# after "calls=" is a callee's inclusive cost and is skipped.
selfCost() {
    awk '
        /^ob=/ {
            s = substr($0, 4)
            if (match(s, /^\([0-9]+\)/)) {
                id = substr(s, 1, RLENGTH); rest = substr(s, RLENGTH + 2)
                if (rest != "") names[id] = rest
                current = names[id]
            } else current = s
            next
        }
        /^calls=/ { skip = 1; next }
        /^[0-9+*-]/ {
            if (skip) { skip = 0; next }
            if (current ~ /(^|\/)bench_layers$/) ours += $2; else other += $2
            next
        }
        END { printf "%.0f %.0f\n", ours, other }' "$1"
}
echo "| part | side | instructions per frame in our code | instructions per frame elsewhere (driver, libraries) |"
echo "|---|---|---|---|"
index=0
while read -r _ part side frames; do
    index=$((index + 1))
    read -r ours other < <(selfCost "$work/out.$index")
    awk -v p="${part#part=}" -v s="${side#side=}" -v f="${frames#frames=}" -v o="$ours" -v e="$other" \
        'BEGIN { printf "| %s | %s | %.0f | %.0f |\n", p, s, o / f, e / f }'
done < <(grep '^dump ' "$work/order.txt")
