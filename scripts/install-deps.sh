#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the demo needs. When all of
# them are installed already it changes nothing and needs no root, so a developer without root
# can build and test on a prepared machine.
set -euo pipefail
PACKAGES=(
  build-essential cmake pkg-config git ca-certificates
  libsdl2-dev libepoxy-dev libgl-dev libgl1-mesa-dri libglx-mesa0
  glslang-dev glslang-tools libspirv-cross-c-shared-dev spirv-cross
  libmpg123-dev libsamplerate0-dev libstb-dev libimgui-dev libassimp-dev
  libjpeg62-turbo-dev libpng-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # clang and its runtime libraries: the libFuzzer targets (scripts/fuzz.sh).
  clang libclang-rt-14-dev
  # xfonts-base: SDL's native message box on X draws with the X core fonts.
  xvfb xauth xfonts-base x11-utils xdotool imagemagick lame sox libsox-fmt-mp3 ffmpeg
  # valgrind: instruction counts of the layer benchmark (scripts/bench-layers.sh --callgrind).
  valgrind
  # The release (scripts/package.sh, tests/release/): dpkg-shlibdeps and file for the package's
  # dependencies, patchelf for the archive's run paths, desktop-file-validate for the menu entry.
  dpkg-dev file patchelf desktop-file-utils
)

missing=()
for package in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2> /dev/null || true)
  [ "${status:0:2}" = "ii" ] || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: every package is installed"
  exit 0
fi
echo "install-deps: installing ${missing[*]}"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
