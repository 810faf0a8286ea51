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
