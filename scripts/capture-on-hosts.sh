#!/usr/bin/env bash
# Captures the demo with its pieces rendered on several machines, joined here:
#   scripts/capture-on-hosts.sh FILE [--sshlogin LOGINS] [--from S] [--to S] [--size WxH]
#                                    [--fps N] [--lossless]
# LOGINS is GNU parallel's: a comma-separated list such as "8/alice@render1,4/render2,2/:",
# where N/ is how many pieces a machine renders at once and ":" is this machine (the default:
# as many as it has cores over four). Every other machine needs kaleidor installed (its
# package) and either a display or xvfb-run. The pieces are cut every two seconds, rendered
# with `kaleidor --capture PIECE --from A --to B --no-audio`, brought back and joined with
# `kaleidor --join`, which adds the soundtrack once. The pieces are removed however it ends.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

usage() {
    echo "usage: scripts/capture-on-hosts.sh FILE [--sshlogin LOGINS] [--from S] [--to S] [--size WxH] [--fps N] [--lossless]" >&2
    exit 2
}
[ $# -ge 1 ] && [[ "$1" != -* ]] || usage
output="$1"
shift
logins="$(( $(nproc) / 4 > 0 ? $(nproc) / 4 : 1 ))/:"
from=0 to="" fps=60 size=1280x720 lossless=()
arguments=("$@")
while [ $# -gt 0 ]; do
    case "$1" in
        --sshlogin) logins="$2"; shift 2 ;;
        --from) from="$2"; shift 2 ;;
        --to) to="$2"; shift 2 ;;
        --fps) fps="$2"; shift 2 ;;
        --size) size="$2"; shift 2 ;;
        --lossless) lossless=(--lossless); shift ;;
        *) usage ;;
    esac
done

# KALEIDOR_BINARY names a program already built, which skips the installs and the build.
if [ -z "${KALEIDOR_BINARY:-}" ]; then
    "$root/scripts/install-deps.sh"
    "$root/scripts/build.sh" default kaleidor >/dev/null
fi
kaleidor="${KALEIDOR_BINARY:-$root/build/default/kaleidor}"
# This machine's pieces share one display: a virtual X server of their own when there is none.
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
    exec "$root/scripts/with-xvfb.sh" "$0" "$output" ${arguments[@]+"${arguments[@]}"}
fi
assets="$root/assets"

if [ -z "$to" ]; then
    to="$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$assets/velmorine.ogg")"
fi
extension=.mp4
[ ${#lossless[@]} -eq 0 ] || extension=.nut

# The pieces, beside the output so the join reads them from the same disk.
outputDir="$(cd "$(dirname "$output")" && pwd)"
work="$(mktemp -d "$outputDir/.kaleidor-pieces.XXXXXX")"
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Two-second pieces, by frame number so every piece starts exactly on a frame.
awk -v from="$from" -v to="$to" -v fps="$fps" 'BEGIN {
    first = int(from * fps); if (first < from * fps - 1e-9) first++
    end = int(to * fps); if (end < to * fps - 1e-9) end++
    for (f = first; f < end; f += 2 * fps) {
        e = f + 2 * fps; if (e > end) e = end
        printf "%06d %.17g %.17g\n", f, f / fps, e / fps
    }
}' >"$work/pieces.txt"

# One piece on whichever machine frees up first. Here it runs the built program under a virtual
# X server when there is no display; elsewhere the installed one, with xvfb-run when needed.
pieceCommand='name=piece-{1}'"$extension"'; if [ -x "'"$kaleidor"'" ] && [ -d "'"$assets"'" ]; then
    program="'"$kaleidor"'"; set -- --assets "'"$assets"'"; else program=kaleidor; set --; fi
    if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then program="xvfb-run -a $program"; fi
    $program --capture "$name" --from {2} --to {3} --fps '"$fps"' --size '"$size"' '"${lossless[*]:-}"' --no-audio --quiet --jobs 1 "$@"'

# A progress bar on a terminal; pieces made on other machines come back and leave them.
options=(--colsep ' ' --sshlogin "$logins" --halt now,fail=1)
[ -t 2 ] && options+=(--bar)
if tr ',' '\n' <<<"$logins" | grep -qvE '^ *([0-9]+/)?: *$'; then
    options+=(--return "piece-{1}$extension" --cleanup --workdir .)
fi
cd "$work"
parallel "${options[@]}" "$pieceCommand" :::: pieces.txt

pieces=()
while read -r first _; do pieces+=("$work/piece-$first$extension"); done <"$work/pieces.txt"
cd - >/dev/null
echo "Joining ${#pieces[@]} pieces into $output" >&2
"$kaleidor" --join "$output" "${pieces[@]}" --assets "$assets"
