# shellcheck shell=bash
# Sourced by run-tests.sh and run-sanitized-tests.sh: how many tests run at once, the compiler
# cache, and each step timed, so that a run says where its time went.

# As many tests at once as this process may use cores (nproc follows its CPU affinity), and at
# least four: many tests spend their time waiting (on a window, Wine's start, music played in
# real time), and on two cores the first pass took 1.6 times as long two at a time as four at a
# time (bench/RESULTS.md).
cores="$(nproc)"
# shellcheck disable=SC2034 # read by the scripts that source this one
testJobs=$((cores > 4 ? cores : 4))

# Every build the tests make (both passes, the Windows exe and its libraries, the page, the Linux
# folder, the package) compiles through ccache when it is there, into its own cache
# (~/.cache/ccache, or CCACHE_DIR): the next run compiles only what changed. CMake takes these
# when it first configures a build folder.
if command -v ccache >/dev/null; then
    export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi

# timedStep NAME COMMAND...: runs the command, then says in one line how long the step took, also
# when it failed (scripts/test-fresh-machine.sh collects these lines).
timedStep() {
    local name="$1" started=$SECONDS status=0
    shift
    "$@" || status=$?
    local outcome=""
    [ "$status" -eq 0 ] || outcome=", and failed"
    echo "run-tests: step \"$name\" took $((SECONDS - started)) s$outcome"
    return "$status"
}
