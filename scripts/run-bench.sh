#!/usr/bin/env bash
# Builds the default preset and runs the benchmark on a private X server, at llvmpipe thread
# counts 1, 2 and the machine's cores (or at the counts given), printing one table.
# With --capture first, it measures whole-demo captures instead: the real program at shares of the
# cores (jobs x render threads, or the shares given as JOBSxTHREADS), at 1280 x 720 and 3840 x 2160
# (about forty minutes on 15 cores). With --capture-parts first, captures of the costly stretch at
# 1, 2, 4... jobs up to the cores (or at the numbers of jobs given), and the capture's parts apart
# (about an hour). With --contexts, the capture's context through EGL and through GLX, side by
# side (a minute). With --stretch-costs, what each two-second stretch of the demo costs in CPU
# time at 1280 x 720 and 3840 x 2160, the figures the cost of a piece is estimated from (about
# half an hour at cores / 3 captures at once, or at the number given). With --farm, a render farm
# of 1, 2 and 3 hosts that are each a third of the cores (taskset), at both sizes: each row's
# pieces timed on two hosts while the third captures the whole demo plainly, then handed out to
# the row's hosts and joined (about forty minutes; the number of pieces a host may follow, 2 by
# default, then the rows to run alone, SIZE:HOSTS). With --farm-live, the same farms with their
# hosts rendering at once, against a plain capture run before them.
# With --codecs, each codec of the capture at 1280 x 720 over 54-66 s, a sample of the costly
# seconds: the encoders' share of the capture's CPU time, the size and the quality against the
# lossless capture, each crf codec's scale around its standard crf, and the rate-quality plot
# bench/codecRateQuality.svg (under half an hour on the loaded machine).
# With --worker-memory, the peak memory of one capture worker for each codec at three sizes, against
# the estimate the capture sizes its workers by (about ten minutes).
# With --stress N, N pieces of the costly seconds at 1280 x 720 with every core busy, as built and
# under the sanitizers, counting the renders that die and keeping each one's backtrace
# (bench/crashStress.sh; about a minute a piece under load on 15 cores).
# With --web, the page in headless Chromium against the native window, on the same llvmpipe at
# 1 thread and every core (or at the counts given), its first frame, served and from the web zip
# opened as a file, and its download beside the web zip.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh" default >/dev/null
if [ "${1:-}" = "--stress" ]; then
    shift
    exec "$root/bench/crashStress.sh" "$@"
fi
if [ "${1:-}" = "--web" ]; then
    shift
    # The web zip's script builds the site first.
    "$root/scripts/make-web-zip.sh" >/dev/null
    exec "$root/scripts/with-xvfb.sh" node "$root/bench/webBench.mjs" 3 "$@"
fi
mode=()
if [ "${1:-}" = "--capture" ] || [ "${1:-}" = "--capture-parts" ] || [ "${1:-}" = "--contexts" ] ||
    [ "${1:-}" = "--stretch-costs" ] || [ "${1:-}" = "--farm" ] ||
    [ "${1:-}" = "--farm-live" ] || [ "${1:-}" = "--codecs" ] || [ "${1:-}" = "--levels" ] ||
    [ "${1:-}" = "--worker-memory" ]; then
    mode=("$1")
    shift
fi
counts=("$@")
if [ ${#counts[@]} -eq 0 ] && [ ${#mode[@]} -eq 0 ]; then
    counts=(1 2 "$(nproc)")
fi
# No sound card: the music plays into OpenAL's null output.
ALSOFT_DRIVERS=null exec "$root/scripts/with-xvfb.sh" "$root/build/default/bench/kaleidorBench" \
    "${mode[@]}" "${counts[@]}"
