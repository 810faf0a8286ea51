#!/usr/bin/env bash
# Installs the Debian packages the build, the demo and the tests need, only those missing.
set -euo pipefail

packages=(
    # build
    cmake ninja-build g++ libsfml-dev libglm-dev libgl-dev libx11-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libopenal-dev libxtst-dev libcli11-dev
    # capture: the video encoder, and GNU parallel for pieces on other machines
    ffmpeg parallel
    # running without a GPU or a display: Mesa's software GL inside a virtual X server
    xvfb xauth libgl1-mesa-dri x11-utils xdotool
    # tests and tools: screenshots, sound measurement, call traces, asset making
    imagemagick sox libsox-fmt-all vorbis-tools fonts-dejavu-core apitrace time
    x11-apps
    # the installation's tests: the man page rendered, the desktop entry validated
    groff-base desktop-file-utils
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
