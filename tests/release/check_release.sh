#!/usr/bin/env bash
# Checks what scripts/package.sh left in dist/, for the version configured in BUILD_DIR
# (build-release/ by default):
#  - both files are there;
#  - the archive, unpacked into a folder with spaces in its path: ldd finds every library of
#    both programs with LD_LIBRARY_PATH unset, and every library that a program or a library of
#    the archive needs is either in its lib/ (and loaded from there) or on the system list
#    (app/release/system_libraries.txt); started from another folder, orlunde_capture renders
#    two frames of each part, like the reference thumbnails, into a folder named relative to
#    where it started; the launcher plays the demo to its frame loop and ends on Escape;
#  - the package: its dependencies come from dpkg-shlibdeps, its menu entry is valid, it
#    installs with dpkg -i (as root, or through sudo), puts both programs on the PATH, renders
#    the same frames from a folder in /tmp, and removes without leaving a file behind.
#   tests/release/check_release.sh [BUILD_DIR]     (from the repository root)
set -u
source "$(dirname "$(realpath "$0")")/../support/wait_for_exit.sh"
source "$(dirname "$(realpath "$0")")/../support/demo_windows.sh"

root=$(pwd)
build=${1:-build-release}
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake" 2> /dev/null)
[ -n "$version" ] || { echo "FAIL: no version in $build/CPackConfig.cmake: run scripts/package.sh first"; exit 1; }

