#!/usr/bin/env bash
# Installs what building, testing and running the programs need on Debian 12.
# Run as root (or through sudo).
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev
  googletest libgtest-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libudev-dev umockdev libumockdev-dev
  nlohmann-json3-dev
  fonts-dejavu-core fonts-liberation
  xvfb xauth
  dpkg-dev file lintian desktop-file-utils appstream man-db
  g++-mingw-w64-x86-64-posix wine wine64 wixl xdotool
  ser2net
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi
apt-get update -qq
apt-get install -y -qq "${missing[@]}"
