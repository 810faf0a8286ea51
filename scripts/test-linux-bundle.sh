#!/usr/bin/env bash
# Proves the Linux folder on a plain desktop: a fresh Debian 12 root (minbase) with only what a
# desktop install has of the libraries the folder leaves out (Mesa's GL and EGL, libX11 and its
# family, ALSA's and PulseAudio's clients) and Xvfb for a screen, and nothing of SFML or OpenAL
# Soft. There the unpacked folder's program, started from another directory, plays from 80 s to
# the music's end on the root's own Xvfb with no sound output, printing its FPS: lines, and exits
# 0; with a library taken out of lib/ it fails with the loader's line naming it; --capture, with
# no ffmpeg there, says so on one line; and with this machine's ffmpeg it captures.
# Usage: scripts/test-linux-bundle.sh [kaleidor-VERSION-linux-x64.tar.gz]
#   Without a tarball it makes one with scripts/make-linux-bundle.sh. The root's part needs root
#   (and Debian's archive, for the first run): it runs itself again with sudo for that. The
#   desktop root is made once and kept as an archive in /var/cache/kaleidor-desktop
#   (KALEIDOR_DESKTOP_CACHE); each run unpacks a fresh copy and removes it, with every mount and
#   process of it, however the run ends.
# The scripts run inside the root are single-quoted on purpose: they expand there, not here.
# shellcheck disable=SC2016
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/lib/fresh-debian-root.sh
source "$repo/scripts/lib/fresh-debian-root.sh"
cache="${KALEIDOR_DESKTOP_CACHE:-/var/cache/kaleidor-desktop}"

# A desktop's own libraries, without recommends: what the folder counts on finding.
desktopPackages=(libgl1 libglx-mesa0 libgl1-mesa-dri libegl1 libegl-mesa0
    libx11-6 libx11-xcb1 libxext6 libxrandr2 libxcursor1 libxi6 libxrender1 libxinerama1
    libasound2 libpulse0 xvfb)

case "${1:-}" in -*) echo "Usage: scripts/test-linux-bundle.sh [TARBALL]" >&2; exit 2 ;; esac
tarball="${1:-}"
if [ -z "$tarball" ]; then
    tarball="$("$repo/scripts/make-linux-bundle.sh" | tail -n 1)"
fi
if [ ! -f "$tarball" ]; then
    echo "test-linux-bundle: no tarball at $tarball" >&2
    exit 2
fi
tarball="$(realpath "$tarball")"
if [ "$(id -u)" -ne 0 ]; then
    if ! sudo -n true 2>/dev/null && [ -n "${KALEIDOR_SKIP_WITHOUT_ROOT:-}" ]; then
        echo "test-linux-bundle: skipped: the desktop root needs root" >&2
        exit 77
    fi
    exec sudo -- env KALEIDOR_DEBIAN_MIRROR="$debianMirror" \
        KALEIDOR_DEBIAN_SECURITY_MIRROR="$debianSecurityMirror" KALEIDOR_DESKTOP_CACHE="$cache" \
        "$0" "$tarball"
fi
started=$SECONDS
installMissing debootstrap=debootstrap unshare=util-linux

