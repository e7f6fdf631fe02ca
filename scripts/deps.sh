#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing (run as root, or
# with sudo available). Safe to run any number of times.
set -euo pipefail

packages=(
  g++ cmake ninja-build ccache pkgconf make
  libssl-dev openssl zlib1g-dev libcurl4-openssl-dev libcpp-httplib-dev libbrotli-dev
  libsqlite3-dev libargon2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-svg-dev
  xvfb xauth xdotool imagemagick fonts-dejavu-core
  dbus-daemon dbus-bin at-spi2-core python3-dbus time
  mold lld
  clang-format
)
[ $# -gt 0 ] && packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
if ! $sudo apt-get install -y --no-install-recommends "${missing[@]}"; then
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
