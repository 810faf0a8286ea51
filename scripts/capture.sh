#!/usr/bin/env bash
# Installs what is missing, builds, and captures the demo into a video:
#   scripts/capture.sh FILE [kaleidor capture options]
# for example `scripts/capture.sh demo.mp4` or `scripts/capture.sh cube.webm --from 60 --to 75`.
# FILE and the options are read relative to the directory it is run from; the assets come from
# assets/. It needs no display: the capture renders through EGL, on the GPU or on llvmpipe.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -lt 1 ] || [[ "$1" == -* ]]; then
    echo "usage: scripts/capture.sh FILE [options]   (see: kaleidor --help)" >&2
    exit 2
fi
"$root/scripts/install-deps.sh" --demo
"$root/scripts/build.sh" default kaleidor >/dev/null
exec "$root/build/default/kaleidor" --capture "$@" --assets "$root/assets"
