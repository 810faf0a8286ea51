#!/usr/bin/env bash
# Installs the Debian packages the build, the demo and every test use, only those missing, and
# the browser tests' own npm packages. Each group says what its packages are for; a new tool a
# test or a script starts gets its package added to the group it serves.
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
    # tests and tools: screenshots, sound measurement, call traces, asset making, the process
    # table (ps)
    imagemagick sox libsox-fmt-all vorbis-tools fonts-dejavu-core apitrace time
    x11-apps procps
    # the capture on other machines, tested on ssh hosts of this machine (sshd and its keys,
    # ssh, rsync for the pieces) and on a Slurm cluster of one node (slurmctld, slurmd, sbatch,
    # and munge, which signs its messages)
    openssh-server openssh-client rsync slurm-wlm munge
    # the installation's tests: the man page rendered, the desktop entry validated, the Debian
    # package made (dpkg-shlibdeps, file) and checked
    groff-base desktop-file-utils dpkg-dev file lintian
    # the browser build and its tests: the compiler, the PNG decoder, the page's server
    # (python3), the browser, and the certificate authorities npm reaches its registry with
    emscripten libstb-dev python3 chromium ca-certificates
    # the Windows build and its tests: the cross compiler, Debian's source packages unpacked
    # (dpkg-source, above), the zip, and the exe run under Wine with PulseAudio as its sound card
    g++-mingw-w64-x86-64-posix zip unzip wine wine64 pulseaudio pulseaudio-utils
)

# Node runs Emscripten's tools and the browser tests, npm fetches the browser tests' packages.
# A machine without node gets Debian's nodejs and npm; Debian's nodejs comes without npm, so it
# gets Debian's npm, which matches it. Another node (one that brings its own npm) is kept.
if ! command -v node >/dev/null; then
    packages+=(nodejs npm)
elif ! command -v npm >/dev/null; then
    nodeProgram="$(readlink -f "$(command -v node)")"
    if dpkg -S "$nodeProgram" 2>/dev/null | grep -q '^nodejs:'; then
        packages+=(npm)
    else
        echo "install-deps: $nodeProgram is not Debian's nodejs and has no npm beside it;" \
            "install the npm that belongs to it" >&2
        exit 1
    fi
fi

# The browser tests' own packages (puppeteer-core), as locked.
install_test_packages() {
    local tests
    tests="$(cd "$(dirname "$0")/.." && pwd)/tests/web"
    [ -d "$tests/node_modules/puppeteer-core" ] && return
    echo "Installing the browser tests' packages (npm ci in tests/web)"
    if ! (cd "$tests" && npm ci --no-audit --no-fund --loglevel=error); then
        echo "install-deps: npm ci in tests/web failed: the browser tests need puppeteer-core" >&2
        exit 1
    fi
}

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
fi
install_test_packages
