#!/usr/bin/env bash
# Installs the Debian packages the build, the demo and the tests need, when any is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang libclang-rt-14-dev
  libwxgtk3.2-dev libssl-dev libp11-kit-dev libpcsclite-dev libfontconfig-dev pcscd libnss3-dev libnss3-tools
  googletest libgtest-dev libgmock-dev
  xvfb xauth fonts-dejavu-core adwaita-icon-theme imagemagick
  softhsm2 opensc vsmartcard-vpcd openssl xdotool strace openbox acl
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
