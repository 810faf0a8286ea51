#!/usr/bin/env bash
# Runs the README's two commands as a new user of a fresh Debian 12 machine would: on a minimal
# Debian 12 root (debootstrap --variant=minbase bookworm), in a clean clone of one commit under
# /root, first ./scripts/run-tests.sh (both passes), then ./scripts/run-demo.sh for a while,
# which must print its FPS: lines.
# Usage: scripts/test-fresh-machine.sh [COMMIT [CTEST-ARGUMENT...]]
#   COMMIT is HEAD when none is given; what is not committed is not tested. The other arguments
#   go to run-tests.sh, and so to ctest (-R Capture, say). It needs root for the chroot and its
#   mounts: it runs itself again with sudo.
# Of the host, the root gets only what any machine on its network has: the resolver, the
# certificate authorities (the CA bundle, and the file NODE_EXTRA_CA_CERTS names), npm's registry
# settings and the proxy variables. Kept between runs, outside the repository, in
# /var/cache/kaleidor (KALEIDOR_FRESH_CACHE): the bootstrapped minbase root as an archive, the
# .deb files apt downloaded, the compiler cache (ccache) and the Windows build's libraries
# (scripts/build-windows.sh); and in /var/cache/kaleidor-roots (KALEIDOR_ROOTS_CACHE), the Debian
# roots the tests bootstrap, one folder or archive each, and the Linux folder's compiler cache.
# The root sees these caches at the same paths as the host, so that a machine's second run reuses
# them; a first run fills them.
# Each run unpacks a new root and removes it, with every mount and process of it, however the
# run ends. It ends with one line per step and its time, and each pass's five slowest tests.
# The scripts run inside the root are single-quoted on purpose: they expand there, not here.
# shellcheck disable=SC2016
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/lib/fresh-debian-root.sh
source "$repo/scripts/lib/fresh-debian-root.sh"
cache="${KALEIDOR_FRESH_CACHE:-/var/cache/kaleidor}"
compilerCache="$cache/ccache"
windowsCache="$cache/windows"
testRoots="${KALEIDOR_ROOTS_CACHE:-/var/cache/kaleidor-roots}"
demoSeconds="${KALEIDOR_FRESH_DEMO_SECONDS:-20}"

if [[ "${1:-}" == -* ]]; then
    echo "Usage: scripts/test-fresh-machine.sh [COMMIT [CTEST-ARGUMENT...]]" >&2
    exit 2
fi
if ! commit="$(git -C "$repo" rev-parse --verify --quiet "${1:-HEAD}^{commit}")"; then
    echo "test-fresh-machine: no commit ${1:-HEAD} in $repo" >&2
    exit 2
