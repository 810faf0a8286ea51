#!/usr/bin/env bash
# Captures the demo with its pieces rendered on several machines over ssh, joined here:
#   scripts/capture-on-hosts.sh FILE [--sshlogin LOGINS] [--pieces N] [--host-timeout S]
#                                    [--assets DIR] [CAPTURE-OPTIONS...]
# CAPTURE-OPTIONS are any that `kaleidor --capture FILE` takes (--codec, --crf, --size, --fps,
# --from, --to, --lossless...), and FILE any container it writes: the program itself checks
# them first (`kaleidor --capture FILE ... --plan`), here, so a bad one is its own line and exit
# status 2 before any machine is asked for anything, and each piece gets them as they were given.
# With --no-audio the video is silent, as the program's own capture with it is. --assets DIR
# names the assets of the plan, of the pieces this machine renders and of the join (by default
# this tree's); every other machine renders with the assets of its installed package, whose
# soundtrack must be as long, as the pieces' frames are reckoned from it.
# LOGINS is GNU parallel's: a comma-separated list such as "8/alice@render1,4/render2,2/:",
# where N/ is how many pieces a machine renders at once and ":" is this machine (the default:
# "1/:", one piece at a time with all its cores). A machine's N slots share its cores: each
# piece renders in $(nproc) / N workers there (one each where N/ is not given, as parallel then
# runs a piece per core), unless --jobs is among the capture's options. The range (--from to
# --to, by default the whole demo) is cut into N pieces of about equal cost, by default
# piecesPerSlot (below) for each slot and never more than the plan's mostPieces (the range's
# frames, or for H.264 and HEVC, whose level's rate caps keep a second in each piece, its
# seconds), by the program itself: each piece is `kaleidor --capture PIECE --piece K/N`, in the
# codec's piece container (the plan names it), rendered on whichever machine frees up first. Pieces of equal cost are
# not of equal length: a second of the cube orbit costs ten times one of the credits.
# Every other machine needs the kaleidor package, rsync (which brings the pieces back) and a
# login by key, and no display: the capture renders through EGL. PARALLEL_SSH names another ssh
# command, such as "ssh -F CONFIG". The pieces come back into a hidden folder beside FILE, are counted, and are
# joined with `kaleidor --join`, which copies the soundtrack the first piece carries (with
# --no-audio, adds none). A piece that fails, or whose machine goes away while it renders, is rendered again on another machine (one
# where it has not failed, while there is one), up to `tries` times in all; the summary names
# each retry. A machine that stops answering (frozen, or its network gone without a word) is
# given up after --host-timeout seconds, 30 by default or KALEIDOR_HOST_TIMEOUT: ssh asks it for
# a sign of life every third of that, and ends when three go unanswered. A piece that rendered
# but did not come back (its transfer failed) is rendered again as another try. A piece that
# fails every try stops every other, and the pieces are removed however it ends, here and on the
# other machines. Only whole pieces reach the join: the program renames a piece into place once
# it is complete, and rsync brings it back the same way.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

usage() {
    echo "usage: scripts/capture-on-hosts.sh FILE [--sshlogin LOGINS] [--pieces N] [--host-timeout S] [--assets DIR] [CAPTURE-OPTIONS...]" >&2
    exit 2
}
if [ $# -lt 1 ] || [[ "$1" == -* ]]; then usage; fi
output="$1"
shift
logins="1/:"
# A few pieces for each slot: with pieces of equal cost one would do, but a second one lets a
# machine that frees up early take work from one that runs slow (bench/RESULTS.md).
piecesPerSlot=2
# Each piece's tries in all: enough for a crash, or a host lost, and another beside it.
tries=3
hostTimeout="${KALEIDOR_HOST_TIMEOUT:-30}"
# The farm's own options; every other word is the capture's, for the program to judge.
pieces="" assets="$root/assets" captureOptions=()
while [ $# -gt 0 ]; do
    case "$1" in
        --sshlogin | --pieces | --host-timeout | --assets) [ $# -ge 2 ] || usage ;;
    esac
    case "$1" in
        --sshlogin) logins="$2"; shift 2 ;;
        --pieces) pieces="$2"; shift 2 ;;
        --host-timeout) hostTimeout="$2"; shift 2 ;;
        --assets) assets="$2"; shift 2 ;;
        *) captureOptions+=("$1"); shift ;;
    esac
done
if [ -n "$pieces" ] && ! [[ "$pieces" =~ ^[1-9][0-9]{0,5}$ ]]; then
    echo "capture-on-hosts: --pieces takes a whole number from 1, got \"$pieces\"" >&2
    exit 2
