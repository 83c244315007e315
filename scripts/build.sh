#!/usr/bin/env bash
# Configures and builds everything (programs, tools, tests, benchmarks) into build/, or into
# the folder ORLUNDE_BUILD_DIR names; ORLUNDE_TARGETS="a b" builds only those targets. Extra
# arguments go to CMake and win over these defaults, e.g. -DORLUNDE_BUILD_TESTS=OFF.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${ORLUNDE_BUILD_DIR:-build}
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORLUNDE_BUILD_TESTS=ON -DORLUNDE_BUILD_BENCHMARKS=ON -DORLUNDE_BUILD_TOOLS=ON "$@"
targets=()
for target in ${ORLUNDE_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$dir" -j"$(nproc)" "${targets[@]}"
