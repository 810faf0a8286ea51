#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo from assets/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" --demo
"$root/scripts/build.sh" default kaleidor
cd "$root/assets"
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    exec "$root/build/default/kaleidor"
fi
echo "No display found: running under a virtual X server (Xvfb) with OpenAL's null audio output."
ALSOFT_DRIVERS=null exec "$root/scripts/with-xvfb.sh" "$root/build/default/kaleidor"
