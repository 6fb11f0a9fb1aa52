#!/usr/bin/env bash
# Measures how soon after its start Trevalo holds the close signals (SIGTERM, SIGINT, SIGHUP), on
# an X display of its own (Xvfb): strace's time from execve to the hold, and how the program ends
# when each signal is sent at given delays after its start. Prints the load average with them:
# run it once on an idle machine and once with every CPU busy (for instance beside one
# `sha1sum /dev/zero` per CPU) to see both.
# Usage: scripts/measure-early-signals.sh [BUILD-FOLDER [RUNS [DELAY_MS...]]]
#        (build first: cmake --build BUILD-FOLDER --target kestrova-bench-early-signals)
set -euo pipefail
build=${1:-build}
[ $# -gt 0 ] && shift
bench="$build/bin/kestrova-bench-early-signals"
if [ ! -x "$bench" ]; then
  echo "$bench is not built: cmake --build $build --target kestrova-bench-early-signals" >&2
  exit 1
fi
command -v strace > /dev/null || echo "strace is not installed: the hold's time is not measured" >&2
# The display's number comes from the server itself, once it is ready for clients.
exec {ready}< <(Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2> /dev/null & echo "pid $!")
read -r _ server <&"$ready"
read -r display <&"$ready"
trap 'kill "$server" 2> /dev/null' EXIT
DISPLAY=":$display" "$bench" "$@"
