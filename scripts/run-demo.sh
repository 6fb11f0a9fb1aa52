#!/usr/bin/env bash
# Starts Trevalo on the simulated token module, with a demo machine root under the build folder.
set -euo pipefail
build=${1:-build}
demo="$(cd "$build" && pwd)/demo"
export KESTROVA_MACHINE_ROOT="$demo/machine"
export XDG_CONFIG_HOME="$demo/config"
export KESTROVA_LIBRARY_PATH="$(cd "$build" && pwd)/bin"
mkdir -p "$KESTROVA_MACHINE_ROOT/registry" "$XDG_CONFIG_HOME"
if [ ! -f "$KESTROVA_MACHINE_ROOT/registry/HKLM.reg" ] && [ -f resources/demo/HKLM.reg ]; then
  cp resources/demo/HKLM.reg "$KESTROVA_MACHINE_ROOT/registry/HKLM.reg"
fi
program="$build/bin/trevalo"
if [ ! -x "$program" ]; then
  echo "Trevalo is not built yet: the build has no main program." >&2
  exit 1
fi
exec "$program" "$@"
