#!/usr/bin/env bash
# Run by scripts/make-linux-bundle.sh in its Debian 11 build root, with the repository at /src:
# builds the Linux folder's program (incrementally, in /src/build/bundle-debian11, through ccache
# into CCACHE_DIR when it is set) and fills FOLDER with it and everything it takes along. The
# program is Release, the C++ runtime linked in and kept to it (--exclude-libs,ALL), so that SFML
# and the GL driver use the desktop's own; it finds its libraries in ../lib and its assets in the
# folder above its bin/. lib/ holds every shared library it needs, directly or through another,
# that a desktop does not have (the list below), copied from the root's Debian 11 packages;
# licences/ their packages' notices.
# Usage: scripts/lib/make-linux-folder.sh FOLDER
set -euo pipefail
folder=$1
src=/src
build="$src/build/bundle-debian11"

# Through ccache when make-linux-bundle.sh gives it a cache (CCACHE_DIR), so that a build in a
# fresh clone compiles only what changed. The compiler is known by its content, not its file's
# date, so that a build root made again from the same packages finds what the last one left.
launcher=""
if [ -n "${CCACHE_DIR:-}" ] && command -v ccache >/dev/null; then
    launcher=ccache
    export CCACHE_COMPILERCHECK=content CCACHE_MAXSIZE=1G
fi

# The same settings every time, so that a second make rebuilds only what changed. ($ORIGIN is the
# loader's, not the shell's.)
# shellcheck disable=SC2016
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKALEIDOR_TESTS=OFF \
    -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" \
    -DKALEIDOR_BENCH=OFF -DKALEIDOR_ASSETS_ABOVE_PROGRAM=ON \
    "-DCMAKE_EXE_LINKER_FLAGS=-static-libstdc++ -static-libgcc -Wl,--exclude-libs,ALL -Wl,--disable-new-dtags" \
    -DCMAKE_BUILD_WITH_INSTALL_RPATH=ON '-DCMAKE_INSTALL_RPATH=$ORIGIN/../lib' >/dev/null
nice cmake --build "$build" --target kaleidor >"$build/make-linux-folder.log" 2>&1 \
    || { cat "$build/make-linux-folder.log" >&2; exit 1; }

# What any desktop install has, so the folder leaves it out: the C library and its loader, the
# GL and EGL dispatch libraries and the driver behind them, X11 and its xcb family, and ALSA's
# and the sound server's client libraries. The C++ runtime and libgcc too: every GL driver
# links them (Mesa's through LLVM), and a copy of our own would be loaded in place of the
# system's and so could refuse the system's newer driver.
desktopLibraries='^(ld-linux-x86-64\.so\.2|libc\.so\.6|libm\.so\.6|libpthread\.so\.0|libdl\.so\.2|librt\.so\.1'
desktopLibraries+='|libGL\.so\.1|libEGL\.so\.1|libGLX\.so\.0|libOpenGL\.so\.0|libGLdispatch\.so\.0|libGLX_.*|libEGL_.*|libgbm\.so\.1|libdrm.*'
desktopLibraries+='|libX11\.so\.6|libX11-xcb\.so\.1|libXext\.so\.6|libXrandr\.so\.2|libXcursor\.so\.1|libXi\.so\.6'
desktopLibraries+='|libXrender\.so\.1|libXfixes\.so\.3|libXinerama\.so\.1|libXxf86vm\.so\.1|libXau\.so\.6|libXdmcp\.so\.6|libxcb.*'
desktopLibraries+='|libasound\.so\.2|libpulse.*|libstdc\+\+\.so\.6|libgcc_s\.so\.1)$'

# The five assets the program reads, as in assets/.
assets=(vertex_shd.vert frag_shd.frag pallo1.png authors.png velmorine.ogg)

# neededLibraries FILE: the shared libraries an ELF file names as needed, one a line.
neededLibraries() {
    readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'
}

# libraryPath SONAME: the file the loader would open for it in this root.
libraryPath() {
    local found directory
    found="$(ldconfig -p | awk -v name="$1" '$1 == name && /x86-64/ { print $NF; exit }')"
    for directory in /lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu; do
        [ -n "$found" ] || [ ! -e "$directory/$1" ] || found="$directory/$1"
    done
    [ -n "$found" ] || { echo "make-linux-bundle: no $1 in the build root" >&2; return 1; }
    echo "$found"
}

mkdir -p "$folder/bin" "$folder/lib" "$folder/licences"
strip --strip-unneeded -o "$folder/bin/kaleidor" "$build/kaleidor"
install -m 755 "$src/packaging/linux/kaleidor" "$folder/kaleidor"
for asset in "${assets[@]}"; do
    cp "$src/assets/$asset" "$folder/"
done

# The walk over the dependencies, breadth first: each library not on the desktop's list is
# copied under its soname and its own needs are walked in turn.
queue=("$folder/bin/kaleidor")
bundled=()
while [ ${#queue[@]} -gt 0 ]; do
    file="${queue[0]}"
    queue=("${queue[@]:1}")
    while read -r soname; do
        [[ "$soname" =~ $desktopLibraries ]] && continue
        [ -e "$folder/lib/$soname" ] && continue
        path="$(libraryPath "$soname")"
        cp -L "$path" "$folder/lib/$soname"
        chmod 644 "$folder/lib/$soname"
        bundled+=("$(realpath "$path")")
        queue+=("$folder/lib/$soname")
    done < <(neededLibraries "$file")
done

# The notices of the packages the libraries come from, of the C++ runtime and the header-only
# libraries compiled into the program, and the program's own.
# By the file's name in the multiarch folder: dpkg has some under /lib, some under /usr/lib.
owners="$(dpkg -S "${bundled[@]/#*\//x86_64-linux-gnu/}")"
for file in "${bundled[@]}"; do
    grep -q "/${file##*/}\$" <<<"$owners" || {
        echo "make-linux-bundle: $file is in no Debian package" >&2
        exit 1
    }
done
packages="$(sed 's/: .*//; s/, /\n/g' <<<"$owners" | sed 's/:.*//' | sort -u)"
for package in $packages libstdc++-10-dev libgcc-10-dev libglm-dev libcli11-dev; do
    cp "/usr/share/doc/$package/copyright" "$folder/licences/$package.txt"
done
cp "$src/packaging/copyright" "$folder/licences/kaleidor.txt"
