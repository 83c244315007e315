#!/usr/bin/env bash
# Renders one still of each part of the demo into docs/ at 1280x720 with orlunde_capture:
# docs/part0.png (the head, 0-12.8 s), docs/part1.png (the shapes, 12.8-102.4 s),
# docs/part2.png (the end screen's feedback, 102.4-121.6 s), docs/part3.png (the end still,
# 121.6-129 s). Each is the exact frame a 60 fps run shows at that time. Needs no display.
#   scripts/stills.sh [PATH_TO_ORLUNDE_CAPTURE]
set -euo pipefail
cd "$(dirname "$0")/.."
capture=${1:-build/bin/orlunde_capture}
if [ ! -x "$capture" ]; then
    cmake -S . -B build
    cmake --build build --target orlunde_capture -j2
fi
times=6,60,108,125
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The capture names each still's file on a line "  TIME s: FILE", in the order of --frames.
"$capture" --width 1280 --height 720 --frames "$times" --out "$work" > "$work/report.txt"
mapfile -t files < <(awk '$2 == "s:" { print $3 }' "$work/report.txt")
if [ "${#files[@]}" -ne 4 ]; then
    echo "stills.sh: expected four stills, the capture reported:" >&2
    cat "$work/report.txt" >&2
    exit 1
fi
mkdir -p docs
for part in 0 1 2 3; do
    cp "$work/${files[$part]}" "docs/part$part.png"
    echo "docs/part$part.png"
done