fi
if ! [[ "$hostTimeout" =~ ^[0-9]{1,5}$ ]] || [ "$hostTimeout" -lt 3 ]; then
    echo "capture-on-hosts: --host-timeout takes whole seconds from 3, got \"$hostTimeout\"" >&2
    exit 2
fi

# KALEIDOR_BINARY names a program already built, which skips the installs and the build.
if [ -z "${KALEIDOR_BINARY:-}" ]; then
    "$root/scripts/install-deps.sh"
    "$root/scripts/build.sh" default kaleidor >/dev/null
fi
kaleidor="${KALEIDOR_BINARY:-$root/build/default/kaleidor}"
# What this script reads of the program's plan of the capture.
plan_output="" plan_codec="" plan_frames="" plan_fewestPieceFrames="" plan_mostPieces=""
plan_pieceExtension="" plan_sound="" plan_pieceSound="" plan_jobs=""
# shellcheck source=scripts/lib/capture-plan.sh disable=SC1091
source "$root/scripts/lib/capture-plan.sh"
readCapturePlan "$kaleidor" --capture "$output" ${captureOptions[@]+"${captureOptions[@]}"} --assets "$assets"
# The program has found the folder; the pieces here render in another.
assets="$(cd "$assets" && pwd)"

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
choosePieces "$pieces" $((piecesPerSlot * (slots > 0 ? slots : 1)))
extension="$plan_pieceExtension"
# The first piece carries the soundtrack for the join where it is of the output's own codec;
# otherwise every piece is silent, and the join encodes the output's.
pieceOptions=(${captureOptions[@]+"${captureOptions[@]}"})
[ "$plan_pieceSound" = "$plan_sound" ] || pieceOptions+=(--no-audio)
# The piece's share of the machine's cores, unless the capture's options say how many.
# shellcheck disable=SC2016
jobsOption='--jobs "$jobs"'
[ -z "$plan_jobs" ] || jobsOption=""

# The pieces, beside the output so the join reads them from the same disk.
outputDir="$(dirname "$plan_output")"
work="$(mktemp -d "$outputDir/.kaleidor-pieces.XXXXXX")"
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# How each try of a piece ended, one line each: piece, machine, exit status ("lost" for one that
# rendered but did not come back). parallel keeps only a piece's last try, so its ssh (the
# piece's own command, not its transfers) and the pieces made here record them.
triesLog="$work/tries"
: >"$triesLog"
# The pieces of this round of parallel, one a line: its job number K is the K-th line's piece.
roundPieces="$work/round"
ssh="$work/ssh"
# A machine that stops answering is given up in about hostTimeout seconds, not when TCP does
# (minutes to hours): three signs of life unanswered, a third of it apart.
keepAlive=(-o "ServerAliveInterval=$((hostTimeout / 3))" -o ServerAliveCountMax=3
    -o "ConnectTimeout=$hostTimeout")
# The ssh command is written as parallel would run it; the rest expands in the wrapper. A try
# whose machine fell silent marks it so: the try's transfers and clean-up there that follow are
# given up at once, not after another hostTimeout each, and its piece goes elsewhere sooner.
# shellcheck disable=SC2016,SC2028
{
    echo '#!/bin/bash'
    echo "silent=$(printf '%q' "$work")"'/silent-${PARALLEL_SEQ:-0}-$(tr -c "A-Za-z0-9.@_-" _ <<<"$PARALLEL_SSHLOGIN")'
    echo 'case "$*" in'
    echo '    *GNU_Parallel_worker*) ;;'
    echo '    *) [ ! -e "$silent" ] || exit 255 ;;'
    echo 'esac'
    echo "${PARALLEL_SSH:-ssh} $(printf '%q ' "${keepAlive[@]}")"'"$@"'
    echo 'status=$?'
    echo 'case "$*" in *GNU_Parallel_worker*)'
    echo '    [ "$status" -ne 255 ] || : >"$silent"'
    echo "    piece=\$(sed -n \"\${PARALLEL_SEQ}p\" $(printf '%q' "$roundPieces"))"
    echo "    printf '%s\t%s\t%s\n' \"\$piece\" \"\$PARALLEL_SSHLOGIN\" \"\$status\" >>$(printf '%q' "$triesLog") ;;"
    echo 'esac'
    echo 'exit "$status"'
} >"$ssh"
chmod +x "$ssh"

