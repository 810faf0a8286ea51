#!/usr/bin/env bash
# Renders N pieces of the demo's costliest seconds with every core busy, as a farm does, and
# counts the renders that die: once as built (the default preset) and once under
# AddressSanitizer and UndefinedBehaviorSanitizer (the sanitize preset).
#   bench/crashStress.sh N [BUILD...]        (run through ./scripts/run-bench.sh --stress N)
# The seconds 40 to 75 (the fields and the cube orbit) are cut into `cuts` pieces of about equal
# cost at 1280 x 720; three pieces render at once, each on a third of the cores (taskset) in as
# many workers as it has cores, as three hosts of a farm would, until N have rendered.
# A render that dies leaves its trace: as built, a core dump, whose backtrace gdb prints; under
# the sanitizers, their own report with its stack (handle_abort, log_path). Each death's trace
# is kept in build/stress/BUILD/piece-K/, and the table at the end gives the deaths per 1,000
# pieces and per 1,000 worker processes. SIGTERM or Ctrl-C ends it after the pieces rendering,
# with the table of those rendered.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

if ! [[ "${1:-}" =~ ^[1-9][0-9]{0,5}$ ]]; then
    echo "usage: ./scripts/run-bench.sh --stress N [default|sanitize...]" >&2
    exit 2
fi
total="$1"
shift
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=(default sanitize)
cuts=24 from=40 to=75 size=1280x720 hostsAtOnce=3
for tool in gdb taskset; do
    command -v "$tool" >/dev/null || {
        echo "stress: $tool is missing (apt-get install gdb util-linux)" >&2
        exit 1
    }
done

# A core dump for every death, named by its process: several workers of one piece share a folder.
ulimit -c unlimited
usesPid=/proc/sys/kernel/core_uses_pid
oldUsesPid="$(cat "$usesPid")"
if [ "$(cat /proc/sys/kernel/core_pattern)" != core ] || ! echo 1 2>/dev/null >"$usesPid"; then
    echo "stress: core dumps need core_pattern \"core\" and a writable $usesPid" >&2
    exit 1
fi
trap 'echo "$oldUsesPid" >"$usesPid"' EXIT

cores="$(nproc)"
share=$((cores / hostsAtOnce > 0 ? cores / hostsAtOnce : 1))
# The CPUs of host H (0, 1, 2), as taskset takes them.
cpusOf() { echo "$(($1 * share))-$(($1 * share + share - 1))"; }

# The sanitizers' settings of the tests, with a report (and its stack) for an abort too.
sanitizerEnvironment=(
    "ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0:intercept_tls_get_addr=0:handle_abort=1:log_path=asan"
    "LSAN_OPTIONS=suppressions=$root/tests/sanitizerSuppressions.txt:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:log_path=ubsan"
    "LD_PRELOAD=$root/build/sanitize/tests/libkeepLibrariesLoaded.so"
)

# Piece K of the cuts on host H, in its own folder: its exit status, its last line, the deaths'
# traces. Prints "K STATUS DEATHS".
renderPiece() {
    local build="$1" k="$2" host="$3" folder="$4"
    local program="$root/build/$build/kaleidor" cut=$(((k - 1) % cuts + 1))
    mkdir -p "$folder"
    local environment=(env -u DISPLAY)
    [ "$build" != sanitize ] || environment+=("${sanitizerEnvironment[@]}")
    local status=0
    (cd "$folder" && "${environment[@]}" taskset -c "$(cpusOf "$host")" "$program" \
        --capture piece.mp4 --piece "$cut/$cuts" --from "$from" --to "$to" --size "$size" \
        --no-audio --quiet --assets "$root/assets" 2>stderr.txt) || status=$?
    rm -f "$folder/piece.mp4"
    local deaths=0 core
    for core in "$folder"/core.*; do
        [ -e "$core" ] || continue
        gdb -q -batch -ex bt -ex 'info threads' "$program" "$core" >"$core.bt.txt" 2>&1 || true
        rm -f "$core"
        deaths=$((deaths + 1))
    done
    for report in "$folder"/asan.* "$folder"/ubsan.*; do
        [ -e "$report" ] && deaths=$((deaths + 1))
    done
    # A piece that went well leaves nothing worth keeping.
    [ "$status" -ne 0 ] || [ "$deaths" -ne 0 ] || rm -rf "$folder"
    echo "$k $status $deaths"
}

stressBuild() {
    local build="$1"
    "$root/scripts/build.sh" "$build" kaleidor >/dev/null
    [ "$build" != sanitize ] || "$root/scripts/build.sh" sanitize keepLibrariesLoaded >/dev/null
    local out="$root/build/stress/$build"
    rm -rf "$out"
    mkdir -p "$out"
    local started=$SECONDS k=0 host
    : >"$out/pieces.txt"
    while [ "$k" -lt "$total" ] && [ "$stopping" -eq 0 ]; do
        for ((host = 0; host < hostsAtOnce && k < total; ++host)); do
            k=$((k + 1))
            renderPiece "$build" "$k" "$host" "$out/piece-$k" >>"$out/pieces.txt" &
        done
        # A signal ends the wait, not the pieces: wait for them again.
        while ! wait; do :; done
        echo "stress ($build): $k of $total pieces rendered, $(awk '{ d += $3 } END { print d + 0 }' "$out/pieces.txt") deaths" >&2
    done
    local seconds=$((SECONDS - started))
    # Each piece's workers: as many as its CPUs.
    local workers=$((k * share))
    awk -v build="$build" -v workers="$workers" -v seconds="$seconds" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" '
        { pieces++; deaths += $3; if ($2 != 0) failed++ }
        END {
            printf "| %s | %d | %d | %d | %d | %.1f | %.1f | %d s | %s |\n", build, pieces, workers,
                deaths, failed, (pieces ? 1000 * deaths / pieces : 0), (workers ? 1000 * deaths / workers : 0), seconds, load
        }' "$out/pieces.txt" >"$out/row.txt"
}

stopping=0
trap 'stopping=1' TERM INT
ran=()
for build in "${builds[@]}"; do
    [ "$stopping" -eq 0 ] || break
    stressBuild "$build"
    ran+=("$build")
done
builds=("${ran[@]}")
echo
echo "Date: $(date -u '+%Y-%m-%d %H:%M') UTC; cores: $cores; pieces: $from-$to s cut in $cuts at $size, $hostsAtOnce at once on $share cores each"
echo
echo "| Build | Pieces | Workers | Deaths | Pieces failed | Deaths / 1,000 pieces | Deaths / 1,000 workers | Time | Load at the end |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---|"
for build in "${builds[@]}"; do cat "$root/build/stress/$build/row.txt"; done
echo
for build in "${builds[@]}"; do
    for trace in "$root/build/stress/$build"/piece-*/*.bt.txt "$root/build/stress/$build"/piece-*/asan.* "$root/build/stress/$build"/piece-*/ubsan.*; do
        [ -e "$trace" ] || continue
        echo "### ${trace#"$root/"}"
        echo
        echo '```'
        grep -v '^\[New LWP\|^\[Thread debugging\|^Using host libthread_db' "$trace" | head -60
        echo '```'
        echo
    done
done
