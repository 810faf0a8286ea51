# shellcheck shell=bash
# Sourced by the farm scripts: asks the program what a capture's options resolve to, so the
# scripts keep no list of those options nor of their rules.
#   readCapturePlan PROGRAM [ARGUMENTS...]
# runs `PROGRAM ARGUMENTS... --plan`, which makes nothing, and sets plan_NAME for each NAME it
# prints (src/cli/capturePlan.h lists them). A bad option is the program's own line on standard
# error; the caller then exits with the program's status, 2, before anything has started.
readCapturePlan() {
    local text line status=0
    # NAME='value', quoted by the program as the shell reads it: nothing in it expands.
    local quoted="^[a-zA-Z]+='([^']|'\\\\'')*'\$"
    text="$("$@" --plan)" || status=$?
    [ "$status" -eq 0 ] || exit "$status"
    while IFS= read -r line; do
        if [[ "$line" =~ $quoted ]]; then
            eval "plan_$line"
        else
            echo "$(basename "$0" .sh): the program's plan has a line it cannot read: $line" >&2
            exit 1
        fi
    done <<<"$text"
}

# choosePieces ASKED EACH: sets pieces to ASKED (--pieces, empty when not given), which may not be
# more than the plan's mostPieces (exit 2), or else to EACH, a few for each machine, at most that.
# The plan's variables come from readCapturePlan, and pieces is the caller's.
# shellcheck disable=SC2154,SC2034
choosePieces() {
    local asked=$1 each=$2 line
    if [ -z "$asked" ]; then
        pieces=$((each < plan_mostPieces ? each : plan_mostPieces))
    elif [ "$asked" -gt "$plan_mostPieces" ]; then
        line="--pieces $asked is more than the $plan_frames frames of the capture"
        # A codec with rate caps keeps a second of frames, or more, in each piece.
        [ "$plan_fewestPieceFrames" -le 1 ] ||
            line+=" hold: $plan_mostPieces at most, as each piece of $plan_codec holds $plan_fewestPieceFrames frames at least, for its level's rate caps"
        echo "$(basename "$0" .sh): $line" >&2
        exit 2
    else
        pieces=$asked
    fi
}
