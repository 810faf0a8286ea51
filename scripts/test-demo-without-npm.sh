#!/usr/bin/env bash
# Proves that the demo command needs nothing from npm: in a clean clone of one commit, with npm's
# registry pointed at a closed port of this machine, ./scripts/run-demo.sh builds and runs the
# demo, printing its FPS: lines (on its own Xvfb, stopped once it has printed them), and
# ./scripts/run-tests.sh stops at its npm step, before building anything, with one line naming
# npm.
# Usage: scripts/test-demo-without-npm.sh [COMMIT]
#   COMMIT is HEAD when none is given; what is not committed is not tested. The packages must be
#   installed (run-tests.sh's group): only npm is kept from its registry. Each run happens in
#   mount and PID namespaces of its own, so whatever it started ends with it; that needs root,
#   and the script runs itself again with sudo.
# The scripts run in namespaces are single-quoted on purpose: they expand there, not here.
# shellcheck disable=SC2016
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/lib/fresh-debian-root.sh
source "$repo/scripts/lib/fresh-debian-root.sh"
demoSeconds=1800

case "${1:-}" in -*) echo "Usage: scripts/test-demo-without-npm.sh [COMMIT]" >&2; exit 2 ;; esac
if ! commit="$(git -C "$repo" rev-parse --verify --quiet "${1:-HEAD}^{commit}")"; then
    echo "test-demo-without-npm: no commit ${1:-HEAD} in $repo" >&2
    exit 2
fi
againAsRoot --skip-line "test-demo-without-npm: skipped: its namespaces need root" "$commit"

work="$(mktemp -d "${TMPDIR:-/tmp}/kaleidor-without-npm.XXXXXX")"
trap 'endIsolated; rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
git -c safe.directory="*" clone --quiet --no-checkout "$repo" "$work/kaleidor"
git -C "$work/kaleidor" checkout --quiet --detach "$commit"

# A port nothing listens on: one the kernel hands out, closed again at once. No display, so that
# run-demo.sh starts its own Xvfb; no retries, so that npm gives up at its first refusal.
closedPort="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
export npm_config_registry="http://127.0.0.1:$closedPort/" npm_config_fetch_retries=0 \
    npm_config_noproxy=127.0.0.1
unset DISPLAY

# The demo: built and run until it has printed two FPS: lines; the namespace's end stops it,
# its Xvfb and everything else it started. Line-buffered, as on a terminal.
echo "./scripts/run-demo.sh in a clean clone, npm's registry at 127.0.0.1:$closedPort (closed)" >&2
demoLog="$work/run-demo.log"
demoStatus=0
isolated /bin/bash -c '
    cd "$1"
    # The log exists before the demo starts, so that the first count reads an empty file.
    : >"$2"
    stdbuf -oL ./scripts/run-demo.sh >>"$2" 2>&1 &
    demo=$!
    for ((tick = 0; tick < $3 * 10; tick++)); do
        [ "$(grep -c "^FPS: [0-9]" "$2" || true)" -lt 2 ] || exit 0
        kill -0 "$demo" 2>/dev/null || exit 1
        sleep 0.1
    done
    exit 1' demo "$work/kaleidor" "$demoLog" "$demoSeconds" || demoStatus=$?
if [ "$demoStatus" -ne 0 ]; then
    tail -n 20 "$demoLog" >&2
    echo "test-demo-without-npm: run-demo.sh printed no two FPS: lines" >&2
    exit 1
fi
grep '^FPS: ' "$demoLog" | head -n 2 | sed 's/^/  /' >&2

# The test command: its npm step fails, before the build, with one line naming npm.
echo "./scripts/run-tests.sh in the same clone" >&2
testsLog="$work/run-tests.log"
testsErrors="$work/run-tests.errors"
testsStatus=0
rm -rf "$work/kaleidor/build"
isolated /bin/bash -c 'cd "$1" && exec timeout 300 ./scripts/run-tests.sh' tests \
    "$work/kaleidor" >"$testsLog" 2>"$testsErrors" || testsStatus=$?
lastLine="$(tail -n 1 "$testsErrors")"
if [ "$testsStatus" -ne 1 ] || [ "$(wc -l <"$testsErrors")" -ne 1 ] \
    || [[ "$lastLine" != "install-deps: npm ci in tests/web failed"* ]] \
    || [ -e "$work/kaleidor/build" ]; then
    cat "$testsLog" "$testsErrors" >&2
    echo "test-demo-without-npm: run-tests.sh ended with $testsStatus, not at its npm step" >&2
    exit 1
fi
echo "  $lastLine" >&2
echo "test-demo-without-npm: the demo ran and the tests stopped at npm, with npm's registry closed"
