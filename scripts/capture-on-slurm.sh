#!/usr/bin/env bash
# Captures the demo on a Slurm cluster: an array job renders its pieces, a task a piece, and a
# job that waits for them all joins them into FILE with the soundtrack (none with --no-audio).
#   scripts/capture-on-slurm.sh FILE [--pieces N] [--wait] [--assets DIR] [CAPTURE-OPTIONS...]
#                                    [-- SBATCH-OPTIONS...]
# CAPTURE-OPTIONS are any that `kaleidor --capture FILE` takes (--codec, --crf, --size, --fps,
# --from, --to, --lossless...), and FILE any container it writes: the program itself checks
# them first (`kaleidor --capture FILE ... --plan`), here, so a bad one is its own line and exit
# status 2 before anything is submitted, and each piece gets them as they were given. With
# --no-audio the video is silent, as the program's own capture with it is.
# The range (--from to --to, by default the whole demo) is cut into N pieces of about equal
# cost, by default piecesPerNode (below) for each node of the cluster that sinfo lists and never
# more than the plan's mostPieces (the range's frames, or for H.264 and HEVC, whose level's rate
# caps keep a second in each piece, its seconds), by the program itself: task K runs `kaleidor --capture PIECE
# --piece K/N`, in the codec's piece container (the plan names it), in as many workers as the
# task has cores, --jobs ${SLURM_CPUS_PER_TASK} where that is set, else its CPU set's, unless
# --jobs is among the capture's options. Pieces of equal cost are not of equal length: a second
# of the cube orbit costs ten times one of the credits. The SBATCH-OPTIONS (a partition,
# --cpus-per-task, a time limit...) go to both jobs.
# Every node needs the kaleidor package, or KALEIDOR_BINARY naming a build they can all run,
# with this tree's assets; no display, the capture renders through EGL. --assets DIR names other
# assets, for the plan, the pieces and the join, in a folder every node sees.
# The pieces and the jobs' logs go in one folder beside FILE, which every node must see: FILE has
# to lie on a file system the cluster shares, as Slurm's own output files do. A task whose piece
# fails (a crash, a kill, a full disk) renders it again, up to `tries` times in all, each retry a
# line in its log, before it fails; a task whose node is lost is requeued by Slurm. Only whole
# pieces reach the join: the program renames a piece into place once it is complete, and a dead
# try's hidden working files are removed before the next. A piece that fails every try cancels
# the others, and the join then never runs; once joined, the pieces are removed and the logs
# stay. It prints the job ids and how to follow them; with --wait it waits for the join, names
# each retry, and exits 0 only when the join completed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

usage() {
    echo "usage: scripts/capture-on-slurm.sh FILE [--pieces N] [--wait] [--assets DIR] [CAPTURE-OPTIONS...] [-- SBATCH-OPTIONS...]" >&2
    exit 2
}
if [ "${1:-}" = --help ]; then
    sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"
    exit 0
fi
if [ $# -lt 1 ] || [[ "$1" == -* ]]; then usage; fi
output="$1"
shift
# The farm's own options; every other word before "--" is the capture's, for the program.
pieces="" wait=0 assets="" captureOptions=() sbatchOptions=()
while [ $# -gt 0 ]; do
    case "$1" in
        --wait) wait=1; shift ;;
        --pieces) [ $# -ge 2 ] || usage; pieces="$2"; shift 2 ;;
        --assets) [ $# -ge 2 ] || usage; assets="$2"; shift 2 ;;
        --) shift; sbatchOptions=("$@"); break ;;
        *) captureOptions+=("$1"); shift ;;
    esac
done
if [ -n "$pieces" ] && ! [[ "$pieces" =~ ^[1-9][0-9]{0,5}$ ]]; then
    echo "capture-on-slurm: --pieces takes a whole number from 1, got \"$pieces\"" >&2
    exit 2
fi

# The program every node runs, and the assets it reads: those named, else this tree's for a
# build, or the package's own.
if [ -n "${KALEIDOR_BINARY:-}" ]; then
    program=("$(cd "$(dirname "$KALEIDOR_BINARY")" && pwd)/$(basename "$KALEIDOR_BINARY")")
    [ -n "$assets" ] || assets="$root/assets"
