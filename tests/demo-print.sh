#!/bin/bash
# The main job: builds the package, installs its tree into a private folder
# and shows the configuration that the programs of that installation use.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${OVK_DEMO_BUILD:-$src/build-demo}
root=${OVK_DEMO_ROOT:-$build/root}

if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  bash "$src/tests/install-deps.sh"
fi
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVK_TESTS=OFF -DOVK_BENCH=OFF \
      -DCMAKE_INSTALL_PREFIX="$root" >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
cmake --install "$build" >/dev/null

echo "Installed the package into $root:"
(cd "$root" && find . -maxdepth 1 -mindepth 1 | sort | sed 's|^\./|  |')
echo "Configuration $root/orvexprint.cfg:"
sed 's/^/  /' "$root/orvexprint.cfg"
