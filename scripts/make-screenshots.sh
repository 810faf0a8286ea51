#!/usr/bin/env bash
# Runs the real demo on a virtual X server of its own and takes one screenshot of the whole screen
# inside each of the six scenes, into docs/screenshots/. Takes as long as the soundtrack (~90 s).
# Usage: scripts/make-screenshots.sh   (from any directory; overwrites the six files)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

if [[ "${1:-}" != --on-private-display ]]; then
    "$root/scripts/install-deps.sh"
    cmake --preset default >/dev/null
    cmake --build --preset default --target kaleidor
    exec "$root/scripts/with-xvfb.sh" "$0" --on-private-display
fi

# ImageMagick by absolute path: a different "convert" may come first on PATH.
convert=/usr/bin/convert
for tool in xwd "$convert" stdbuf; do
    type -P "$tool" >/dev/null || { echo "make-screenshots: $tool is missing" >&2; exit 1; }
done

outDir="$root/docs/screenshots"
mkdir -p "$outDir"
work="$(mktemp -d)"
demoPid=""
cleanup() {
    if [[ -n "$demoPid" ]] && kill -0 "$demoPid" 2>/dev/null; then
        kill "$demoPid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
cp "$root"/assets/* "$work/"

# Seconds of the demo's own clock for each shot: well inside each scene's interval, so a late
# frame on a slow software renderer still falls in the right scene.
shots=(
    "10 scene1-ball-cloud"
    "30 scene2-gaussian-swing"
    "44 scene3-gaussian-drift"
    "54 scene4-gaussian-flight"
    "67 scene5-cube-orbit"
    "81 scene6-credits"
)

# Line-buffered, so the first frame-rate line shows up as soon as it is written.
(cd "$work" && ALSOFT_DRIVERS=null exec stdbuf -oL "$root/build/default/kaleidor" \
    >"$work/stdout" 2>"$work/stderr") &
demoPid=$!

# The first "FPS:" line is written at the end of the frame on which the demo's clock passes one
# second: from then on the script's clock follows the demo's to within a frame.
for ((tenths = 0; tenths < 1200; ++tenths)); do
    grep -q '^FPS: ' "$work/stdout" && break
    if ! kill -0 "$demoPid" 2>/dev/null; then
        cat "$work/stderr" >&2
        echo "make-screenshots: the demo ended before its first frame-rate line" >&2
        exit 1
    fi
    sleep 0.1
done
if ! grep -q '^FPS: ' "$work/stdout"; then
    echo "make-screenshots: no frame-rate line after 120 s" >&2
    exit 1
fi
oneSecondAtUs=${EPOCHREALTIME/./}

for shot in "${shots[@]}"; do
    read -r demoSeconds name <<<"$shot"
    shotUs=$((oneSecondAtUs + (demoSeconds - 1) * 1000000))
    waitUs=$((shotUs - ${EPOCHREALTIME/./}))
    if ((waitUs > 0)); then
        sleep "$(printf '%d.%06d' $((waitUs / 1000000)) $((waitUs % 1000000)))"
    fi
    if ! kill -0 "$demoPid" 2>/dev/null; then
        echo "make-screenshots: the demo ended before $name" >&2
        exit 1
    fi
    xwd -root -silent | "$convert" xwd:- "png:$outDir/$name.png"
    echo "$outDir/$name.png at demo second $demoSeconds"
done

# The demo ends by itself with its soundtrack.
status=0
wait "$demoPid" || status=$?
demoPid=""
if ((status != 0)); then
    cat "$work/stderr" >&2
    echo "make-screenshots: the demo exited with status $status" >&2
    exit 1
fi
echo "make-screenshots: the demo ran to its end and exited 0"
