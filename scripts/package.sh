#!/usr/bin/env bash
# Builds the two release programs (Release, into build-release/) and makes of them, in dist/:
#   orlunde_VERSION_amd64.deb                the Debian package (CPack; dependencies from
#                                            dpkg-shlibdeps): programs in /usr/bin, data in
#                                            /usr/share/orlunde, a menu entry and its icon;
#   orlunde-VERSION-linux-x86_64.tar.gz      the portable archive: the programs, the data, a
#                                            launcher, README.txt, and in lib/ every shared
#                                            library they need that app/release/system_libraries.txt
#                                            leaves out, found through an $ORIGIN run path.
# VERSION is the CMake project's. Extra arguments go to CMake, e.g. -DORLUNDE_WERROR=ON.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
build=build-release
start=$SECONDS

scripts/install-deps.sh
# -O2, as the tested builds (RelWithDebInfo) are optimised; gcc 12 also reports false buffer
# overreads inside the standard library at -O3.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DORLUNDE_BUILD_TESTS=OFF -DORLUNDE_BUILD_BENCHMARKS=OFF -DORLUNDE_BUILD_TOOLS=OFF "$@" > /dev/null
cmake --build "$build" --target orlunde orlunde_capture -j"$(nproc)"
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[ -n "$version" ] || { echo "package: no version in $build/CPackConfig.cmake" >&2; exit 1; }
echo "package: built $version in $((SECONDS - start)) s"
mkdir -p dist

# The Debian package.
rm -rf "$build/cpack"
cpack --config "$build/CPackConfig.cmake" -B "$build/cpack" > "$build/cpack.log" ||
  { cat "$build/cpack.log" >&2; exit 1; }
deb=orlunde_${version}_amd64.deb
cp "$build/cpack/$deb" dist/
echo "dist/$deb"

# The portable archive: the installed programs and data, with their libraries beside them.
name=orlunde-$version-linux-x86_64
stage=$build/archive/$name
rm -rf "$build/archive"
for component in programs data; do
  cmake --install "$build" --prefix "$stage" --component "$component" --strip > /dev/null
done
install -m 755 app/release/orlunde.sh "$stage/orlunde"
install -m 644 app/release/README.txt "$stage/README.txt"

# needed FILE: the sonames FILE names as its dependencies.
needed() { objdump -p "$1" | awk '$1 == "NEEDED" { print $2 }'; }
system_library() { grep -qExf <(grep -v '^#' app/release/system_libraries.txt) <<< "$1"; }

# Every library reached from the programs through libraries that are not the system's, copied
# from where this machine's loader finds it for the programs.
declare -A found
for program in "$stage"/bin/*; do
  while read -r soname path; do found[$soname]=$path; done < <(ldd "$program" | sed -n 's/^\s*\(\S*\) => \(\/.*\) (0x[0-9a-f]*)$/\1 \2/p')
done
mkdir -p "$stage/lib"
queue=("$stage"/bin/*)
while [ ${#queue[@]} -gt 0 ]; do
  object=${queue[0]}
  queue=("${queue[@]:1}")
  for soname in $(needed "$object"); do
    if system_library "$soname" || [ -e "$stage/lib/$soname" ]; then continue; fi
    [ -n "${found[$soname]:-}" ] || { echo "package: $soname (needed by $object) not found" >&2; exit 1; }
    install -m 644 "${found[$soname]}" "$stage/lib/$soname"
    queue+=("$stage/lib/$soname")
  done
done
# The programs look in ../lib, the libraries beside themselves, wherever the archive lies.
for program in "$stage"/bin/*; do patchelf --set-rpath '$ORIGIN/../lib' "$program"; done
for library in "$stage"/lib/*; do patchelf --set-rpath '$ORIGIN' "$library"; done

tar --sort=name --owner=0 --group=0 --numeric-owner -C "$build/archive" -czf "dist/$name.tar.gz" "$name"
echo "dist/$name.tar.gz ($(ls "$stage/lib" | wc -l) libraries in lib/)"
echo "package: done in $((SECONDS - start)) s"
