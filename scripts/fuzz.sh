#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each for FUZZ_SECONDS
# (default 60) from its seed corpus in tests/fuzz/<target>/. New inputs go to a scratch copy,
# never into the repository. Fails when a target crashes, leaks or hangs; the input that did it
# is kept in build-fuzz/crashes/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
dir=build-fuzz
targets=(track timeline effect mesh)

CC=clang CXX=clang++ cmake -S . -B "$dir" -DORLUNDE_FUZZ=ON -DORLUNDE_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$dir" -j"$(nproc)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=()
for target in "${targets[@]}"; do
  mkdir -p "$work/$target" "$dir/crashes/$target"
  cp tests/fuzz/"$target"/* "$work/$target/"
  log="$dir/fuzz_$target.log"
  # -timeout: an input that runs for seconds is a hang; -rss_limit_mb: one that eats memory.
  if "$dir/bin/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
      -artifact_prefix="$dir/crashes/$target/" "$work/$target" > "$log" 2>&1; then
    runs=$(grep -o 'Done [0-9]* runs' "$log" | tail -1 || true)
    echo "fuzz $target: ${runs:-done} in ${seconds} s"
  else
    echo "fuzz $target: FAILED (see $log, input in $dir/crashes/$target/)"
    tail -40 "$log"
    failed+=("$target")
  fi
done
[ ${#failed[@]} -eq 0 ] || { echo "fuzz: failed: ${failed[*]}"; exit 1; }