else
    program=(kaleidor)
fi
assetsOption=()
[ -z "$assets" ] || assetsOption=(--assets "$assets")
# What this script reads of the program's plan of the capture.
plan_output="" plan_codec="" plan_frames="" plan_fewestPieceFrames="" plan_mostPieces=""
plan_pieceExtension="" plan_sound="" plan_pieceSound="" plan_jobs=""
# shellcheck source=scripts/lib/capture-plan.sh disable=SC1091
source "$root/scripts/lib/capture-plan.sh"
readCapturePlan "${program[@]}" ${assetsOption[@]+"${assetsOption[@]}"} --capture "$output" ${captureOptions[@]+"${captureOptions[@]}"}
output="$plan_output"
# The program has found the folder; the jobs run in another.
[ -z "$assets" ] || program+=(--assets "$(cd "$assets" && pwd)")
for tool in sbatch scontrol squeue scancel; do
    if ! command -v "$tool" >/dev/null; then
        echo "capture-on-slurm: $tool is not on PATH: this needs a machine of a Slurm cluster" >&2
        exit 1
    fi
done
outputDir="$(dirname "$output")"
[ -d "$outputDir" ] || {
    echo "capture-on-slurm: the folder of $output does not exist" >&2
    exit 1
}

# A few pieces a node: with pieces of equal cost one would do, but a second one lets a node that
# frees up early take work from one that runs slow (bench/RESULTS.md).
piecesPerNode=2
# Each piece's tries in all: enough for a crash, and another beside it.
tries=3
# The cluster is asked its nodes only when --pieces leaves the number to it.
nodes=0
[ -n "$pieces" ] || nodes="$(sinfo --noheader --format=%D 2>/dev/null | awk '{ n += $1 } END { print n + 0 }')"
choosePieces "$pieces" $((piecesPerNode * (nodes > 0 ? nodes : 1)))
extension="$plan_pieceExtension"
options=(${captureOptions[@]+"${captureOptions[@]}"} --quiet)
# The first piece carries the soundtrack for the join where it is of the output's own codec;
# otherwise every piece is silent, and the join encodes the output's.
[ "$plan_pieceSound" = "$plan_sound" ] || options+=(--no-audio)
# The task's cores, unless the capture's options say how many workers.
# shellcheck disable=SC2016
jobsOption='${SLURM_CPUS_PER_TASK:+--jobs "$SLURM_CPUS_PER_TASK"}'
[ -z "$plan_jobs" ] || jobsOption=""

# A silent capture's join adds no soundtrack.
joinOptions=""
[ -n "$plan_sound" ] || joinOptions="--no-audio "

folder="$(mktemp -d "$output.slurm-XXXXXX")"
quotedProgram="$(printf '%q ' "${program[@]}")"
# The tasks' scripts expand their variables when they run, on the node.
# shellcheck disable=SC2016
{
    echo '#!/bin/bash'
    echo "# Piece \$SLURM_ARRAY_TASK_ID of $pieces of $output."
    echo 'set -uo pipefail'
    echo 'k=$SLURM_ARRAY_TASK_ID'
    echo "for ((try = 1; ; ++try)); do"
    echo "    $quotedProgram--capture \"piece-\$k$extension\" --piece \"\$k/$pieces\" $(printf '%q ' "${options[@]}")$jobsOption"
    echo '    status=$?'
    echo '    [ "$status" -ne 0 ] || exit 0'
    echo '    # What the dead try left (its hidden working files) goes; the next starts afresh.'
    echo "    rm -rf \".piece-\$k$extension.\"*"
    echo '    how="exit status $status"'
    echo '    [ "$status" -le 128 ] || how="killed by signal $((status - 128))"'
    echo "    if [ \"\$try\" -ge $tries ]; then"
    echo "        echo \"capture-on-slurm: piece \$k failed (\$how) on \$(hostname), its try \$try of $tries\" >&2"
    echo '        break'
    echo '    fi'
    echo "    echo \"capture-on-slurm: piece \$k failed (\$how) on \$(hostname); rendering it again (try \$((try + 1)) of $tries)\" >&2"
    echo 'done'
    echo '# The join needs every piece: the others stop rather than render for nothing.'
    echo 'others=$(squeue --noheader --array --jobs "$SLURM_ARRAY_JOB_ID" --format %i | grep -vx "${SLURM_ARRAY_JOB_ID}_$k" || true)'
    echo '[ -z "$others" ] || scancel $others'
    echo 'exit "$status"'
} >"$folder/piece.sh"
# shellcheck disable=SC2016
{
    echo '#!/bin/bash'
    echo "# Joins the $pieces pieces into $output, then removes them."
    echo 'set -euo pipefail'
    echo "pieces=(); for ((k = 1; k <= $pieces; ++k)); do pieces+=(\"piece-\$k$extension\"); done"
    echo "$quotedProgram--join $(printf '%q' "$output") \"\${pieces[@]}\" $joinOptions--quiet"
    echo 'rm -f -- "${pieces[@]}"'
} >"$folder/join.sh"

