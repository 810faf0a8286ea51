#!/usr/bin/env bash
# Runs a command with DISPLAY set to a virtual X server of its own, on a free display.
set -euo pipefail

# -displayfd makes Xvfb choose a free display and print its number once it accepts clients,
# so reading that number is the wait. -noreset: by default Xvfb resets whenever its last client
# leaves, and a client connecting during a reset (one test starting as another ends) is refused.
# setsid: a Ctrl-C at the terminal goes to the command, which may clean up after itself while
# its X server still answers, and not to the server too.
coproc XVFB { exec setsid Xvfb -displayfd 1 -screen 0 1280x720x24 -nolisten tcp -noreset 2>/dev/null; }
trap 'kill "$XVFB_PID" 2>/dev/null || true' EXIT
read -r displayNumber <&"${XVFB[0]}"
export DISPLAY=":$displayNumber"
"$@"
