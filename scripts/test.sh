#!/usr/bin/env bash
# Installs, builds everything with warnings as errors into build-test/ (build/, which
# scripts/run.sh uses, keeps its own configuration) and runs every test under a virtual X
# server.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
ORLUNDE_BUILD_DIR=build-test scripts/build.sh -DORLUNDE_WERROR=ON
export SDL_AUDIODRIVER=dummy ORLUNDE_MESSAGEBOX=stderr LIBGL_ALWAYS_SOFTWARE=1
xvfb-run -a -s "-screen 0 1280x720x24 -noreset" \
  ctest --test-dir build-test --output-on-failure --timeout 300 -j2
