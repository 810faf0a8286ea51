#!/usr/bin/env bash
# Builds the program for the Linux folder (the "bundle" preset: the C++ runtime linked in, its
# libraries looked for in $ORIGIN/lib first, its assets beside it) and writes
# build/linux/kaleidor-VERSION-linux-x64.tar.gz: one folder that runs where it is unpacked, on a
# desktop install that has none of its libraries. lib/ holds every shared library the program
# needs, directly or through another, that a desktop does not have (the list below), copied from
# Debian's installed packages; licences/ holds those packages' notices. The last line printed is
# the tarball's path.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh" bundle kaleidor >/dev/null

version="$(sed -n 's/^project(Kaleidor VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
name="kaleidor-$version-linux-x64"
program="$root/build/bundle/kaleidor"
out="$root/build/linux"
mkdir -p "$out"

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

# libraryPath SONAME: the file the loader would open for it on this machine.
libraryPath() {
    local found directory
    found="$(ldconfig -p | awk -v name="$1" '$1 == name && /x86-64/ { print $NF; exit }')"
    for directory in /lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu; do
        [ -n "$found" ] || [ ! -e "$directory/$1" ] || found="$directory/$1"
    done
    [ -n "$found" ] || { echo "make-linux-bundle: no $1 on this machine" >&2; return 1; }
    echo "$found"
}

# Put together beside the tarball and moved into place whole, so a failed run leaves no half one.
stage="$(mktemp -d "$out/.stage-XXXXXX")"
trap 'rm -rf "$stage"' EXIT
folder="$stage/$name"
mkdir -p "$folder/lib" "$folder/licences"
strip --strip-unneeded -o "$folder/kaleidor" "$program"
for asset in "${assets[@]}"; do
    cp "$root/assets/$asset" "$folder/"
done

# The walk over the dependencies, breadth first: each library not on the desktop's list is
# copied under its soname and its own needs are walked in turn.
queue=("$folder/kaleidor")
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
for package in $packages libstdc++-12-dev libgcc-12-dev libglm-dev libcli11-dev; do
    cp "/usr/share/doc/$package/copyright" "$folder/licences/$package.txt"
done
cp "$root/packaging/copyright" "$folder/licences/kaleidor.txt"

# The oldest C library the folder runs on, and the oldest C++ runtime its libraries take from
# the desktop: the newest symbol versions any of its files asks for.
newestVersion() {
    objdump -T "$folder/kaleidor" "$folder"/lib/* | grep -o "$1_[0-9.]*[0-9]" | sort -uV | tail -n 1
}
glibc="$(newestVersion GLIBC)"
glibcxx="$(newestVersion GLIBCXX)"
sed -e "s/@VERSION@/$version/" -e "s/@GLIBC@/${glibc#GLIBC_}/" -e "s/@GLIBCXX@/$glibcxx/" \
    "$root/packaging/linux/README.txt" >"$folder/README.txt"

tar --owner=0 --group=0 --numeric-owner -C "$stage" -czf "$stage/$name.tar.gz" "$name"
mv "$stage/$name.tar.gz" "$out/$name.tar.gz"
libraries=("$folder"/lib/*)
echo "Wrote $out/$name.tar.gz ($(du -k "$out/$name.tar.gz" | cut -f1) KB): ${#libraries[@]} libraries" \
    "in lib/, glibc ${glibc#GLIBC_} or later" >&2
echo "$out/$name.tar.gz"
