#!/bin/bash
# Installs every Debian package that building and testing the package needs.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
packages=(
  build-essential cmake pkg-config clang libclang-rt-14-dev
  libxml2-dev zlib1g-dev libcups2-dev libcupsimage2-dev libgtk-3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  ghostscript cups cups-client cups-filters cups-ppdc
  openprinting-ppds foomatic-db-compressed-ppds hplip-data
  util-linux iproute2 procps xvfb xauth python3 locales
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
