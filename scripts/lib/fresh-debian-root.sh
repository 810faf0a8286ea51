# shellcheck shell=bash
# Sourced by the scripts that test on a fresh Debian 12 root (test-package.sh and
# test-fresh-machine.sh): the minimal bookworm, bootstrapped once from the machine's Debian
# mirror and kept as an archive, a fresh copy of it for each run, and commands run in mount and
# PID namespaces of their own, so that their mounts and processes end with them.
debianMirror="${KALEIDOR_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
debianSecurityMirror="${KALEIDOR_DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security}"
isolatedChild=""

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

# unpackFreshRoot ARCHIVE ROOT: unpacks a fresh minimal bookworm at ROOT, with the mirror's
# bookworm, its updates and its security fixes as apt's sources. The archive is bootstrapped
# first when there is none; it is written under a temporary name, so an interrupted bootstrap
# leaves no archive that looks complete.
unpackFreshRoot() {
    local archive=$1 root=$2
    if [ ! -f "$archive" ]; then
        echo "Bootstrapping Debian 12 (bookworm, minbase) from $debianMirror" >&2
        isolated debootstrap --variant=minbase bookworm "$root.base" "$debianMirror" \
            >"$root.debootstrap.log" || { tail -n 20 "$root.debootstrap.log" >&2; return 1; }
        tar --numeric-owner -C "$root.base" -cf "$archive.partial" .
        mv "$archive.partial" "$archive"
        rm -rf --one-file-system "$root.base"
    fi
    mkdir "$root"
    tar --numeric-owner -C "$root" -xf "$archive"
    # The packages debootstrap fetched stay in the archive, not in the root, as after apt's clean.
    find "$root/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -delete
    cat >"$root/etc/apt/sources.list" <<SOURCES
deb $debianMirror bookworm main
deb $debianMirror bookworm-updates main
deb $debianSecurityMirror bookworm-security main
SOURCES
}
