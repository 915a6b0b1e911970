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
  samba smbclient
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  # The tests start private daemons of their own: no package may start the
  # machine's own smbd or cupsd while it is installed.
  policy=/usr/sbin/policy-rc.d
  own_policy=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' >"$policy"
    chmod 0755 "$policy"
    own_policy=1
  fi
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
  if [ "$own_policy" = 1 ]; then
    rm -f "$policy"
  fi
fi
# Nor at the next boot.
if command -v systemctl >/dev/null && [ -d /run/systemd/system ]; then
  systemctl disable --now smbd nmbd samba-ad-dc >/dev/null 2>&1 || true
fi