require_tools xvfb-run xdotool ldd objdump dpkg-deb desktop-file-validate convert compare
own_display ORLUNDE_RELEASE_DISPLAY 1280x720x24 "$@"
export SDL_AUDIODRIVER=dummy ORLUNDE_MESSAGEBOX=stderr LIBGL_ALWAYS_SOFTWARE=1
unset LD_LIBRARY_PATH

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
work=$(mktemp -d)
installed=""
cleanup() {
    [ -n "$installed" ] && $SUDO dpkg -r orlunde > /dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

archive=$root/dist/orlunde-$version-linux-x86_64.tar.gz
deb=$root/dist/orlunde_${version}_amd64.deb

# renders_parts CAPTURE FOLDER: runs CAPTURE in FOLDER with a relative --out and compares the
# first frame of each part with the reference thumbnails (2 x 2 blocks averaged, as the
# capture's own test does).
renders_parts() {
    local capture=$1 folder=$2
    (cd "$folder" && "$capture" --width 128 --height 72 --frames 6,6.5,60,60.5,108,108.5,125,125.5 \
        --out stills > "$work/capture.log" 2>&1) || { fail "$capture: $(tail -c 600 "$work/capture.log")"; return; }
    local count
    count=$(find "$folder/stills" -name 'frame_*.png' | wc -l)
    [ "$count" -eq 8 ] || fail "$capture wrote $count frames into $folder/stills, expected 8"
    local part=0 frame difference
    for frame in 000360 003600 006480 007500; do
        convert "$folder/stills/frame_$frame.png" -scale 50% "$work/thumb.png"
        difference=$(compare -metric MAE "$root/tests/fixtures/capture/part$part.png" "$work/thumb.png" null: 2>&1 |
            sed 's/.*(\(.*\))/\1/')
        awk -v d="$difference" 'BEGIN { exit !(d < 0.01) }' ||
            fail "$capture: part $part differs from its reference thumbnail (mean $difference)"
        part=$((part + 1))
    done
}

echo "== both files"
[ -f "$archive" ] || fail "no $archive"
[ -f "$deb" ] || fail "no $deb"
[ "$failures" -eq 0 ] || exit 1

echo "== the archive"
unpacked="$work/a folder with spaces/orlunde-$version-linux-x86_64"
mkdir -p "$work/a folder with spaces" "$work/elsewhere"
tar -xzf "$archive" -C "$work/a folder with spaces"
unpacked=$(realpath "$unpacked")  # the form the loader's paths are compared in
for file in orlunde README.txt bin/orlunde bin/orlunde_capture share/orlunde/data/tarnvik.mp3; do
    [ -e "$unpacked/$file" ] || fail "the archive has no $file"
done
patterns=$(grep -v '^#' "$root/app/release/system_libraries.txt")
for program in "$unpacked"/bin/*; do
    ldd "$program" > "$work/ldd.txt" 2>&1 || fail "ldd $program: $(cat "$work/ldd.txt")"
    grep 'not found' "$work/ldd.txt" && fail "$(basename "$program") misses libraries"
    # What the loader takes for this program, and which of the archive's files are among it.
    unset loaded
    declare -A loaded
    while read -r soname path; do loaded[$soname]=$(realpath -m "$path"); done < <(sed -n 's/^\s*\(\S*\) => \(.*\) (0x[0-9a-f]*)$/\1 \2/p' "$work/ldd.txt")
    objects=("$program")
    for soname in "${!loaded[@]}"; do
        [ "${loaded[$soname]}" = "$unpacked/lib/$soname" ] && objects+=("$unpacked/lib/$soname")
    done
    for object in "${objects[@]}"; do
        for soname in $(objdump -p "$object" | awk '$1 == "NEEDED" { print $2 }'); do
            grep -qEx "$patterns" <<< "$soname" && continue
            [ "${loaded[$soname]:-}" = "$unpacked/lib/$soname" ] ||
                fail "$(basename "$program"): $(basename "$object") needs $soname, taken from '${loaded[$soname]:-nowhere}', neither the archive's lib/ nor a system library"
        done
    done
done
for library in "$unpacked"/lib/*; do
    grep -qEx "$patterns" <<< "$(basename "$library")" && fail "lib/ holds the system library $(basename "$library")"
done
"$unpacked/bin/orlunde_capture" --version | grep -qxF "orlunde_capture $version" ||
    fail "orlunde_capture --version does not print $version"
renders_parts "$unpacked/bin/orlunde_capture" "$work/elsewhere"
[ -e "$unpacked/share/orlunde/stills" ] && fail "the capture wrote into the archive's data folder"

echo "== the archive's launcher, from another folder, to the frame loop and out with Escape"
(cd "$work/elsewhere" && exec "$unpacked/orlunde" > "$work/out" 2> "$work/err") &
pid=$!
window=$(find_window '^skarnholt_vandrup$' "$pid" 60) && leave_dialog "$pid" "$window"
escape_demo "$pid" 120 || { kill -9 "$pid"; fail "the launched demo did not end on Escape"; }
wait "$pid"
rc=$?
[ "$rc" = 0 ] || fail "the launched demo ended with exit code $rc: $(head -c 600 "$work/err")"
grep -q 'MessageBox \[' "$work/err" && fail "the launched demo missed content: $(grep 'MessageBox' "$work/err" | head -3)"

echo "== the package"
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | awk '{ print $1 }')
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
# libsdl2 comes only from dpkg-shlibdeps; libegl1 and libgl1 are opened at run time.
for dependency in libsdl2-2.0-0 libegl1 libgl1; do
    grep -qxF "$dependency" <<< "$depends" || fail "the package does not depend on $dependency: $(dpkg-deb -f "$deb" Depends)"
done
dpkg-deb -x "$deb" "$work/deb"
desktop-file-validate "$work/deb/usr/share/applications/orlunde.desktop" || fail "the menu entry is not valid"
if dpkg-query -W -f='${db:Status-Abbrev}' orlunde 2> /dev/null | grep -q '^ii'; then
    fail "orlunde is installed on this machine already: remove it before the check"
else
    files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print substr($6, 2) }')
    $SUDO dpkg -i "$deb" > "$work/dpkg.log" 2>&1 && installed=yes || fail "dpkg -i: $(cat "$work/dpkg.log")"
    [ "$(command -v orlunde)" = /usr/bin/orlunde ] || fail "orlunde is not on the PATH"
    [ "$(orlunde_capture --version)" = "orlunde_capture $version" ] || fail "the installed capture is not $version"
    from_tmp=$(mktemp -d /tmp/orlunde-release-XXXXXX)
    renders_parts "$(command -v orlunde_capture)" "$from_tmp"
    rm -rf "$from_tmp"
    $SUDO dpkg -r orlunde > "$work/dpkg.log" 2>&1 && installed="" || fail "dpkg -r: $(cat "$work/dpkg.log")"
    for file in $files; do
        [ -e "$file" ] && fail "$file is left after the package was removed"
    done
    [ -e /usr/share/orlunde ] && fail "/usr/share/orlunde is left after the package was removed"
fi

if [ "$failures" -ne 0 ]; then
    echo "release: $failures failure(s)"
    exit 1
fi
echo "release: the archive and the package passed"
