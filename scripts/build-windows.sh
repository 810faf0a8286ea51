#!/usr/bin/env bash
# Cross-builds kaleidor.exe for 64-bit Windows with mingw-w64. The libraries it links statically
# (SFML's window and system modules, libogg, libvorbis) come from Debian's source packages at
# bookworm's versions, and are built once into a cache outside the source tree
# ($KALEIDOR_WINDOWS_CACHE, else ~/.cache/kaleidor-windows), in a folder named after what they
# are built from; later builds reuse them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cache="${KALEIDOR_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kaleidor-windows}"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"

# Debian's source packages, pinned so every build links the same code.
sources=(libogg=1.3.5-3 libvorbis=1.3.7-1 libsfml=2.5.1+dfsg-2)
jobs="${KALEIDOR_WINDOWS_JOBS:-$(nproc)}"

step() { echo "[$1/5] $2"; }

# Runs a command quietly; on failure shows the end of what it said, and where the rest is.
quietly() {
    local log="$1"
    shift
    if ! "$@" >"$log" 2>&1; then
        tail -n 30 "$log" >&2
        echo "Failed: $* (the whole log: $log)" >&2
        exit 1
    fi
}

# apt with a private state folder: deb-src entries for the machine's own mirrors and suites,
# so that the system's sources and package lists stay as they are.
apt_dir="$cache/apt"
private_apt() {
    apt-get -o Dir::Etc::SourceList="$apt_dir/sources.list" \
        -o Dir::Etc::SourceParts="$apt_dir/sources.list.d" -o Dir::State="$apt_dir/state" \
        -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache" \
        -o Acquire::Languages=none -o APT::Sandbox::User="$(id -un)" "$@"
}

fetch_sources() {
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/state" \
        "$apt_dir/sources.list.d" "$cache/sources"
    # The machine's own entries with their type turned into source packages: one-line and
    # deb822 files alike.
    : >"$apt_dir/sources.list.d/machine-src.list"
    : >"$apt_dir/sources.list.d/machine-src.sources"
    for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$list" ] && sed -n 's/^deb \(.*debian.*\)/deb-src \1/p' "$list" \
            >>"$apt_dir/sources.list.d/machine-src.list"
    done
    for list in /etc/apt/sources.list.d/*.sources; do
        [ -f "$list" ] && grep -q '^URIs:.*debian' "$list" &&
            { sed 's/^Types: deb$/Types: deb-src/' "$list" && echo; } \
                >>"$apt_dir/sources.list.d/machine-src.sources"
    done
    : >"$apt_dir/sources.list"
    quietly "$cache/apt-update.log" private_apt update
    (cd "$cache/sources" && quietly "$cache/apt-source.log" private_apt source --download-only \
        "${sources[@]}")
}

unpack() {
    local name="$1" version="$2" tree="$cache/sources/$1-$3"
    [ -d "$tree" ] || (cd "$cache/sources" &&
        quietly "$cache/unpack-$name.log" dpkg-source --skip-debianization -x \
            "${name}_${version}.dsc")
    echo "$tree"
}

# One library: configured with the mingw toolchain, built and installed into the prefix.
build_library() {
    local name="$1" tree="$2"
    shift 2
    local build="$cache/build/$name"
    quietly "$cache/$name-configure.log" cmake -S "$tree" -B "$build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_PREFIX_PATH="$prefix" "$@"
    quietly "$cache/$name-build.log" cmake --build "$build" --target install --parallel "$jobs"
}

build_libraries() {
    # Only this stamp's prefix, which an interrupted build may have left half made: another
    # stamp's (a checkout of another commit, sharing the cache) may be in use after its build.
    rm -rf "$cache/build" "$cache/sources" "$prefix"
    step 1 "Fetching Debian's sources: ${sources[*]}"
    fetch_sources
    step 2 "Building libogg"
    build_library libogg "$(unpack libogg 1.3.5-3 1.3.5)" -DINSTALL_DOCS=OFF
    step 3 "Building libvorbis"
    build_library libvorbis "$(unpack libvorbis 1.3.7-1 1.3.7)"
    step 4 "Building SFML's window and system modules"
    # Debian's SFML comes without the Windows libraries upstream bundles; the window module
    # needs none of them.
    build_library libsfml "$(unpack libsfml 2.5.1+dfsg-2 2.5.1+dfsg)" \
        -DSFML_USE_SYSTEM_DEPS=ON -DSFML_USE_STATIC_STD_LIBS=ON -DSFML_BUILD_AUDIO=OFF \
        -DSFML_BUILD_GRAPHICS=OFF -DSFML_BUILD_NETWORK=OFF -DSFML_BUILD_DOCS=OFF
    # SFML names the GL library "OpenGL32"; mingw's is libopengl32.a, and Linux file names
    # are case-sensitive.
    sed -i 's/"OpenGL32"/"opengl32"/' "$prefix/lib/cmake/SFML/SFMLConfigDependencies.cmake"
    # The notices that travel with the exe (scripts/make-windows-zip.sh): the libraries built
    # here, as their sources give them.
    mkdir -p "$prefix/licences"
    cp "$cache/sources/libsfml-2.5.1+dfsg/license.md" "$prefix/licences/SFML.txt"
    cp "$cache/sources/libogg-1.3.5/COPYING" "$prefix/licences/libogg.txt"
    cp "$cache/sources/libvorbis-1.3.7/COPYING" "$prefix/licences/libvorbis.txt"
    rm -rf "$cache/build"
    touch "$prefix/complete"
}

# The cross compilers, their binutils and the Windows headers, by their Debian packages' versions.
toolchain_versions() {
    dpkg-query -W gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix \
        binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev 2>/dev/null || true
}

# The libraries built are good for exactly these versions, this toolchain (its file and its
# packages) and these steps: a change to any of them builds them again.
stamp="$( (echo "${sources[*]}" && cat "$toolchain" && toolchain_versions && declare -f \
    fetch_sources unpack build_library build_libraries) | sha256sum | cut -c1-16)"
prefix="$cache/libraries-$stamp"

mkdir -p "$cache"
# One build at a time uses the cache.
exec 9>"$cache/lock"
flock 9
if [ -f "$prefix/complete" ]; then
    echo "[1-4/5] Reusing the libraries built in $prefix"
else
    build_libraries
fi

step 5 "Building kaleidor.exe"
cd "$root"
quietly "$cache/kaleidor-configure.log" cmake --preset windows -DCMAKE_PREFIX_PATH="$prefix"
cmake --build --preset windows --parallel "$jobs"
echo "Built $root/build/windows-build/kaleidor.exe"
