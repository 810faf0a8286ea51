# shellcheck shell=bash
# Sourced by the scripts that build or test on a fresh Debian root (make-linux-bundle.sh,
# test-linux-bundle.sh, test-package.sh and test-fresh-machine.sh): a minimal root of one Debian
# release, bootstrapped once from the machine's Debian mirror and kept as an archive, a fresh copy
# of it for each run, and commands run in it in mount and PID namespaces of their own, so that
# their mounts and processes end with them.
debianMirror="${KALEIDOR_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
debianSecurityMirror="${KALEIDOR_DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security}"
# The roots kept between runs, one entry each (a release's minbase archive, a desktop's, the
# Linux folder's build root), each written under a temporary name and renamed when complete.
rootsCache="${KALEIDOR_ROOTS_CACHE:-/var/cache/kaleidor-roots}"
isolatedChild=""

# The releases these scripts make roots of, by version number.
debianReleases=("11=bullseye" "12=bookworm" "13=trixie")

# debianRelease NUMBER: the release's code name (11 bullseye, 12 bookworm, 13 trixie).
debianRelease() {
    local pair
    for pair in "${debianReleases[@]}"; do
        [ "${pair%=*}" != "$1" ] || { echo "${pair#*=}"; return 0; }
    done
    echo "fresh-debian-root: no Debian $1 (${debianReleases[*]})" >&2
    return 1
}

# debianNumber RELEASE: the release's version number.
debianNumber() {
    local pair
    for pair in "${debianReleases[@]}"; do
        [ "${pair#*=}" != "$1" ] || { echo "${pair%=*}"; return 0; }
    done
    echo "fresh-debian-root: no Debian release $1 (${debianReleases[*]})" >&2
    return 1
}

# againAsRoot [--skip-line LINE] ARGUMENT...: unless this is root already, runs the script again
# as root with sudo and these arguments, keeping the mirrors and the roots' cache it was given.
# With --skip-line, where sudo would ask for a password and KALEIDOR_SKIP_WITHOUT_ROOT is set (a
# test run by a user), it prints LINE and exits 77, CTest's skip, instead.
againAsRoot() {
    [ "$(id -u)" -ne 0 ] || return 0
    if [ "${1:-}" = --skip-line ]; then
        if ! sudo -n true 2>/dev/null && [ -n "${KALEIDOR_SKIP_WITHOUT_ROOT:-}" ]; then
            echo "$2" >&2
            exit 77
        fi
        shift 2
    fi
    exec sudo -- env KALEIDOR_DEBIAN_MIRROR="$debianMirror" \
        KALEIDOR_DEBIAN_SECURITY_MIRROR="$debianSecurityMirror" KALEIDOR_ROOTS_CACHE="$rootsCache" \
        "$0" "$@"
}

# installMissing PROGRAM=PACKAGE...: installs, from Debian's archive, the package of each
# program this machine lacks.
installMissing() {
    local pair missing=()
    for pair in "$@"; do
        command -v "${pair%%=*}" >/dev/null || missing+=("${pair#*=}")
    done
    [ ${#missing[@]} -gt 0 ] || return 0
    echo "Installing ${missing[*]}" >&2
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
}

# isolated COMMAND...: runs a command in mount and PID namespaces of its own, in the background
# so that a signal reaches the caller's trap at once, and waits for it.
isolated() {
    unshare --mount --pid --fork --kill-child --propagation private -- "$@" &
    isolatedChild=$!
    local status=0
    wait "$isolatedChild" || status=$?
    isolatedChild=""
    return "$status"
}

# endIsolated: ends the command isolated() waits for, with all it started; for a trap on EXIT.
endIsolated() {
    if [ -n "$isolatedChild" ] && kill -0 "$isolatedChild" 2>/dev/null; then
        # unshare holds SIGTERM back while it waits; when it dies, --kill-child sends SIGKILL to
        # the namespace's first process, and the kernel then ends every other one in it.
        kill -KILL "$isolatedChild" 2>/dev/null || true
        wait "$isolatedChild" 2>/dev/null || true
    fi
}

# inRoot [--archives DIR] [--bind DIR:PATH]... ROOT SCRIPT: runs a shell script in ROOT as
# root, with the system's file systems mounted for it and a clean environment: no DISPLAY, no
# sound device. --archives binds DIR as apt's folder of downloaded packages; --bind binds a
# folder of this machine at PATH in the root. (The inner script expands in its own shell.)
# shellcheck disable=SC2016
inRoot() {
    local archives="" binds=()
    while [ $# -gt 2 ]; do
        case "$1" in
            --archives) archives=$2 ;;
            --bind) binds+=("$2") ;;
            *) echo "inRoot: unknown option $1" >&2; return 2 ;;
        esac
        shift 2
    done
    isolated /bin/bash -c '
        set -e
        root=$1 archives=$2 script=$3
        shift 3
        mount -t proc proc "$root/proc"
        mount -t sysfs -o ro sysfs "$root/sys"
        mount -t tmpfs tmpfs "$root/dev/shm"
        mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
        [ -z "$archives" ] || mount --bind "$archives" "$root/var/cache/apt/archives"
        for bind in "$@"; do
            mkdir -p "$root${bind#*:}"
            mount --bind "${bind%%:*}" "$root${bind#*:}"
        done
        chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            DEBIAN_FRONTEND=noninteractive /bin/bash -euo pipefail -c "$script"
    ' inRoot "$1" "$archives" "$2" "${binds[@]}"
}

