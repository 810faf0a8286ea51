#!/usr/bin/env bash
# Writes build/linux/kaleidor-VERSION-linux-x64.tar.gz: one folder that runs where it is
# unpacked, on any desktop from Debian 11 and Ubuntu 20.04 on, with none of its libraries
# installed. Its program is built in a Debian 11 root (GCC 10, glibc 2.31) with the libraries of
# Debian 11's packages, so that no file in it asks for a newer C library than 2.31; the default
# build stays on this machine's Debian 12. scripts/lib/make-linux-folder.sh builds it there and
# puts the folder together: the launcher `kaleidor`, bin/kaleidor, the five assets, lib/,
# licences/; README.txt names the oldest C library, read from the files' symbol versions.
# The build root (debootstrap --variant=minbase bullseye and the build's packages) is made once
# and kept in /var/cache/kaleidor-roots (KALEIDOR_ROOTS_CACHE); the build in it is incremental, in
# build/bundle-debian11, and compiles through ccache into ccache-debian11 there. It needs root for the chroot: it runs itself again with
# sudo. The last line printed is the tarball's path.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/lib/fresh-debian-root.sh
source "$repo/scripts/lib/fresh-debian-root.sh"
# shellcheck source=scripts/lib/project-version.sh
source "$repo/scripts/lib/project-version.sh"
if [ $# -gt 0 ]; then
    echo "Usage: scripts/make-linux-bundle.sh" >&2
    exit 2
fi
againAsRoot --skip-line "make-linux-bundle: skipped: the build root needs root"
installMissing debootstrap=debootstrap unshare=util-linux objdump=binutils

version="$(projectVersion "$repo")"
name="kaleidor-$version-linux-x64"
out="$repo/build/linux"
mkdir -p "$out" "$repo/build/bundle-debian11"

# Put together beside the tarball and moved into place whole, so a failed run leaves no half one.
stage="$(mktemp -d "$out/.stage-XXXXXX")"
cleanup() {
    endIsolated
    rm -rf --one-file-system "$stage"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The build root: Debian 11's compiler, ccache, CMake and libraries. CLI11, header-only and
# compiled in, is not in Debian 11: its package comes from Debian 12, held to that one package.
buildPackages=(cmake ninja-build g++ ccache libsfml-dev libglm-dev libgl-dev libegl-dev libx11-dev
    libopenal-dev binutils)
buildRootScript="
    echo 'deb $debianMirror bookworm main' >/etc/apt/sources.list.d/bookworm.list
    printf 'Package: *\nPin: release n=bookworm\nPin-Priority: -1\n\nPackage: libcli11-dev\nPin: release n=bookworm\nPin-Priority: 500\n' \
        >/etc/apt/preferences.d/bookworm
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends ${buildPackages[*]} libcli11-dev
    apt-get clean"
rootName="bullseye-build-$(md5sum <<<"$buildRootScript" | cut -c1-8)"
[ -d "$rootsCache/$rootName" ] || echo "Making the Debian 11 build root (once): ${buildPackages[*]}" >&2
buildRoot="$(cachedRoot "$rootName" bullseye "$stage" "$buildRootScript")"

# The build's compiler cache, kept beside the roots: GCC 10's objects, apart from those of this
# machine's GCC 12 (a fresh clone's build, as in CI, compiles only what changed).
compilerCache="$rootsCache/ccache-debian11"
mkdir -p "$compilerCache"

folder="$stage/$name"
inRoot --bind "$repo:/src" --bind "$compilerCache:/var/cache/ccache" "$buildRoot" \
    "CCACHE_DIR=/var/cache/ccache /src/scripts/lib/make-linux-folder.sh /src/${folder#"$repo/"}"

# The oldest C library the folder runs on, and the oldest C++ runtime its libraries take from
# the desktop: the newest symbol versions any of its files asks for.
newestVersion() {
    objdump -T "$folder/bin/kaleidor" "$folder"/lib/* | grep -o "$1_[0-9.]*[0-9]" | sort -uV | tail -n 1
}
glibc="$(newestVersion GLIBC)"
glibc="${glibc#GLIBC_}"
glibcxx="$(newestVersion GLIBCXX)"

# atLeast VERSION FLOOR: whether VERSION is FLOOR or later.
atLeast() {
    [ "$(printf '%s\n%s\n' "$1" "$2" | sort -V | head -n 1)" = "$2" ]
}

# The GCC whose C++ runtime first has a GLIBCXX_ version.
gccOfRuntime() {
    local pair
    for pair in 3.4.30=12 3.4.29=11 3.4.28=10 3.4.26=9 3.4.25=8 3.4.23=7 3.4.22=6 3.4.21=5; do
        if atLeast "${1#GLIBCXX_}" "${pair%=*}"; then echo "${pair#*=}"; return; fi
    done
    echo 4
}

# The releases of the common distributions, each with its glibc. README.txt names, of each, the
# oldest whose glibc is new enough: to the newest release for Debian and Ubuntu (their LTS
# releases), "and later" for the others.
distributionsFor() {
    local family release first last list=()
    for family in "Debian:10=2.28 11=2.31 12=2.36 13=2.41:to" \
        "Ubuntu:18.04=2.27 20.04=2.31 22.04=2.35 24.04=2.39:to" \
        "Fedora:29=2.28 30=2.29 31=2.30 32=2.31 33=2.32 34=2.33 35=2.34 36=2.35 37=2.36:later" \
        "Red Hat Enterprise Linux:8=2.28 9=2.34:later"; do
        first="" last=""
        read -ra releases <<<"$(cut -d: -f2 <<<"$family")"
        for release in "${releases[@]}"; do
            atLeast "${release#*=}" "$1" || continue
            [ -n "$first" ] || first="${release%=*}"
            last="${release%=*}"
        done
        if [ -z "$first" ]; then continue; fi
        if [ "${family##*:}" = later ]; then
            list+=("${family%%:*} $first and later")
        elif [ "$first" = "$last" ]; then
            list+=("${family%%:*} $first")
        else
            list+=("${family%%:*} $first to $last")
        fi
    done
    local joined
    joined="$(printf '%s, ' "${list[@]}")"
    echo "${joined%, }"
}
distributions="$(distributionsFor "$glibc")"
sed -e "s/@VERSION@/$version/" -e "s/@GLIBC@/$glibc/" -e "s/@GLIBCXX@/$glibcxx/" \
    -e "s/@GCC@/$(gccOfRuntime "$glibcxx")/" -e "s/@DISTRIBUTIONS@/$distributions/" \
    "$repo/packaging/linux/README.txt" | fold -s -w 78 | sed 's/ *$//' >"$folder/README.txt"

tar --owner=0 --group=0 --numeric-owner -C "$stage" -czf "$stage/$name.tar.gz" "$name"
mv "$stage/$name.tar.gz" "$out/$name.tar.gz"
libraries=("$folder"/lib/*)
echo "Wrote $out/$name.tar.gz ($(du -k "$out/$name.tar.gz" | cut -f1) KB): ${#libraries[@]} libraries" \
    "in lib/, glibc $glibc or later ($distributions)" >&2
echo "$out/$name.tar.gz"
