#!/usr/bin/env bash
# Installs, builds the two programs and their libraries into build/ (no tools, tests or
# benchmarks), and runs the demo from the repository root, where data/ resolves.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
ORLUNDE_TARGETS="orlunde orlunde_console" \
  scripts/build.sh -DORLUNDE_BUILD_TESTS=OFF -DORLUNDE_BUILD_BENCHMARKS=OFF -DORLUNDE_BUILD_TOOLS=OFF
exec build/bin/orlunde
