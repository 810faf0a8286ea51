#!/usr/bin/env bash
# Proves the Linux folder on a plain desktop of one Debian release (11, 12 or 13): a fresh root
# (minbase) with only what a desktop install has of the libraries the folder leaves out (Mesa's
# GL and EGL, libX11 and its family, ALSA's and PulseAudio's clients) and Xvfb for a screen, and
# nothing of SFML or OpenAL Soft. There the unpacked folder's program, started from another
# directory, plays from 80 s to the music's end on the root's own Xvfb with no sound output,
# printing its FPS: lines, and exits 0, its screen the frame the folder's capture renders; with a library taken out of lib/ it fails with the
# loader's line naming it; a program that asks for a newer C library than the root's gets the
# launcher's one line naming the glibc it needs; --capture, with no ffmpeg there, says so on one
# line; and (on Debian 12, this machine's release) with this machine's ffmpeg it captures.
# Usage: scripts/test-linux-bundle.sh [--debian 11|12|13] [kaleidor-VERSION-linux-x64.tar.gz]
#   Debian 12 when none is named. Without a tarball it makes one with
#   scripts/make-linux-bundle.sh. The root's part needs root (and Debian's archive, for the first
#   run): it runs itself again with sudo for that. Each release's desktop root is made once and
#   kept in /var/cache/kaleidor-roots (KALEIDOR_ROOTS_CACHE); each run copies it afresh and
#   removes the copy, with every mount and process of it, however the run ends.
# The scripts run inside the root are single-quoted on purpose: they expand there, not here.
# shellcheck disable=SC2016
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/lib/fresh-debian-root.sh
source "$repo/scripts/lib/fresh-debian-root.sh"

# A desktop's own libraries, without recommends: what the folder counts on finding.
desktopPackages=(libgl1 libglx-mesa0 libgl1-mesa-dri libegl1 libegl-mesa0
    libx11-6 libx11-xcb1 libxext6 libxrandr2 libxcursor1 libxi6 libxrender1 libxinerama1
    libasound2 libpulse0 xvfb)

usage() {
    echo "Usage: scripts/test-linux-bundle.sh [--debian 11|12|13] [TARBALL]" >&2
    exit 2
}
number=12
tarball=""
while [ $# -gt 0 ]; do
    case "$1" in
        --debian) [ $# -ge 2 ] || usage; number=$2; shift ;;
        -*) usage ;;
        *) [ -z "$tarball" ] || usage; tarball=$1 ;;
    esac
    shift
done
release="$(debianRelease "$number")" || usage
if [ -z "$tarball" ]; then
    tarball="$("$repo/scripts/make-linux-bundle.sh" | tail -n 1)"
fi
if [ ! -f "$tarball" ]; then
    echo "test-linux-bundle: no tarball at $tarball" >&2
    exit 2
fi
tarball="$(realpath "$tarball")"
againAsRoot --skip-line "test-linux-bundle: skipped: the desktop root needs root" \
    --debian "$number" "$tarball"
started=$SECONDS
installMissing debootstrap=debootstrap unshare=util-linux gcc=gcc

