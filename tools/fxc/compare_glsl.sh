#!/usr/bin/env bash
# Checks that the demo's effect files translate to the same GLSL as at another revision: builds
# orlunde_fxc of that revision in a scratch folder, prints the GLSL of every pass of every
# data/*.fx file with both checkers (-glsl) and compares them. Exits 1 on a difference, after
# printing it. The other revision's checker must know -glsl.
#
#   tools/fxc/compare_glsl.sh REVISION [BUILD_DIR]   (BUILD_DIR: this checkout's build, default build)
set -euo pipefail
cd "$(dirname "$0")/../.."
base=${1:?usage: tools/fxc/compare_glsl.sh REVISION [BUILD_DIR]}
build=${2:-build}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/source"
git archive "$base" | tar -x -C "$scratch/source"
ORLUNDE_BUILD_DIR="$scratch/build" ORLUNDE_TARGETS=orlunde_fxc "$scratch/source/scripts/build.sh" \
  -DORLUNDE_BUILD_BENCHMARKS=OFF >"$scratch/build.log" 2>&1 || { tail -20 "$scratch/build.log"; exit 2; }
status=0
while IFS= read -r file; do
  "$scratch/build/bin/orlunde_fxc" -glsl "$file" >"$scratch/before.glsl" 2>&1 || true
  "$build/bin/orlunde_fxc" -glsl "$file" >"$scratch/after.glsl" 2>&1 || true
  if diff -u "$scratch/before.glsl" "$scratch/after.glsl"; then
    echo "same GLSL: $file ($(grep -c '^// technique' "$scratch/after.glsl") stages)"
  else
    status=1
  fi
done < <(find data -name '*.fx' | sort)
exit $status
