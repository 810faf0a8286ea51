#!/usr/bin/env bash
# Installs the Debian packages the build, the demo and the tests need, only those missing.
set -euo pipefail

packages=(
    # build
    cmake ninja-build g++ libsfml-dev libglm-dev libgl-dev libx11-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libopenal-dev libxtst-dev libcli11-dev libegl-dev
    # capture: the video encoder, and GNU parallel for pieces on other machines
    ffmpeg parallel
    # running without a GPU or a display: Mesa's software GL through EGL for captures, inside a
    # virtual X server for the window
    libegl1 libegl-mesa0 libgl1-mesa-dri xvfb xauth x11-utils xdotool
    # tests and tools: screenshots, sound measurement, call traces, asset making
    imagemagick sox libsox-fmt-all vorbis-tools fonts-dejavu-core apitrace time
    x11-apps
    # the installation's tests: the man page rendered, the desktop entry validated, the Debian
    # package made (dpkg-shlibdeps, file) and checked
    groff-base desktop-file-utils dpkg-dev file lintian
    # the browser build and its tests: the compiler, the PNG decoder, and the browser
    emscripten libstb-dev chromium
)
# Node runs Emscripten's tools and the browser tests; a machine that has none gets Debian's.
command -v node >/dev/null || packages+=(nodejs)

# The browser tests' own packages (puppeteer-core), as locked.
install_test_packages() {
    local tests
    tests="$(cd "$(dirname "$0")/.." && pwd)/tests/web"
    [ -d "$tests/node_modules/puppeteer-core" ] && return
    # Debian's nodejs comes without npm, and Debian's npm clashes with other node builds.
    if ! command -v npm >/dev/null; then
        echo "No npm here: the browser tests will lack puppeteer-core (install npm with node)" >&2
        return
    fi
    echo "Installing the browser tests' packages"
    (cd "$tests" && npm ci --no-audit --no-fund --loglevel=error)
}

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    install_test_packages
    exit 0
fi

echo "Installing ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
install_test_packages
