#!/usr/bin/env bash
# Soak: the whole demo (all 129 s of music) once through orlunde_capture at a small size, with
# the process's resident memory (VmRSS) sampled every second. Prints the RSS after loading (when
# the first frame has been written), the peak and the last sample, and fails when the program
# fails or a sanitizer reports (leaks included, checked at its exit).
#   scripts/soak.sh [BUILD_DIR]    default build-asan/, as scripts/sanitize.sh builds it
# A build folder without the sanitizers (e.g. build/) measures the plain program's memory.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-asan}
program=$dir/bin/orlunde_capture
[ -x "$program" ] || { echo "soak: no $program; build it first (scripts/sanitize.sh)"; exit 2; }
if [ -f "$dir/sanitizer_env.sh" ]; then
  # shellcheck source=/dev/null
  source "$dir/sanitizer_env.sh"
  # A small quarantine for freed memory, so that the RSS shows the program's own use rather
  # than the sanitizer's holding on to up to 256 MB of freed blocks.
  export ASAN_OPTIONS="$ASAN_OPTIONS:quarantine_size_mb=16"
fi
export LIBGL_ALWAYS_SOFTWARE=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/frames"
"$program" --width 320 --height 180 --fps 30 --out "$work/frames" > "$work/log" 2>&1 &
pid=$!

rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2> /dev/null || true; }
# Samples "seconds kB" once a second until the program ends; the first frame file marks the
# end of loading.
loaded=""
samples=()
while kill -0 "$pid" 2> /dev/null; do
  kb=$(rss)
  [ -n "$kb" ] || break
  samples+=("$SECONDS $kb")
  if [ -z "$loaded" ] && [ -n "$(find "$work/frames" -name 'frame_*.png' -print -quit)" ]; then
    loaded=$kb
    loaded_at=$SECONDS
  fi
  # Frames already written are not needed; keep the disk use small.
  find "$work/frames" -name 'frame_*.png' -mmin +0.1 -delete 2> /dev/null || true
  timeout 1 tail --pid="$pid" -f /dev/null 2> /dev/null || true
done
rc=0
wait "$pid" || rc=$?

peak=0
for sample in "${samples[@]}"; do
  kb=${sample#* }
  [ "$kb" -gt "$peak" ] && peak=$kb
done
last=${samples[-1]#* }
echo "soak: $(tail -n +1 "$work/log" | grep -m1 'frames written' || echo 'no summary line')"
echo "soak: ${#samples[@]} samples over $SECONDS s"
echo "soak: RSS after loading ${loaded:-?} kB (at ${loaded_at:-?} s), peak $peak kB, at the end $last kB"
# The RSS at each tenth of the run after loading, to show its course.
if [ -n "$loaded" ]; then
  after=()
  for sample in "${samples[@]}"; do [ "${sample% *}" -ge "$loaded_at" ] && after+=("${sample#* }"); done
  course=""
  for tenth in 0 1 2 3 4 5 6 7 8 9 10; do
    index=$(( (${#after[@]} - 1) * tenth / 10 ))
    course+=" ${after[$index]}"
  done
  echo "soak: RSS (kB) at each tenth after loading:$course"
fi
if [ "$rc" -ne 0 ] || grep -q 'Sanitizer' "$work/log"; then
  echo "soak: FAILED (exit code $rc)"
  cat "$work/log"
  exit 1
fi
echo "soak: passed"