work="$(mktemp -d "${TMPDIR:-/tmp}/kaleidor-bundle-test.XXXXXX")"
newRoot="$work/root"
cleanup() {
    endIsolated
    # --one-file-system: never follow a mount that might still lead back into the host.
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The desktop root, made once for this release and list of packages: a fresh minbase with them.
desktopScript="apt-get update -qq && apt-get install -y -qq --no-install-recommends ${desktopPackages[*]} && apt-get clean"
desktopName="$release-desktop-$(md5sum <<<"$desktopScript" | cut -c1-8)"
[ -d "$rootsCache/$desktopName" ] \
    || echo "Making the Debian $number desktop root (once): minbase and ${desktopPackages[*]}" >&2
desktopRoot="$(cachedRoot "$desktopName" "$release" "$work" "$desktopScript")"
echo "Copying the Debian $number desktop root to $newRoot" >&2
cp -a "$desktopRoot" "$newRoot"
tar -C "$newRoot/opt" -xzf "$tarball"
folder="/opt/$(basename "$tarball" .tar.gz)"

# A program that asks the C library for a version none has, to stand for the folder's program
# on a system older than it: linked against a stand-in libc.so.6 that defines GLIBC_9.99.
printf 'GLIBC_9.99 { global: kaleidorAbsent; local: *; };\n' >"$work/absent.map"
printf 'void kaleidorAbsent(void) {}\n' >"$work/absent.c"
printf 'void kaleidorAbsent(void);\nvoid _start(void) { kaleidorAbsent(); }\n' >"$work/newer.c"
mkdir "$work/standIn" "$newRoot/opt/newer"
gcc -shared -nostdlib -fPIC -Wl,-soname,libc.so.6 -Wl,--version-script,"$work/absent.map" \
    -o "$work/standIn/libc.so.6" "$work/absent.c"
gcc -nostdlib -o "$newRoot/opt/newer/kaleidor" "$work/newer.c" "$work/standIn/libc.so.6"

# runCheck NAME SCRIPT: one check in the root, with $folder the unpacked folder; named when it
# fails.
runCheck() {
    echo "$1" >&2
    inRoot "$newRoot" "folder=${folder@Q}; $2" || { echo "test-linux-bundle: $1 failed" >&2; exit 1; }
}

runCheck "the root has the desktop's libraries and nothing of SFML or OpenAL Soft" '
    installed="$(dpkg-query -W -f="\${db:Status-Abbrev} \${Package}\n")"
    if grep -E "^ii +(libsfml|libopenal|libcsfml)" <<<"$installed"; then
        echo "the root has SFML or OpenAL Soft installed" >&2; exit 1
    fi
    for package in libgl1-mesa-dri libegl-mesa0 libx11-6 libpulse0 xvfb; do
        grep -qE "^ii +$package\$" <<<"$installed" || { echo "no $package" >&2; exit 1; }
    done
    echo "  $(getconf GNU_LIBC_VERSION), $(grep -c "^ii" <<<"$installed") packages" >&2'

# The screen is taken once the run has printed two FPS: lines, from the file Xvfb keeps it in.
runCheck "the folder plays from 80 s to the music's end, silently, on the root's Xvfb" '
    mkdir /tmp/screen
    exec 3< <(exec Xvfb -displayfd 1 -fbdir /tmp/screen -screen 0 1280x720x24 -nolisten tcp 2>/dev/null)
    xvfb=$!
    read -r -t 60 display <&3 || { echo "Xvfb did not start" >&2; exit 1; }
    cd /tmp
    # Line-buffered, so that the FPS: lines are in the file as they are printed.
    : >run.out
    DISPLAY=":$display" timeout -k 5 120 stdbuf -oL "$folder/kaleidor" --from 80 >run.out 2>run.err &
    demo=$!
    while kill -0 "$demo" 2>/dev/null && [ "$(grep -c "^FPS: " run.out || true)" -lt 2 ]; do
        sleep 0.05
    done
    cp /tmp/screen/Xvfb_screen0 /tmp/screen.xwd
    status=0
    wait "$demo" || status=$?
    kill "$xvfb"
    fps="$(grep -c "^FPS: [0-9]" run.out || true)"
    silent="No audio device: the demo runs without sound."
    if [ "$status" -ne 0 ] || [ "$fps" -lt 2 ] || ! grep -qxF "$silent" run.err; then
        cat run.out run.err >&2
        echo "it ended with $status after $fps FPS: lines" >&2; exit 1
    fi
    echo "  $fps FPS: lines ($(grep "^FPS:" run.out | tr "\n" " ")), exit 0, \"$silent\"" >&2'

# What the screen showed against the same moment captured by the folder's program on this
# machine: from 80 s on the credits card stands still, so any frame of it will do.
echo "the screen shows the picture the capture renders" >&2
installMissing ffmpeg=ffmpeg convert=imagemagick
(
    cd "$work"
    "$newRoot$folder/bin/kaleidor" --capture "$work/credits.mkv" --lossless --from 82 --to 82.5 \
        --fps 2 --quiet
) || { echo "test-linux-bundle: the folder's capture of the credits failed" >&2; exit 1; }
ffmpeg -v error -i "$work/credits.mkv" -frames:v 1 "$work/captured.png"
convert "xwd:$newRoot/tmp/screen.xwd" "$work/screen.png"
# The root mean square difference, from 0 to 1: 0.003 or less as measured on Debian 11 to 13, 0.11
# for the card at the start-up projection's 4:3.
# (compare's status is 1 for images that differ at all.)
difference="$(compare -metric RMSE "$work/screen.png" "$work/captured.png" null: 2>&1 || true)"
difference="$(sed -n 's/.*(\([0-9.e-]*\)).*/\1/p' <<<"$difference")"
if [ -z "$difference" ] || ! awk -v d="$difference" 'BEGIN { exit !(d <= 0.02) }'; then
    echo "test-linux-bundle: the screen differs from the captured frame by ${difference:-?} (at most 0.02)" >&2
    if [ -n "${KALEIDOR_TEST_OUTPUT_DIR:-}" ]; then
        mkdir -p "$KALEIDOR_TEST_OUTPUT_DIR"
        cp "$work/screen.png" "$KALEIDOR_TEST_OUTPUT_DIR/linux-bundle-debian$number-screen.png"
        cp "$work/captured.png" "$KALEIDOR_TEST_OUTPUT_DIR/linux-bundle-debian$number-captured.png"
    fi
    exit 1
fi
echo "  root mean square difference $difference (at most 0.02)" >&2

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

runCheck "a program that needs a newer C library: the launcher names the glibc it needs" '
    cd /tmp
    cp "$folder/bin/kaleidor" /tmp/program
    cp /opt/newer/kaleidor "$folder/bin/kaleidor"
    status=0
    "$folder/kaleidor" --from 80 >run.out 2>run.err || status=$?
    cp /tmp/program "$folder/bin/kaleidor"
    expected="kaleidor: needs glibc 9.99 or later, but this system has $(getconf GNU_LIBC_VERSION)"
    expected+=" (README.txt names the systems it runs on)"
    if [ "$status" -ne 1 ] || [ -s run.out ] || [ "$(cat run.err)" != "$expected" ]; then
        cat run.out run.err >&2
        echo "it ended with $status" >&2; exit 1
    fi
    echo "  $(cat run.err)" >&2'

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
# started from the folder's program, the assets found beside it from another directory. Once,
# with this machine's release: the other releases' roots would run it here the same.
if [ "$release" = "$(. /etc/os-release && echo "${VERSION_CODENAME:-}")" ]; then
    echo "--capture from the folder with this machine's ffmpeg" >&2
    (
        cd "$work"
        "$newRoot$folder/kaleidor" --capture "$work/half.mp4" --from 80 --to 80.5 --jobs 2 --quiet
    ) || { echo "test-linux-bundle: the folder's --capture failed" >&2; exit 1; }
    frames="$(ffprobe -v error -count_frames -select_streams v:0 \
        -show_entries stream=nb_read_frames -of csv=p=0 "$work/half.mp4")"
    if [ "$frames" != 30 ]; then
        echo "test-linux-bundle: the folder's capture of half a second holds $frames frames, not 30" >&2
        exit 1
    fi
    echo "  30 frames" >&2
fi

echo "test-linux-bundle: $(basename "$tarball") passed on a plain Debian $number desktop root in $((SECONDS - started)) s"
