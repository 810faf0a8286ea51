#!/usr/bin/env bash
# Proves the Debian package: Debian's checker, lintian, must find no error in it; then, on a
# fresh Debian 12 root (a minimal bookworm, bootstrapped), apt installs it as a user would, and
# the installed program is checked from another working directory.
# Usage: scripts/test-package.sh [--no-capture] [kaleidor_VERSION_ARCH.deb]
#   Without a .deb it makes one with scripts/make-package.sh. --no-capture leaves out the
#   one-second capture, for a program without --capture. The root's part needs root: it runs
#   itself again with sudo for that.
# The bootstrapped root (bookworm-minbase.tar) and the packages apt fetched (bookworm-packages/)
# are kept in /var/cache/kaleidor-roots (KALEIDOR_ROOTS_CACHE), so a second run downloads little;
# each run still unpacks a fresh root and removes it at the end, on success, failure or
# interruption alike.
# The scripts run inside the root are single-quoted on purpose: they expand there, not here.
# shellcheck disable=SC2016
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/lib/fresh-debian-root.sh
source "$repo/scripts/lib/fresh-debian-root.sh"

withCapture=1
deb=""
for argument in "$@"; do
    case "$argument" in
        --no-capture) withCapture=0 ;;
        -*) echo "test-package: unknown option $argument" >&2; exit 2 ;;
        *) deb="$argument" ;;
    esac
done

started=$SECONDS
# The package is made as the caller; only the root's part needs root.
if [ -z "$deb" ]; then
    deb="$("$repo/scripts/make-package.sh" | tail -n 1)"
fi
if [ ! -f "$deb" ]; then
    echo "test-package: no package at $deb" >&2
    exit 2
fi
deb="$(realpath "$deb")"
options=()
[ "$withCapture" -eq 1 ] || options+=(--no-capture)
againAsRoot ${options[@]+"${options[@]}"} "$deb"

installMissing debootstrap=debootstrap unshare=util-linux lintian=lintian

# Errors fail the run; warnings are shown, each justified where the package is made.
echo "lintian $(basename "$deb")" >&2
if ! lintian --fail-on error --tag-display-limit 0 "$deb" >&2; then
    echo "test-package: lintian found errors in $(basename "$deb")" >&2
    exit 1
fi

# Everything of one run lives under $work; the chroot runs in a mount and PID namespace of its
# own, so its mounts and processes end with it, whatever ends the run.
work="$(mktemp -d "${TMPDIR:-/tmp}/kaleidor-package-test.XXXXXX")"
newRoot="$work/root"
# apt's downloads: the kept ones, and those of this run, which go back to the cache at the end.
packages="$rootsCache/bookworm-packages"
archives="$work/apt-archives"
cleanup() {
    endIsolated
    keepPackages "$archives" "$packages" || true
    # --one-file-system: never follow a mount that might still lead back into the host.
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# inFreshRoot SCRIPT: runs a shell script in the fresh root as root, with apt's downloads kept.
inFreshRoot() {
    inRoot --archives "$archives" "$newRoot" "$1"
}

mkdir -p "$archives/partial"
keepPackages "$packages" "$archives"
echo "Unpacking a fresh root in $newRoot" >&2
unpackFreshRoot "$rootsCache/bookworm-minbase.tar" "$newRoot" bookworm
cp /etc/resolv.conf "$newRoot/etc/resolv.conf"
cp "$deb" "$newRoot/tmp/"

echo "Installing $(basename "$deb") with apt" >&2
inFreshRoot 'apt-get update -qq && cd /tmp && apt-get install -y -qq ./kaleidor_*.deb' \
    >"$work/apt.log" 2>&1 || { tail -n 30 "$work/apt.log" >&2; exit 1; }

# The checks, each run in the root from a working directory of its own, away from any assets.
checkInstalledFiles() {
    inFreshRoot '
        cd "$(mktemp -d)"
        [ "$(command -v kaleidor)" = /usr/bin/kaleidor ]
        dpkg-query -W -f="\${Status}\n" kaleidor | grep -x "install ok installed" >/dev/null
        for file in /usr/share/man/man6/kaleidor.6.gz /usr/share/applications/kaleidor.desktop \
                    /usr/share/icons/hicolor/256x256/apps/kaleidor.png \
                    /usr/share/doc/kaleidor/copyright /usr/share/doc/kaleidor/changelog.gz; do
            [ -s "$file" ] || { echo "missing $file" >&2; exit 1; }
        done'
    local name
    for name in vertex_shd.vert frag_shd.frag pallo1.png authors.png velmorine.ogg; do
        cmp "$repo/assets/$name" "$newRoot/usr/share/kaleidor/$name"
    done
}

checkLibrariesResolve() {
    inFreshRoot '
        cd "$(mktemp -d)"
        libraries="$(ldd /usr/bin/kaleidor)"
        if grep -q "not found" <<<"$libraries"; then
            grep "not found" <<<"$libraries" >&2
            exit 1
        fi
        # The demo runs on OpenGL through GLX: a GLX vendor library must be there.
        ldconfig -p | grep "libGLX_mesa\.so\.0" >/dev/null'
}

# With what the package pulls in and nothing else: no X server, no xvfb-run, no DISPLAY.
checkCapture() {
    inFreshRoot '
        cd "$(mktemp -d)"
        if command -v Xvfb xvfb-run; then
            echo "an X server is installed; the capture must do without" >&2
            exit 1
        fi
        kaleidor --capture /tmp/x.mp4 --to 1 2>capture.log || { cat capture.log >&2; exit 1; }
        if ! head -n 1 capture.log | grep -q "^Rendering on llvmpipe.*, through EGL$"; then
            echo "the capture did not render through EGL on llvmpipe:" >&2
            cat capture.log >&2
            exit 1
        fi
        found="$(ffprobe -v error -count_frames -select_streams v:0 \
            -show_entries stream=width,height,nb_read_frames -of csv=p=0 /tmp/x.mp4)"
        if [ "$found" != "1280,720,60" ]; then
            echo "the capture holds $found (width,height,frames), not 1280,720,60" >&2
            exit 1
        fi'
}

checks=(checkInstalledFiles checkLibrariesResolve)
if [ "$withCapture" -eq 1 ]; then
    checks+=(checkCapture)
else
    echo "Leaving out the capture check (--no-capture)" >&2
fi
for check in "${checks[@]}"; do
    echo "$check" >&2
    "$check" || { echo "test-package: $check failed" >&2; exit 1; }
done
echo "test-package: $(basename "$deb") passed on a fresh Debian 12 root in $((SECONDS - started)) s"