work="$(mktemp -d "${TMPDIR:-/tmp}/kaleidor-bundle-test.XXXXXX")"
newRoot="$work/root"
partial=""
cleanup() {
    endIsolated
    [ -z "$partial" ] || rm -f "$partial"
    # --one-file-system: never follow a mount that might still lead back into the host.
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# inRoot SCRIPT: runs a shell script in the root as root, with the system's file systems
# mounted for it and a clean environment: no DISPLAY, no sound device.
inRoot() {
    isolated /bin/bash -c '
        set -e
        root=$1 script=$2
        mount -t proc proc "$root/proc"
        mount -t sysfs -o ro sysfs "$root/sys"
        mount -t tmpfs tmpfs "$root/dev/shm"
        chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            DEBIAN_FRONTEND=noninteractive /bin/bash -euo pipefail -c "$script"
    ' inRoot "$newRoot" "$1"
}

# The desktop root, made once for this list of packages: a fresh minbase with them installed.
mkdir -p "$cache"
desktopArchive="$cache/desktop-$(echo "${desktopPackages[*]}" | md5sum | cut -c1-12).tar"
if [ ! -f "$desktopArchive" ]; then
    echo "Making the desktop root: minbase and ${desktopPackages[*]}" >&2
    unpackFreshRoot "$cache/bookworm-minbase.tar" "$newRoot"
    cp /etc/resolv.conf "$newRoot/etc/resolv.conf"
    inRoot "apt-get update -qq && apt-get install -y -qq --no-install-recommends ${desktopPackages[*]} && apt-get clean" \
        >"$work/apt.log" 2>&1 || { tail -n 30 "$work/apt.log" >&2; exit 1; }
    # Under a name of its own until complete: an interrupted run leaves no archive that looks it.
    partial="$(mktemp "$desktopArchive.XXXXXX")"
    tar --numeric-owner -C "$newRoot" -cf "$partial" .
    mv "$partial" "$desktopArchive"
    partial=""
    rm -rf --one-file-system "$newRoot"
fi
echo "Unpacking the desktop root in $newRoot" >&2
mkdir "$newRoot"
tar --numeric-owner -C "$newRoot" -xf "$desktopArchive"
tar -C "$newRoot/opt" -xzf "$tarball"
folder="/opt/$(basename "$tarball" .tar.gz)"

# runCheck NAME SCRIPT: one check in the root, with $folder the unpacked folder; named when it
# fails.
runCheck() {
    echo "$1" >&2
    inRoot "folder=${folder@Q}; $2" || { echo "test-linux-bundle: $1 failed" >&2; exit 1; }
}

runCheck "the root has the desktop's libraries and nothing of SFML or OpenAL Soft" '
    installed="$(dpkg-query -W -f="\${db:Status-Abbrev} \${Package}\n")"
    if grep -E "^ii +(libsfml|libopenal|libcsfml)" <<<"$installed"; then
        echo "the root has SFML or OpenAL Soft installed" >&2; exit 1
    fi
    for package in libgl1-mesa-dri libegl-mesa0 libx11-6 libpulse0 xvfb; do
        grep -qE "^ii +$package\$" <<<"$installed" || { echo "no $package" >&2; exit 1; }
    done'

runCheck "the folder plays from 80 s to the music's end, silently, on the root's Xvfb" '
    exec 3< <(exec Xvfb -displayfd 1 -screen 0 1280x720x24 -nolisten tcp 2>/dev/null)
    xvfb=$!
    read -r -t 60 display <&3 || { echo "Xvfb did not start" >&2; exit 1; }
    cd /tmp
    status=0
    DISPLAY=":$display" timeout -k 5 120 "$folder/kaleidor" --from 80 >run.out 2>run.err \
        || status=$?
    kill "$xvfb"
    fps="$(grep -c "^FPS: [0-9]" run.out || true)"
    silent="No audio device: the demo runs without sound."
    if [ "$status" -ne 0 ] || [ "$fps" -lt 2 ] || ! grep -qxF "$silent" run.err; then
        cat run.out run.err >&2
        echo "it ended with $status after $fps FPS: lines" >&2; exit 1
    fi
    echo "  $fps FPS: lines, exit 0, \"$silent\"" >&2'

# Each library of lib/ that the desktop root lacks, taken out in turn: the loader names it.
runCheck "each library of lib/ the desktop lacks is needed: without it the loader names it" '
    cd /tmp
    for library in "$folder"/lib/*; do
        name="${library##*/}"
        # Where the loader looks after the run path: a copy there would stand in for it.
        [ ! -e "/usr/lib/x86_64-linux-gnu/$name" ] || continue
        mv "$library" /tmp/
        status=0
        "$folder/kaleidor" --version >run.out 2>run.err || status=$?
        mv "/tmp/$name" "$library"
        expected="error while loading shared libraries: $name: cannot open shared object file"
        if [ "$status" -ne 127 ] || ! grep -qF "$expected" run.err; then
            cat run.err >&2
            echo "without lib/$name it ended with $status" >&2; exit 1
        fi
        echo "  without $name: $(cat run.err)" >&2
    done'

runCheck "--capture without ffmpeg says so on one line" '
    cd /tmp
    status=0
    "$folder/kaleidor" --capture /tmp/x.mp4 --to 1 >run.out 2>run.err || status=$?
    if [ "$status" -ne 1 ] || [ "$(wc -l <run.err)" -ne 1 ] || ! grep -q ffmpeg run.err \
        || [ -e /tmp/x.mp4 ]; then
        cat run.err >&2
        echo "it ended with $status" >&2; exit 1
    fi
    echo "  $(cat run.err)" >&2'

# With ffmpeg, on this machine (the root has none): half a second from the folder, its workers
# started from the folder's program, the assets found beside it from another directory.
echo "--capture from the folder with this machine's ffmpeg" >&2
installMissing ffmpeg=ffmpeg
(
    cd "$work"
    "$newRoot$folder/kaleidor" --capture "$work/half.mp4" --from 80 --to 80.5 --jobs 2 --quiet
) || { echo "test-linux-bundle: the folder's --capture failed" >&2; exit 1; }
frames="$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
    -of csv=p=0 "$work/half.mp4")"
if [ "$frames" != 30 ]; then
    echo "test-linux-bundle: the folder's capture of half a second holds $frames frames, not 30" >&2
    exit 1
fi
echo "  30 frames" >&2

echo "test-linux-bundle: $(basename "$tarball") passed on a plain desktop root in $((SECONDS - started)) s"
