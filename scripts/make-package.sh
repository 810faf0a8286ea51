#!/usr/bin/env bash
# Builds the Debian package: a Release build without the tests and the benchmark in its own
# folder (build/package), then CPack's DEB generator, with the library dependencies found by
# dpkg-shlibdeps. Installs the Debian packages it is missing first, with sudo when not root.
# Usage: scripts/make-package.sh [-DKALEIDOR_MAINTAINER="Name <address>"]...
#   (extra arguments go to the CMake configure step). Its last line is the .deb's path.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/package"

# The build's packages, and dpkg-shlibdeps (dpkg-dev) and file, which CPack runs for the
# library dependencies.
packages=(cmake ninja-build g++ libsfml-dev libglm-dev libgl-dev libegl-dev libx11-dev
          libopenal-dev dpkg-dev file)
missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing ${missing[*]}" >&2
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
fi

# Debian's hardening flags, all of them (bindnow too), as its own packages are built with.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKALEIDOR_TESTS=OFF \
    -DKALEIDOR_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" "$@" >/dev/null
cmake --build "$build" >/dev/null
# Only this version's package is left in the folder, so the path printed is the one just made.
rm -f "$build"/kaleidor_*.deb
# CPack reports its steps on both streams; they are shown only when it fails.
if ! (cd "$build" && cpack -G DEB >"$build/cpack.log" 2>&1); then
    cat "$build/cpack.log" >&2
    exit 1
fi
debs=("$build"/kaleidor_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    echo "make-package: CPack made no kaleidor_*.deb in $build" >&2
    exit 1
fi
dpkg-deb --field "${debs[0]}" Package Version Depends >&2
echo "${debs[0]}"