# writeAptSources ROOT RELEASE: the mirror's RELEASE, its updates and its security fixes as the
# root's apt sources.
writeAptSources() {
    cat >"$1/etc/apt/sources.list" <<SOURCES
deb $debianMirror $2 main
deb $debianMirror $2-updates main
deb $debianSecurityMirror $2-security main
SOURCES
}

# unpackFreshRoot ARCHIVE ROOT [RELEASE]: unpacks a fresh minimal Debian RELEASE (bookworm when
# none is named) at ROOT, with the mirror's release, its updates and its security fixes as apt's
# sources. The archive is bootstrapped first when there is none; it is written under a temporary
# name of its own, so an interrupted or concurrent bootstrap leaves no archive that looks
# complete.
unpackFreshRoot() {
    local archive=$1 root=$2 release=${3:-bookworm} partial
    if [ ! -f "$archive" ]; then
        echo "Bootstrapping Debian $(debianNumber "$release") ($release, minbase) from $debianMirror" >&2
        isolated debootstrap --variant=minbase "$release" "$root.base" "$debianMirror" \
            >"$root.debootstrap.log" || { tail -n 20 "$root.debootstrap.log" >&2; return 1; }
        rm -f "$root.debootstrap.log"
        mkdir -p "$(dirname "$archive")"
        partial="$(mktemp "$archive.XXXXXX")"
        tar --numeric-owner -C "$root.base" -cf "$partial" . || { rm -f "$partial"; return 1; }
        mv "$partial" "$archive"
        rm -rf --one-file-system "$root.base"
    fi
    mkdir "$root"
    tar --numeric-owner -C "$root" -xf "$archive"
    # The packages debootstrap fetched stay in the archive, not in the root, as after apt's clean.
    find "$root/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -delete
    writeAptSources "$root" "$release"
}

# cachedRoot NAME RELEASE WORK SCRIPT: the path of the kept root NAME in the roots' cache, a
# directory made once from a fresh minimal RELEASE by SCRIPT (run in it by inRoot), in WORK and
# then renamed into place whole. A run that finds it made by another in the meantime keeps that.
cachedRoot() {
    local name=$1 release=$2 work=$3 script=$4 made
    local path="$rootsCache/$name"
    if [ ! -d "$path" ]; then
        mkdir -p "$rootsCache"
        made="$(mktemp -d "$path.XXXXXX")"
        rmdir "$made"
        unpackFreshRoot "$rootsCache/$release-minbase.tar" "$made" "$release" || return 1
        cp /etc/resolv.conf "$made/etc/resolv.conf"
        inRoot "$made" "$script" >"$work/$name.log" 2>&1 \
            || { tail -n 30 "$work/$name.log" >&2; rm -rf --one-file-system "$made"; return 1; }
        # -T: never into a folder another run has just put there; then that one is kept.
        mv -T "$made" "$path" 2>/dev/null || rm -rf --one-file-system "$made"
    fi
    echo "$path"
}

# keepPackages FROM TO: the .deb files of apt's folder FROM that the folder TO lacks, copied
# there, each under a temporary name and then renamed, so that a run reading TO meanwhile never
# sees half a package.
keepPackages() {
    local package partial
    mkdir -p "$2"
    for package in "$1"/*.deb; do
        if [ ! -f "$package" ] || [ -e "$2/${package##*/}" ]; then
            continue
        fi
        partial="$(mktemp "$2/.partial.XXXXXX")"
        if ! { cp "$package" "$partial" && chmod 644 "$partial"; }; then
            rm -f "$partial"
            return 1
        fi
        mv "$partial" "$2/${package##*/}"
    done
}
