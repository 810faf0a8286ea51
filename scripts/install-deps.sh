#!/usr/bin/env bash
# Installs the Debian packages Kaleidor uses, only those missing, in two groups:
#   scripts/install-deps.sh --demo   what the build, the demo and its capture use (run-demo.sh,
#                                    capture.sh)
#   scripts/install-deps.sh          that and what every test uses, with the browser tests' own
#                                    npm packages (run-tests.sh)
# Each list says what its packages are for; a new tool a test or a script starts gets its
# package added to the list it serves.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

case "${1:-}" in
    "") group=tests ;;
    --demo) group=demo ;;
    *) echo "usage: scripts/install-deps.sh [--demo]" >&2; exit 2 ;;
esac

demoPackages=(
    # the build: the compiler, and the libraries the default build configures and links
    cmake ninja-build g++ libsfml-dev libglm-dev libgl-dev libx11-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libopenal-dev libxtst-dev libcli11-dev libegl-dev
    # the capture's video encoder
    ffmpeg
    # running without a GPU or a display: Mesa's software GL through EGL for captures, inside a
    # virtual X server for the window (xdpyinfo tells whether there is a display)
    libegl1 libegl-mesa0 libgl1-mesa-dri xvfb xauth x11-utils
)

testPackages=(
    # the compiler cache every build of the test command goes through (scripts/lib/test-steps.sh)
    ccache
    # tests and tools: window input, screenshots, sound measurement, call traces, asset making,
    # the process table (ps)
    xdotool imagemagick sox libsox-fmt-all vorbis-tools fonts-dejavu-core apitrace time
    x11-apps procps
    # the capture on other machines (GNU parallel), tested on ssh hosts of this machine (sshd
    # and its keys, ssh, rsync for the pieces) and on a Slurm cluster of one node (slurmctld,
    # slurmd, sbatch, and munge, which signs its messages), with a host whose packets are lost
    # (nftables, in a network namespace of the test's own)
    parallel openssh-server openssh-client rsync slurm-wlm munge nftables
    # the installation's tests: the man page rendered, the desktop entry validated, the Debian
    # package made (dpkg-shlibdeps, file) and checked; the Linux folder tried on a fresh
    # desktop root (debootstrap)
    groff-base desktop-file-utils dpkg-dev file lintian debootstrap
    # the demo command tried in a clean clone of the commit (git)
    git
    # the benchmark's rate-quality plot of the codecs, drawn as an SVG (gnuplot)
    gnuplot-nox
    # the browser build and its tests: the compiler, the PNG decoder, the page's server
    # (python3), the browsers (Firefox plays into a PulseAudio of its own, below), and the
    # certificate authorities npm reaches its registry with
    emscripten libstb-dev python3 chromium firefox-esr ca-certificates
    # the Windows build and its tests: the cross compiler, Debian's source packages unpacked
    # (dpkg-source, above), the zip, and the exe run under Wine with PulseAudio (and pactl, which
    # tells when it answers) as its sound card
    g++-mingw-w64-x86-64-posix zip unzip wine wine64 pulseaudio pulseaudio-utils
)

packages=("${demoPackages[@]}")
if [ "$group" = tests ]; then
    packages+=("${testPackages[@]}")
    # Node runs Emscripten's tools and the browser tests, npm fetches the browser tests'
    # packages. A machine without node gets Debian's nodejs and npm; Debian's nodejs comes
    # without npm, so it gets Debian's npm, which matches it. Another node (one that brings its
    # own npm) is kept.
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
fi

# The browser tests' own packages (puppeteer-core), as locked. npm's messages are kept for the
# one line a failure ends with.
install_test_packages() {
    local tests="$root/tests/web" log
    [ -d "$tests/node_modules/puppeteer-core" ] && return
    echo "Installing the browser tests' packages (npm ci in tests/web)"
    log="$(mktemp)"
    if ! (cd "$tests" && npm ci --no-audit --no-fund --loglevel=error) >"$log" 2>&1; then
        echo "install-deps: npm ci in tests/web failed ($(grep -m 1 -iE 'err|fail' "$log" \
            || tail -n 1 "$log")): the browser tests need puppeteer-core" >&2
        rm -f "$log"
        exit 1
    fi
    rm -f "$log"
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
[ "$group" = demo ] || install_test_packages