submit() {
    local id
    id="$(sbatch --parsable ${sbatchOptions[@]+"${sbatchOptions[@]}"} --chdir="$folder" "$@")" || return 1
    echo "${id%%;*}"
}
arrayJob="$(submit --job-name=kaleidor-pieces --array="1-$pieces" --requeue --output="$folder/piece-%a.log" --open-mode=append "$folder/piece.sh")" || {
    echo "capture-on-slurm: sbatch refused the pieces; nothing was submitted" >&2
    exit 1
}
joinJob="$(submit --job-name=kaleidor-join --dependency="afterok:$arrayJob" --kill-on-invalid-dep=yes --output="$folder/join.log" "$folder/join.sh")" || {
    scancel "$arrayJob"
    echo "capture-on-slurm: sbatch refused the join, so the pieces were cancelled" >&2
    exit 1
}
echo "Submitted the $pieces pieces of $output as job $arrayJob, and their join as job $joinJob."
echo "Follow them with: squeue --jobs $arrayJob,$joinJob"
echo "Their logs: $folder/piece-K.log and $folder/join.log"
[ "$wait" -eq 1 ] || exit 0

# scontrol, not sacct, which needs the cluster's accounting; nor sbatch --wait, which exits 0
# for a join cancelled because a piece failed.
trap 'scancel "$arrayJob" "$joinJob"; exit 130' INT
trap 'scancel "$arrayJob" "$joinJob"; exit 143' TERM
field() { grep -o "$1=[^ ]*" | cut -d= -f2; }
done=-1
while :; do
    state="$(scontrol show job "$joinJob" --oneliner 2>/dev/null | field JobState || true)"
    case "$state" in
        PENDING | CONFIGURING | RUNNING | COMPLETING | SUSPENDED | REQUEUED | RESIZING | SIGNALING | STAGE_OUT) ;;
        *) break ;;
    esac
    rendered="$(scontrol show job "$arrayJob" --oneliner 2>/dev/null | grep -c 'JobState=COMPLETED' || true)"
    if [ "$rendered" != "$done" ]; then
        done="$rendered"
        echo "$done of $pieces pieces rendered" >&2
    fi
    sleep 1
done
# Each retry, as the tasks said it.
for ((k = 1; k <= pieces; ++k)); do
    grep -h '^capture-on-slurm: piece .*; rendering it again' "$folder/piece-$k.log" >&2 2>/dev/null || true
done
if [ "$state" = COMPLETED ]; then
    echo "Joined into $output" >&2
    exit 0
fi
echo "capture-on-slurm: the join ended ${state:-in a state scontrol no longer knows}, so $output was not written" >&2
# What each piece that did not complete said last; Slurm's and the tries' own lines aside.
for ((k = 1; k <= pieces; ++k)); do
    said="$(grep -v -e '^slurmstepd' -e '^capture-on-slurm: ' -e '^[[:space:]]*$' "$folder/piece-$k.log" 2>/dev/null | tail -n 1 || true)"
    [ -z "$said" ] || echo "capture-on-slurm: piece $k: $said" >&2
done
exit 1
