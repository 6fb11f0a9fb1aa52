#!/usr/bin/env bash
# Runs every test of a configured build folder. Each GUI test program starts an Xvfb server
# of its own (testing/PrivateDisplay.h); the one started here only gives the run a DISPLAY
# for anything a test starts outside that harness.
set -euo pipefail
build=${1:-build}
jobs=$(nproc)

export LANG=C.UTF-8 NO_AT_BRIDGE=1 GDK_BACKEND=x11
# The toolkit's libraries keep some memory until exit; leaks are hunted with the sanitize
# build's own runs, not reported for every GUI test. The toolkit's base library also frees
# with free() memory of its class table that it took with new, as it loads, before any of
# our code runs: that mismatch is not ours to report either.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:alloc_dealloc_mismatch=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Xvfb picks a free display itself (-displayfd): several test runs on one machine never
# share, or lose, a server.
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -f "$fifo"' EXIT
read -r display <"$fifo"
export DISPLAY=":$display"

# CTest gives each test a process of its own; these run many tests in one process, again and
# again, so that a test that leaves the process otherwise than it found it (a module still
# loaded, a stop flag raised, a variable or a file left) fails here. Each runs in its program's
# build folder, as CTest runs it. Fast programs run whole, the slow ones as filters of the tests
# that once left something behind and of those that found it.
# The sanitizer build's tools (modutil, pkcs11-tool) come first on the path, as CTest has them.
repeat() {
  local program=$1 folder=$2 filter=$3 times=${4:-2} top bin
  top="$(cd "$build" && pwd)"
  bin="$top/bin"
  echo "Repeated in one process: $program --gtest_filter='$filter'"
  (cd "$build/$folder" && PATH="$top/sanitizer-tools:$PATH" KESTROVA_LIBRARY_PATH="$bin" "$bin/$program" \
    --gtest_filter="$filter" --gtest_repeat="$times" --gtest_brief=1) ||
    { echo "FAILED: $program repeated in one process"; exit 1; }
}
repeat core_tests core '*TokenMonitor*:*CryptokiLibrary*:*QueryUnknownToken*:*ModuleCleanUps*:*TokenState*:ModuleSearch.*' 3
repeat app_tests app 'WindowCommandRoads.QueryUnknownToken*' 3
repeat app_tests app 'Signals/StartRoads.*'
# What a window manager leaves in the toolkit (the frame sizes it reported) would lay out the
# windows of the tests after it: the tests that run one, and a whole program with windows after it.
repeat app_tests app 'DialogFirstFocus*:WindowPlaceRoads*'
repeat shell_tests shell '*'
for whole in asn1_tests:certs/asn1 certreg_tests:sim/certreg testing_tests:testing simjavacard_tests:sim/javacard \
  resources_tests:resources browser_tests:integration/browser registrar_tests:registrar \
  simstore_tests:sim/token-module platform_tests:platform tokenops_tests:tokenops certs_tests:certs; do
  repeat "${whole%%:*}" "${whole#*:}" '*'
done
repeat integration_tests integration 'BrowserInstallerTest.*'
repeat p12import_tests certs/P12Import \
  'Modules/CertificateImportCommandsTest.AFileWithoutACertificateFails/*:Modules/P12ImportTest.ImportsFilesOfEveryExportForm/*'

# Last, so that its summary closes the run. Each test's time limit is its own
# (cmake/Kestrova.cmake), scaled for the sanitizer build.
ctest --test-dir "$build" --output-on-failure -j "$jobs"
