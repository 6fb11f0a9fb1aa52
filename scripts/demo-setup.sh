#!/usr/bin/env bash
# Sets up the demo in a folder of its own: a machine root with the simulated readers and
# tokens, the user's configuration and certificate stores, a Firefox profile, a stand-in
# browser and an Entrust of the demo's own. Whatever is there already is kept.
# Usage: demo-setup.sh DEMO-FOLDER BUILD-FOLDER
# Sourced, it also exports the environment the program runs in; either way it writes that
# environment to DEMO-FOLDER/environment (NAME=value lines) for callers that start the
# program themselves, with the token module's file for other tools.
set -euo pipefail
demo="$(mkdir -p "$1" && cd "$1" && pwd)"
build="$(cd "$2" && pwd)"
scripts="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bin="$build/bin"
export KESTROVA_MACHINE_ROOT="$demo/machine"
export XDG_CONFIG_HOME="$demo/config"
# The client library stand-in cleans the certificate cache; DEMO_CLIENT_LIBRARY=0 shows the
# program's own cleaning when the library is missing.
export KESTROVA_LIBRARY_PATH="$bin"
[ "${DEMO_CLIENT_LIBRARY:-1}" = 0 ] || KESTROVA_LIBRARY_PATH="$bin:$bin/client-library/complete"
mkdir -p "$KESTROVA_MACHINE_ROOT/registry" "$XDG_CONFIG_HOME"
if [ ! -f "$KESTROVA_MACHINE_ROOT/registry/HKLM.reg" ] && [ -f "$scripts/../resources/demo/HKLM.reg" ]; then
  cp "$scripts/../resources/demo/HKLM.reg" "$KESTROVA_MACHINE_ROOT/registry/HKLM.reg"
fi
# A first set-up makes four virtual readers: one with an initialised token (PIN, PUK and
# signature PIN as below, or as DEMO_PIN, DEMO_PUK and DEMO_SIGNATURE_PIN say), one with a blank
# token to initialise, one with a biometric token (PUK 12345678) whose sensor will see two
# fingers when they are enrolled, and one with an unknown Java Card to register. The initialised
# token has an off-line unlock credential under a key drawn at random here (or DEMO_OFFLINE_KEY,
# 48 hexadecimal digits), which kestrova-sim keeps to play the helpdesk. The README's demo table
# says the same (app/tests/DemoReadmeTest.cpp checks the two against each other).
sim="$bin/kestrova-sim"
if [ ! -e "$KESTROVA_MACHINE_ROOT/sim/readers" ] && [ -x "$sim" ]; then
  "$sim" add-reader "Kestrova Virtual Reader 0" > /dev/null
  "$sim" add-reader "Kestrova Virtual Reader 1" > /dev/null
  printf '%s\n%s\n%s\n' "${DEMO_PUK:-12345678}" "${DEMO_PIN:-1234}" "${DEMO_SIGNATURE_PIN:-123456}" |
    "$sim" create DEMO0001 --label "Demo token" --model 19C4040000040000 --puk - --pin - --insert 0 \
      --signature-pin - \
      --offline-key "${DEMO_OFFLINE_KEY:-$(openssl rand -hex 24)}"
  echo "Off-line PIN unlock of the demo token: the helpdesk's response comes from" >&2
  echo "  KESTROVA_MACHINE_ROOT=$KESTROVA_MACHINE_ROOT $sim offline-response DEMO0001 --challenge '<challenge>'" >&2
  "$sim" create DEMO0002 --blank --model 19C404000004000D --insert 1
  "$sim" add-reader "Kestrova Virtual Reader 2" > /dev/null
  "$sim" create DEMO0003 --label "Biometric token" --model 18C4040000040000 --puk 12345678 --fingers 2 \
    --insert 2
  "$sim" finger DEMO0003 23 20
  # An unknown Java Card: Token > Query Unknown Token registers it as a copy of the demo's
  # known card type; its ATR comes through the PC/SC stand-in that the demo registry names.
  "$sim" add-reader "Kestrova Virtual Reader 3" > /dev/null
  "$sim" create DEMO0004 --unknown --model 19C10400000D0000 --insert 3
  "$sim" javacard reader "Kestrova Virtual Reader 3" --atr 3B8780014B455354524F562C
  "$scripts/demo-digital-ids.sh" "$sim" DEMO0001
  # Data objects to browse beside the digital ID: one public, one private.
  "$sim" add-object DEMO0001 --class data --value "Demo data" --label "Demo data object" > /dev/null
  printf '%s\n' "${DEMO_PIN:-1234}" |
    "$sim" add-object DEMO0001 --class data --value "Private demo data" --label "Private demo data" \
      --private --pin - > /dev/null
fi
# The installers work on a Firefox profile, a stand-in browser and an Entrust of the demo's own.
export HOME="$demo/home"
firefox_data="$HOME/.mozilla/firefox"
if [ ! -f "$firefox_data/profiles.ini" ] && command -v certutil > /dev/null; then
  mkdir -p "$firefox_data/demo.default"
  certutil -N -d "sql:$firefox_data/demo.default" --empty-password
  printf '[Profile0]\nName=demo\nIsRelative=1\nPath=demo.default\nDefault=1\n' > "$firefox_data/profiles.ini"
fi
mkdir -p "$demo/browser"
if [ ! -x "$demo/browser/firefox" ]; then
  printf '#!/bin/sh\nexit 0\n' > "$demo/browser/firefox"
  chmod +x "$demo/browser/firefox"
  printf '[App]\nVersion=demo\n' > "$demo/browser/application.ini"
fi
# A browser takes an old default profile as its own only where it finds the mark it leaves in a
# profile it has opened: the demo's browser has opened the demo's profile once.
if [ -d "$firefox_data/demo.default" ] && [ ! -f "$firefox_data/demo.default/compatibility.ini" ]; then
  printf '[Compatibility]\nLastVersion=demo\nLastPlatformDir=%s\n' "$(cd "$demo/browser" && pwd -P)" \
    > "$firefox_data/demo.default/compatibility.ini"
fi
# The demo's browser is the only one it finds, whatever is installed on the machine.
export KESTROVA_BROWSER_PATH="$demo/browser"
windows="$KESTROVA_MACHINE_ROOT/windows"
if [ ! -f "$windows/Entrust.ini" ]; then
  mkdir -p "$windows/system32"
  printf '[Entrust Settings]\r\nCryptokiLibraryNT=C:\\Windows\\System32\\other.dll\r\n' > "$windows/Entrust.ini"
  : > "$windows/system32/BRELVANTO.DLL"
fi
# Without a session bus the toolkit's settings store (dconf) fails at every change it commits
# and says so on the terminal, some two hundred lines a start: the demo keeps those settings in
# memory instead.
settings=()
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  export GSETTINGS_BACKEND=memory
  settings=(GSETTINGS_BACKEND)
fi
{
  for name in KESTROVA_MACHINE_ROOT XDG_CONFIG_HOME KESTROVA_LIBRARY_PATH HOME KESTROVA_BROWSER_PATH "${settings[@]}"; do
    printf '%s=%s\n' "$name" "${!name}"
  done
  # Not read by the program: the module file that other PKCS #11 tools name to reach the
  # demo's tokens (with KESTROVA_MACHINE_ROOT as above).
  printf 'KESTROVA_DEMO_MODULE=%s\n' "$bin/libquilmora.so"
} > "$demo/environment"