# One piece, {} of $pieces (parallel's input, the piece's number), in its slot's share of the
# machine's cores. Here it is the program named above, with the assets named; elsewhere the
# installed one, with its own. The single quotes are on purpose: the piece's shell expands them, on the
# machine that runs it.
options=(${pieceOptions[@]+"${pieceOptions[@]}"} --quiet)
# shellcheck disable=SC2016
pieceCommand="$slotsCase"'
    jobs=$(( $(nproc) / slots )); [ "$jobs" -ge 1 ] || jobs=1
    if [ "$PARALLEL_SSHLOGIN" = : ]; then set -- '"$(printf '%q ' "$kaleidor")"' --assets '"$(printf '%q' "$assets")"'
    else set -- kaleidor; fi
    "$@" --capture piece-{}'"$extension"' --piece {}/'"$pieces"' '"$jobsOption"' '"$(printf '%q ' "${options[@]}")"'
    status=$?
    # A try that died leaves its hidden working files; the next try starts afresh.
    [ "$status" -eq 0 ] || rm -rf .piece-{}'"$extension"'.*
    [ "$PARALLEL_SSHLOGIN" != : ] || printf "%s\t:\t%s\n" {} "$status" >>'"$(printf '%q' "$triesLog")"'
    exit "$status"'

# Never parallel's -M: its shared connections have lost returned pieces. A progress bar on a
# terminal; pieces made on other machines come back and leave nothing there.
parallelOptions=(--sshlogin "$logins" --retries "$tries" --halt "now,fail=1" --ssh "$ssh")
[ -t 2 ] && parallelOptions+=(--bar)
if tr ',' '\n' <<<"$logins" | grep -qvE '^ *([0-9]+/)?: *$'; then
    parallelOptions+=(--return "piece-{}$extension" --cleanup --workdir .)
fi
# One line for each piece tried more than once: where each try failed and how, and where it
# was rendered in the end, if it was.
sayTries() {
    awk -F '\t' -v tries="$tries" '
        function how(status) {
            if (status == "lost") return "rendered, but did not come back"
            if (status == 255) return "ssh lost the machine or could not reach it"
            if (status > 128) return "killed by signal " status - 128
            return "exit status " status
        }
        function where(login) { return login == ":" ? "this machine" : login }
        {
            if (!($1 in said)) { order[++n] = $1; said[$1] = "" }
            if ($3 == 0) done[$1] = where($2)
            else { delete done[$1]; failed[$1]++; said[$1] = said[$1] (failed[$1] > 1 ? "; " : "") "on " where($2) " (" how($3) ")" }
        }
        END {
            for (i = 1; i <= n; ++i) {
                k = order[i]
                if (!failed[k]) continue
                if (k in done)
                    printf "capture-on-hosts: piece %s failed %s, and was rendered again on %s (try %d of %d)\n", k, said[k], done[k], failed[k] + 1, tries
                else
                    printf "capture-on-hosts: piece %s failed %s\n", k, said[k]
            }
        }' "$triesLog" >&2
}

cd "$work"
# parallel's status does not prove a piece came back, as it does not count a failed return:
# each round renders again those that did not, up to `tries` rounds.
seq "$pieces" >"$roundPieces"
for ((round = 1; ; ++round)); do
    # Job numbers start again at 1 each round: the marks of the last one's are not this one's.
    rm -f "$work"/silent-*
    if ! parallel "${parallelOptions[@]}" "$pieceCommand" <"$roundPieces"; then
        sayTries
        echo "capture-on-hosts: a piece failed $tries tries, as said above, so nothing was joined" >&2
        exit 1
    fi
    missing=()
    while IFS= read -r k; do
        [ -s "piece-$k$extension" ] && continue
        missing+=("$k")
        # Its last try rendered it, there.
        login="$(awk -F '\t' -v k="$k" '$1 == k && $3 == 0 { login = $2 } END { print login }' "$triesLog")"
        printf '%s\t%s\tlost\n' "$k" "$login" >>"$triesLog"
    done <"$roundPieces"
    [ ${#missing[@]} -gt 0 ] || break
    if [ "$round" -ge "$tries" ]; then
        sayTries
        echo "capture-on-hosts: ${#missing[@]} of $pieces pieces did not come back in $tries tries: ${missing[*]}" >&2
        exit 1
    fi
    printf '%s\n' "${missing[@]}" >"$roundPieces"
done
sayTries
piecePaths=()
for ((k = 1; k <= pieces; ++k)); do piecePaths+=("$work/piece-$k$extension"); done
retried="$(cut -f1,3 "$triesLog" | awk '$2 != 0 { print $1 }' | sort -u | wc -l)"
echo "Joining $pieces pieces into $output ($retried of them rendered again)" >&2
cd - >/dev/null
# A silent capture's join adds no soundtrack.
joinOptions=(--assets "$assets" --quiet)
[ -n "$plan_sound" ] || joinOptions+=(--no-audio)
"$kaleidor" --join "$plan_output" "${piecePaths[@]}" "${joinOptions[@]}"
