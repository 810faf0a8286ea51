#!/usr/bin/env bash
# Configures and builds one CMake preset ("default" unless named): all of it, or only the
# targets named after the preset.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
cmake --preset "$preset" >/dev/null
if [ $# -gt 1 ]; then
    cmake --build --preset "$preset" --target "${@:2}"
else
    cmake --build --preset "$preset"
fi
