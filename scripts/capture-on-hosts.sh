#!/usr/bin/env bash
# Captures the demo with its pieces rendered on several machines over ssh, joined here:
#   scripts/capture-on-hosts.sh FILE [--sshlogin LOGINS] [--pieces N] [--from S] [--to S]
#                                    [--size WxH] [--fps N] [--lossless]
# LOGINS is GNU parallel's: a comma-separated list such as "8/alice@render1,4/render2,2/:",
# where N/ is how many pieces a machine renders at once and ":" is this machine (the default:
# "1/:", one piece at a time with all its cores). A machine's N slots share its cores: each
# piece renders in $(nproc) / N workers there (one each where N/ is not given, as parallel then
# runs a piece per core). The range (--from to --to, by default the whole demo) is cut into N
# pieces of about equal cost, by default piecesPerSlot (below) for each slot, by the program
# itself: each piece is `kaleidor --capture PIECE --piece K/N`, rendered on whichever machine
# frees up first. Pieces of equal cost are not of equal length: a second of the cube orbit
# costs ten times one of the credits.
# Every other machine needs the kaleidor package, rsync (which brings the pieces back) and a
# login by key, and no display: the capture renders through EGL. PARALLEL_SSH names another ssh
# command, such as "ssh -F CONFIG". The pieces come back into a hidden folder beside FILE, are counted, and are
# joined with `kaleidor --join`, which copies the soundtrack the first piece carries. The first failing piece stops
# every other, and the pieces are removed however it ends, here and on the other machines.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

usage() {
    echo "usage: scripts/capture-on-hosts.sh FILE [--sshlogin LOGINS] [--pieces N] [--from S] [--to S] [--size WxH] [--fps N] [--lossless]" >&2
    exit 2
}
if [ $# -lt 1 ] || [[ "$1" == -* ]]; then usage; fi
output="$1"
shift
logins="1/:"
# A few pieces for each slot: with pieces of equal cost one would do, but a second one lets a
# machine that frees up early take work from one that runs slow (bench/RESULTS.md).
piecesPerSlot=2
pieces="" from=0 to="" fps=60 size=1280x720 lossless=()
while [ $# -gt 0 ]; do
    [ $# -ge 2 ] || [ "$1" = --lossless ] || usage
    case "$1" in
        --sshlogin) logins="$2"; shift 2 ;;
        --pieces) pieces="$2"; shift 2 ;;
        --from) from="$2"; shift 2 ;;
        --to) to="$2"; shift 2 ;;
        --fps) fps="$2"; shift 2 ;;
        --size) size="$2"; shift 2 ;;
        --lossless) lossless=(--lossless); shift ;;
        *) usage ;;
    esac
done
if [ -n "$pieces" ] && ! [[ "$pieces" =~ ^[1-9][0-9]{0,5}$ ]]; then
    echo "capture-on-hosts: --pieces takes a whole number from 1, got \"$pieces\"" >&2
    exit 2
fi

# KALEIDOR_BINARY names a program already built, which skips the installs and the build.
if [ -z "${KALEIDOR_BINARY:-}" ]; then
    "$root/scripts/install-deps.sh"
    "$root/scripts/build.sh" default kaleidor >/dev/null
fi
kaleidor="${KALEIDOR_BINARY:-$root/build/default/kaleidor}"
assets="$root/assets"

# Each login's slots, as parallel names the login to the piece (without its N/), and in all.
slotsCase='case "$PARALLEL_SSHLOGIN" in '
slots=0
while IFS= read -r login; do
    login="$(sed -e 's/^ *//' -e 's/ *$//' <<<"$login")"
    [ -n "$login" ] || continue
    if [[ "$login" =~ ^([0-9]+)/(.*)$ ]]; then
        slotsCase+="$(printf '%q' "${BASH_REMATCH[2]}")) slots=${BASH_REMATCH[1]} ;; "
        slots=$((slots + BASH_REMATCH[1]))
    else
        slots=$((slots + 1))
    fi
done < <(tr ',' '\n' <<<"$logins")
slotsCase+='*) slots=$(nproc) ;; esac'
[ -n "$pieces" ] || pieces=$((piecesPerSlot * (slots > 0 ? slots : 1)))
range=(--from "$from")
[ -z "$to" ] || range+=(--to "$to")
# Pieces the join stream-copies: FFV1 in NUT, VP9 for WebM, H.264 in MP4 otherwise.
extension=.mp4
[[ "$output" != *.webm ]] || extension=.webm
[ ${#lossless[@]} -eq 0 ] || extension=.nut

# The pieces, beside the output so the join reads them from the same disk.
outputDir="$(cd "$(dirname "$output")" && pwd)"
work="$(mktemp -d "$outputDir/.kaleidor-pieces.XXXXXX")"
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# One piece, {#} of $pieces, in its slot's share of the machine's cores. Here it is the program
# named above, with the assets of this tree; elsewhere the installed one. The single quotes are
# on purpose: the piece's shell expands them, on the machine that runs it.
options=("${range[@]}" --fps "$fps" --size "$size" ${lossless[@]+"${lossless[@]}"} --quiet)
# shellcheck disable=SC2016
pieceCommand="$slotsCase"'
    jobs=$(( $(nproc) / slots )); [ "$jobs" -ge 1 ] || jobs=1
    if [ "$PARALLEL_SSHLOGIN" = : ]; then set -- '"$(printf '%q ' "$kaleidor")"' --assets '"$(printf '%q' "$assets")"'
    else set -- kaleidor; fi
    "$@" --capture piece-{#}'"$extension"' --piece {#}/'"$pieces"' --jobs "$jobs" '"$(printf '%q ' "${options[@]}")"

# Never parallel's -M: its shared connections have lost returned pieces. A progress bar on a
# terminal; pieces made on other machines come back and leave nothing there.
parallelOptions=(--sshlogin "$logins" --halt "now,fail=1")
[ -t 2 ] && parallelOptions+=(--bar)
if tr ',' '\n' <<<"$logins" | grep -qvE '^ *([0-9]+/)?: *$'; then
    parallelOptions+=(--return "piece-{#}$extension" --cleanup --workdir .)
fi
cd "$work"
if ! seq "$pieces" | parallel "${parallelOptions[@]}" "$pieceCommand"; then
    echo "capture-on-hosts: a piece failed, as said above, so nothing was joined" >&2
    exit 1
fi

# parallel's status does not prove a piece came back: count them.
missing=()
for ((k = 1; k <= pieces; ++k)); do
    [ -s "piece-$k$extension" ] || missing+=("$k")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "capture-on-hosts: ${#missing[@]} of $pieces pieces did not come back: ${missing[*]}" >&2
    exit 1
fi
echo "Joining $pieces pieces into $output" >&2
cd - >/dev/null
"$kaleidor" --join "$output" "$work"/piece-*"$extension" --assets "$assets" --quiet
