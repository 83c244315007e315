#!/usr/bin/env bash
# Builds the tests and programs with AddressSanitizer (leak checking on) and
# UndefinedBehaviorSanitizer into build-asan/ (no benchmarks), runs the whole test suite once
# under them, then plays a few seconds of each part of the demo through orlunde_capture. Any
# report fails the run. Suppressions, for system libraries only, are in tests/sanitizers/.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-asan
start=$SECONDS

scripts/install-deps.sh
ORLUNDE_BUILD_DIR=$dir scripts/build.sh -DORLUNDE_SANITIZE=ON -DORLUNDE_WERROR=ON \
  -DORLUNDE_BUILD_BENCHMARKS=OFF
echo "sanitize: built in $((SECONDS - start)) s"

# shellcheck source=/dev/null
source "$dir/sanitizer_env.sh"
export SDL_AUDIODRIVER=dummy ORLUNDE_MESSAGEBOX=stderr LIBGL_ALWAYS_SOFTWARE=1
suite=$SECONDS
xvfb-run -a -s "-screen 0 1280x720x24 -noreset" \
  ctest --test-dir "$dir" --output-on-failure --timeout 600 -j2
echo "sanitize: test suite in $((SECONDS - suite)) s"

# The demo, a few seconds into each part (the parts begin at 0, 12.8, 102.4 and 121.6 s), at a
# small size: loading, every scene and the shutdown under the sanitizers.
demo=$SECONDS
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
part=0
for span in 0:3 12.8:15.8 102.4:105.4 121.6:124.6; do
  from=${span%:*}
  out=$work/part$part
  mkdir -p "$out"
  "$dir/bin/orlunde_capture" --width 320 --height 180 --fps 20 --from "$from" --to "${span#*:}" \
    --out "$out" > "$work/capture.log" 2>&1 ||
    { cat "$work/capture.log"; echo "sanitize: the demo from $from s failed"; exit 1; }
  frames=$(find "$out" -name 'frame_*.png' | wc -l)
  echo "sanitize: part $part, from $from s: $frames frames"
  [ "$frames" -eq 60 ] || { cat "$work/capture.log"; echo "sanitize: expected 60 frames"; exit 1; }
  part=$((part + 1))
done
echo "sanitize: demo runs in $((SECONDS - demo)) s"
echo "sanitize: done in $((SECONDS - start)) s"
