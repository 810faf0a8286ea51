#!/usr/bin/env bash
# Makes the whole release in build/release/kaleidor-VERSION/, from the scripts that make each part:
#   kaleidor-VERSION-windows-x64.zip   scripts/make-windows-zip.sh
#   kaleidor-VERSION-linux-x64.tar.gz  scripts/make-linux-bundle.sh
#   kaleidor-VERSION-web.zip           scripts/make-web-zip.sh
#   kaleidor-VERSION-1080p60.mp4       scripts/capture.sh: the whole demo, H.264 High at the level
#                                      the size and rate need (4.2), AAC-LC stereo
#   SHA256SUMS                         over them
# It prints one line per file, with its size. The folder is put together beside its place and
# moved there whole, so a failed step leaves the last whole release as it was; the run then ends
# with one line naming the step, and that step's output is in build/release/STEP.log.
#
#   scripts/make-release.sh [--size WxH] [--fps N] [--from S] [--to S] [--no-video] [--verbose]
#
# --size and --fps: the video's (default 1920x1080 and 60; the name says them, as 720p30);
# --from and --to: a stretch of the demo for the video instead of the whole; --no-video: leave it
# out; --verbose: every step's own output as it goes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/lib/project-version.sh
source "$root/scripts/lib/project-version.sh"

usage() {
    echo "usage: scripts/make-release.sh [--size WxH] [--fps N] [--from S] [--to S] [--no-video] [--verbose]" >&2
    exit 2
}

size=1920x1080
fps=60
stretch=()
video=yes
verbose=no
while [ $# -gt 0 ]; do
    case "$1" in
    --size | --fps | --from | --to)
        [ $# -ge 2 ] || usage
        case "$1" in
        --size) size="$2" ;;
        --fps) fps="$2" ;;
        *) stretch+=("$1" "$2") ;;
        esac
        shift 2
        ;;
    --no-video) video=no; shift ;;
    --verbose) verbose=yes; shift ;;
    *) usage ;;
    esac
done
# The program checks the values when it captures; the name needs the height and the rate.
[[ "$size" =~ ^[0-9]+x([0-9]+)$ ]] || { echo "make-release: --size takes WxH, got \"$size\"" >&2; exit 2; }
height="${BASH_REMATCH[1]}"
[[ "$fps" =~ ^[0-9]+$ ]] || { echo "make-release: --fps takes a number, got \"$fps\"" >&2; exit 2; }

version="$(projectVersion "$root")"
name="kaleidor-$version"
out="$root/build/release"
mkdir -p "$out"
stage="$(mktemp -d "$out/.stage-XXXXXX")"
trap 'rm -rf "$stage"' EXIT
folder="$stage/$name"
mkdir "$folder"

# step LABEL LOG COMMAND...: runs one part's script, its output in LOG (and on the terminal with
# --verbose); a failure ends the run with one line naming the part.
step() {
    local label="$1" log="$out/$2.log"
    shift 2
    local status=0
    if [ "$verbose" = yes ]; then
        echo "make-release: $label" >&2
        "$@" 2>&1 | tee "$log" >&2 || status=$?
    else
        [ -t 2 ] && printf 'make-release: %s...\r' "$label" >&2
        "$@" >"$log" 2>&1 || status=$?
        [ -t 2 ] && printf '\033[K' >&2
    fi
    if [ "$status" -ne 0 ]; then
        echo "make-release: $label failed (exit status $status); its output is in $log" >&2
        exit 1
    fi
}

# take FILE: copies a part the scripts left in their own folder into the release.
take() {
    [ -f "$1" ] || { echo "make-release: $1 is missing after its step" >&2; exit 1; }
    cp "$1" "$folder/"
}

step "the Windows zip" windows-zip "$root/scripts/make-windows-zip.sh"
take "$root/build/windows/$name-windows-x64.zip"
step "the Linux tarball" linux-tarball "$root/scripts/make-linux-bundle.sh"
take "$root/build/linux/$name-linux-x64.tar.gz"
step "the web zip" web-zip "$root/scripts/make-web-zip.sh"
take "$root/build/webzip/$name-web.zip"
if [ "$video" = yes ]; then
    movie="$name-${height}p$fps.mp4"
    quiet=(--quiet)
    [ "$verbose" = no ] || quiet=()
    step "the video" video "$root/scripts/capture.sh" "$folder/$movie" --size "$size" \
        --fps "$fps" "${stretch[@]}" "${quiet[@]}"
fi
(cd "$folder" && sha256sum -- *) >"$stage/SHA256SUMS"
mv "$stage/SHA256SUMS" "$folder/"

rm -rf "${out:?}/$name"
mv "$folder" "$out/$name"
for file in "$out/$name"/*; do
    bytes="$(stat -c %s "$file")"
    if [ "$bytes" -ge 1000000 ]; then
        human="$(awk -v b="$bytes" 'BEGIN { printf "%.1f MB", b / 1e6 }')"
    else
        human="$(awk -v b="$bytes" 'BEGIN { printf "%.1f KB", b / 1e3 }')"
    fi
    printf '%s  %s\n' "${file#"$root"/}" "$human"
done
