#!/usr/bin/env bash
# Builds the Windows exe (scripts/build-windows.sh) and writes
# build/windows/kaleidor-VERSION-windows-x64.zip: one folder holding kaleidor.exe, linked
# statically, the five assets, README.txt and the notices of the libraries linked in. It runs
# straight from the unzipped folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/lib/project-version.sh
source "$root/scripts/lib/project-version.sh"
"$root/scripts/build-windows.sh"

version="$(projectVersion "$root")"
name="kaleidor-$version-windows-x64"
build="$root/build/windows-build"
libraries="$(sed -n 's/^CMAKE_PREFIX_PATH:[A-Z]*=//p' "$build/CMakeCache.txt")"
out="$root/build/windows"
mkdir -p "$out"

# Put together beside the zip and moved into place whole, so a failed run leaves no half zip.
stage="$(mktemp -d "$out/.stage-XXXXXX")"
trap 'rm -rf "$stage"' EXIT
folder="$stage/$name"
mkdir -p "$folder/licences"
cp "$build/kaleidor.exe" "$folder/"
for asset in vertex_shd.vert frag_shd.frag pallo1.png authors.png velmorine.ogg; do
    cp "$root/assets/$asset" "$folder/"
done

# Text files with Windows line ends, for every editor a party machine may open them with.
windows_text() { sed 's/\r*$/\r/' "$1" >"$2"; }
sed "s/@VERSION@/$version/" "$root/packaging/windows/README.txt" >"$stage/README.txt"
windows_text "$stage/README.txt" "$folder/README.txt"
for licence in "$libraries"/licences/*.txt; do
    windows_text "$licence" "$folder/licences/$(basename "$licence")"
done
# Header-only and runtime code compiled into the exe, with Debian's notices of them.
for package in libglm-dev:GLM libcli11-dev:CLI11 libstb-dev:stb_image \
    mingw-w64-x86-64-dev:mingw-w64-runtime \
    gcc-mingw-w64-x86-64-posix-runtime:gcc-runtime; do
    windows_text "/usr/share/doc/${package%%:*}/copyright" "$folder/licences/${package#*:}.txt"
done

(cd "$stage" && zip -q -r -X "$stage/$name.zip" "$name")
mv "$stage/$name.zip" "$out/$name.zip"
echo "Wrote $out/$name.zip ($(du -k "$out/$name.zip" | cut -f1) KB)"
