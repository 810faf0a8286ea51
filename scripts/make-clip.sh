#!/usr/bin/env bash
# Makes docs/cube-orbit.webp, the README's moving picture: three seconds of the cube orbit,
# captured by the demo itself frame by frame, then made an animated WebP small enough to show
# on a project page.
# Usage: scripts/make-clip.sh   (from any directory; overwrites the file)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$root/scripts/capture.sh" "$work/clip.mkv" --lossless --from 64 --to 67 --size 640x360 --quiet
# 24 frames a second of the 60 keep the orbit smooth at a quarter of the size.
ffmpeg -v error -nostdin -i "$work/clip.mkv" -vf "fps=24,scale=480:270:flags=lanczos" \
    -c:v libwebp_anim -lossless 0 -quality 70 -compression_level 6 -loop 0 \
    -y "$work/cube-orbit.webp"
mv "$work/cube-orbit.webp" "$root/docs/cube-orbit.webp"
echo "make-clip: wrote $root/docs/cube-orbit.webp ($(stat -c %s "$root/docs/cube-orbit.webp") bytes)"