fi
[ $# -eq 0 ] || shift

# The variables of the network's own settings that the root's commands get as the host has them.
networkVariables=()
for name in NODE_EXTRA_CA_CERTS http_proxy https_proxy no_proxy HTTP_PROXY HTTPS_PROXY NO_PROXY; do
    [ -n "${!name:-}" ] && networkVariables+=("$name=${!name}")
done

if [ "$(id -u)" -ne 0 ]; then
    exec sudo -- env KALEIDOR_DEBIAN_MIRROR="$debianMirror" \
        KALEIDOR_DEBIAN_SECURITY_MIRROR="$debianSecurityMirror" KALEIDOR_FRESH_CACHE="$cache" \
        KALEIDOR_ROOTS_CACHE="$testRoots" KALEIDOR_FRESH_DEMO_SECONDS="$demoSeconds" \
        "${networkVariables[@]}" "$0" "$commit" "$@"
fi

started=$SECONDS
step=""
stepStarted=$SECONDS
stepTimes=()
# beginStep NAME [SHORT]: says which step runs now, and how long the run has taken so far; the
# step before it ends here, and its time goes in the table the run ends with, under SHORT.
beginStep() {
    endStep
    step="$1"
    stepName="${2:-$1}"
    stepStarted=$SECONDS
    local elapsed=$((SECONDS - started))
    printf '==> [%d:%02d] %s\n' $((elapsed / 60)) $((elapsed % 60)) "$step" >&2
}
endStep() {
    [ -n "$step" ] || return 0
    stepTimes+=("$(printf '%6d s  %s' $((SECONDS - stepStarted)) "$stepName")")
}

beginStep "checking this machine's tools (debootstrap, unshare, git)" "this machine's tools"
installMissing debootstrap=debootstrap unshare=util-linux git=git

# Everything of one run lives under $work. The root runs in mount and PID namespaces of its own,
# so its mounts and processes end with them, whatever ends the run.
mkdir -p "$cache/apt-archives" "$compilerCache" "$windowsCache" "$testRoots"
work="$(mktemp -d "$cache/run.XXXXXX")"
newRoot="$work/root"
cleanup() {
    local status=$?
    endIsolated
    keepDownloadedPackages
    endStep
    printTimes
    # --one-file-system: never follow a mount that might still lead back into the host. The
    # caches are mounted in the root only inside its namespaces, which have ended.
    rm -rf --one-file-system "$work"
    [ "$status" -ne 0 ] && [ -n "$step" ] || return 0
    local how="failed at"
    [ "$status" -ne 130 ] && [ "$status" -ne 143 ] || how="interrupted during"
    echo "test-fresh-machine: $how: $step (after $((SECONDS - started)) s)" >&2
}

# The lines run-tests.sh and run-sanitized-tests.sh end their steps with, as rows of the table.
testsLog() { echo "$newRoot/var/log/run-tests.log"; }
testSteps() {
    [ -f "$(testsLog)" ] || return 0
    sed -nE 's/^run-tests: step "(.*)" took ([0-9]+) s(.*)$/\2 \1\3/p' "$(testsLog)" |
        while read -r seconds name; do printf '%6d s    %s\n' "$seconds" "$name"; done
}

# The five slowest tests of each pass, from ctest's lines ("12/531 Test #7: Name ... Passed
# 3.21 sec"); a pass's tests come before the line its step ends with.
slowestTests() {
    [ -f "$(testsLog)" ] || return 0
    awk '
        /^run-tests: step ".*pass.*" took/ {
            name = $0
            sub(/^run-tests: step "/, "", name)
            sub(/" took.*/, "", name)
            print "the five slowest tests of " name ":"
            command = "sort -rn | head -n 5"
            for (i = 1; i <= count; i++) printf "%9.1f s  %s\n", seconds[i], test[i] | command
            close(command)
            count = 0
            next
        }
        /Test +#[0-9]+: / && match($0, /[0-9.]+ sec$/) {
            split(substr($0, RSTART), time, " ")
            # The name ends where ctest pads it with dots; a parameter is shown once, in it.
            name = $0
            sub(/.*Test +#[0-9]+: /, "", name)
            sub(/ \.+ .*$/, "", name)
            sub(/ +# GetParam\(\) = .*$/, "", name)
            count++
            seconds[count] = time[1]
            test[count] = name
        }' "$(testsLog)"
}

printTimes() {
    [ ${#stepTimes[@]} -gt 0 ] || return 0
    {
        echo "test-fresh-machine: the steps and their times ($(nproc) cores):"
        local row
        for row in "${stepTimes[@]}"; do
            echo "$row"
            [[ "$row" != *"./scripts/run-tests.sh"* ]] || testSteps
        done
        [ -z "${compilerCacheUse:-}" ] || echo "          $compilerCacheUse"
        printf '%6d s  the whole run\n' $((SECONDS - started))
        slowestTests
    } >&2
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# linkPackages FROM TO: the .deb files of one apt archive folder in another, as hard links (the
# run's folder is in the cache, on the same file system), leaving those already there.
linkPackages() {
    find "$1" -maxdepth 1 -name '*.deb' -exec cp --no-clobber --link -t "$2" {} +
}

# The .deb files apt fetched go back to the cache, for the next run.
keepDownloadedPackages() {
    local archives="$newRoot/var/cache/apt/archives"
    if [ -d "$archives" ]; then
        linkPackages "$archives" "$cache/apt-archives" || true
    fi
}

# inRoot SCRIPT: runs a shell script as root in the fresh root, as a login there would: the root
# a mount point of its own, the system's file systems mounted, a clean environment.
inRoot() {
    isolated env compilerCache="$compilerCache" windowsCache="$windowsCache" testRoots="$testRoots" \
        /bin/bash -c '
        set -e
        root=$1 script=$2
        shift 2
        # Bound onto itself, the root is a mount point, so that the unshare of the tests can
        # make it private as it can on a machine.
        mount --bind "$root" "$root"
        mount -t proc proc "$root/proc"
        # The system as the host has it, cgroups included, which slurmd needs mounted.
        mount --rbind /sys "$root/sys"
        mount --rbind /dev "$root/dev"
        mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
        mount -t tmpfs tmpfs "$root/dev/shm"
        mount -t tmpfs -o mode=0755 tmpfs "$root/run"
        mkdir -m 1777 "$root/run/lock"
        # The caches kept between runs, at the paths they have here.
        for kept in "$compilerCache" "$windowsCache" "$testRoots"; do
            mkdir -p "$root$kept"
            mount --bind "$kept" "$root$kept"
        done
        exec chroot "$root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash \
            LANG=C.UTF-8 TERM=dumb PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            CCACHE_DIR="$compilerCache" KALEIDOR_ROOTS_CACHE="$testRoots" \
            KALEIDOR_WINDOWS_CACHE="$windowsCache" "$@" \
            /bin/bash -euo pipefail -c "$script"
    ' inRoot "$newRoot" "$1" "${networkVariables[@]}"
}

beginStep "unpacking a fresh root in $newRoot (bootstrapped once from $debianMirror, then kept)" \
    "the root (unpacked; bootstrapped on a first run)"
unpackFreshRoot "$cache/bookworm-minbase.tar" "$newRoot"
# A chroot has no init: packages must not start their services in it (sshd, munge, Slurm).
printf '#!/bin/sh\nexit 101\n' >"$newRoot/usr/sbin/policy-rc.d"
chmod +x "$newRoot/usr/sbin/policy-rc.d"
linkPackages "$cache/apt-archives" "$newRoot/var/cache/apt/archives"

beginStep "giving the root this network's settings: resolver, certificate authorities, npm registry" \
    "the root's network settings"
cp /etc/resolv.conf "$newRoot/etc/resolv.conf"
# The host's authorities as a local one of the root's, so that Debian's ca-certificates keeps
# them in the bundle it writes when it is installed; the bundle itself until then.
hostBundle=/etc/ssl/certs/ca-certificates.crt
if [ -f "$hostBundle" ]; then
    mkdir -p "$newRoot/usr/local/share/ca-certificates" "$newRoot/etc/ssl/certs"
    cp "$hostBundle" "$newRoot/usr/local/share/ca-certificates/host-authorities.crt"
    cp "$hostBundle" "$newRoot$hostBundle"
fi
copyIntoRoot() {
    [ -f "$1" ] && [ ! -e "$newRoot$1" ] || return 0
    mkdir -p "$newRoot$(dirname "$1")"
    cp "$1" "$newRoot$1"
}
[ -z "${NODE_EXTRA_CA_CERTS:-}" ] || copyIntoRoot "$NODE_EXTRA_CA_CERTS"
if command -v npm >/dev/null; then
    for key in registry cafile strict-ssl proxy https-proxy noproxy; do
        value="$(cd / && npm config get "$key" 2>/dev/null)" || continue
        case "$value" in "" | null | undefined) continue ;; esac
        [ "$key" = cafile ] && copyIntoRoot "$value"
        echo "$key=$value" >>"$newRoot/root/.npmrc"
    done
fi

beginStep "cloning commit $(git -C "$repo" log -1 --format='%h %s' "$commit" | cut -c1-80) into /root/kaleidor" \
    "the clone of the commit"
git -c safe.directory="*" clone --quiet --no-checkout "$repo" "$newRoot/root/kaleidor"
git -C "$newRoot/root/kaleidor" checkout --quiet --detach "$commit"

beginStep "installing the packages (scripts/install-deps.sh, as run-tests.sh and run-demo.sh do first)" \
    "the packages (scripts/install-deps.sh)"
inRoot 'cd /root/kaleidor && ./scripts/install-deps.sh'

beginStep "./scripts/run-tests.sh (both passes)" "./scripts/run-tests.sh, its steps:"
# The compiler cache's count of hits is this run's own.
inRoot "! command -v ccache >/dev/null || ccache --zero-stats >/dev/null
    cd /root/kaleidor && ./scripts/run-tests.sh ${*@Q} 2>&1 | tee /var/log/run-tests.log"
counts="$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' \
    "$newRoot/var/log/run-tests.log" \
    | sed -E 's/.* out of ([0-9]+)$/\1/' | paste -sd/ -)"
compilerCacheUse="$(inRoot '! command -v ccache >/dev/null || ccache --print-stats' | awk -F '\t' '
    $1 ~ /^(direct|preprocessed)_cache_hit$/ { hits += $2 }
    $1 == "cache_miss" { misses = $2 }
    END { if (hits + misses) printf "the compiler cache: %d of %d compilations found\n", hits, hits + misses }')"

beginStep "./scripts/run-demo.sh for $demoSeconds s, which must print FPS: lines" \
    "the demo (run-demo.sh for $demoSeconds s)"
demoLog="$work/run-demo.log"
demoStatus=0
# Line-buffered, as on a terminal: into a file, the FPS: lines would wait in the program's
# buffer, and go with it when the time is up.
inRoot "cd /root/kaleidor && timeout -s INT -k 10 $demoSeconds stdbuf -oL ./scripts/run-demo.sh" \
    >"$demoLog" 2>&1 || demoStatus=$?
fpsLines="$(grep -c '^FPS: [0-9]' "$demoLog" || true)"
# 124: still running when the time was up, as a demo longer than that must be.
if [ "$demoStatus" -ne 124 ] || [ "$fpsLines" -lt 2 ]; then
    tail -n 30 "$demoLog" >&2
    echo "test-fresh-machine: the demo ended with $demoStatus and printed $fpsLines FPS: lines" >&2
    exit 1
fi
grep '^FPS: ' "$demoLog" | tail -n 3 >&2

endStep
step=""
elapsed=$((SECONDS - started))
printf 'test-fresh-machine: %s passed on a fresh Debian 12 root in %d min %02d s: %s tests (as built/sanitized), and the demo printed %d FPS: lines in %d s\n' \
    "$(git -C "$repo" rev-parse --short "$commit")" $((elapsed / 60)) $((elapsed % 60)) \
    "$counts" "$fpsLines" "$demoSeconds"
