#!/usr/bin/env bash
# Builds Kaleidor for the browser with Emscripten: a static site in build/web (index.html, the
# page's script and style, kaleidor.js, kaleidor.wasm, kaleidor.data and the soundtrack).
set -euo pipefail
cd "$(dirname "$0")/.."
# Debian's Emscripten finds its JavaScript tools (acorn, for one) among Debian's node modules.
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
# emcmake names the command it runs; only a failure's words are worth showing.
if ! configured="$(emcmake cmake -S . -B build/web-build -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DKALEIDOR_WEB_SITE="$PWD/build/web" 2>&1)"; then
    echo "$configured" >&2
    exit 1
fi
cmake --build build/web-build
echo "Built the site in $PWD/build/web"
