#!/usr/bin/env bash
# Starts Trevalo on the simulated token module, with a demo machine root under the build folder.
# With --running alone it only looks: it says so and succeeds when Trevalo already runs for
# this user, and fails otherwise (`make run` looks before it configures and builds anything).
set -euo pipefail
# A second Trevalo of the same user ends at once without a word, as it must; say so here
# instead. The program's single-instance lock file holds the running one's process id, and
# the program takes a live process of that id for a running Trevalo, as this does.
running_trevalo() {
  local runtime=${XDG_RUNTIME_DIR:+$XDG_RUNTIME_DIR/kestrova}
  local lock="${runtime:-/tmp/kestrova-$(id -u)}/{7A0732C4-1B9E-4EF4-8743-1FECE05BE297} - $(id -un)"
  [ -f "$lock" ] || return 1
  local pid
  pid=$(tr -d '\0' < "$lock")
  [[ $pid =~ ^[1-9][0-9]*$ ]] && kill -0 "$pid" 2> /dev/null && echo "$pid"
}
if pid=$(running_trevalo); then
  echo "Trevalo is already running for this user (process $pid): use its window, or close it first."
  exit 0
fi
[ "${1:-}" = --running ] && exit 1
build=${1:-build}
# Whatever follows the build folder goes to the program.
[ $# -gt 0 ] && shift
. "$(dirname "$0")/demo-setup.sh" "$build/demo" "$build"
program="$build/bin/trevalo"
if [ ! -x "$program" ]; then
  echo "Trevalo is not built yet: the build has no main program." >&2
  exit 1
fi
exec "$program" "$@"
