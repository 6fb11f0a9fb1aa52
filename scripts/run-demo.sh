#!/usr/bin/env bash
# Starts Trevalo on the simulated token module, with a demo machine root under the build folder.
set -euo pipefail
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
