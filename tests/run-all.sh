#!/bin/bash
# Installs the packages, builds the package plainly and under AddressSanitizer
# and UndefinedBehaviorSanitizer, and runs every test in both builds.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  bash "$src/tests/install-deps.sh"
fi

run() {  # run BUILD-DIR CMAKE-OPTIONS...
  local dir=$1; shift
  cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600
}

run "$src/build" -DOVK_BENCH=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS=suppressions=$src/tests/support/lsan.supp \
  run "$src/build-asan" -DOVK_SANITIZE=ON -DOVK_BENCH=OFF
# A short run of every libFuzzer target (each script: fuzz/run-NAME.sh SECONDS).
for fuzz in "$src"/fuzz/run-*.sh; do
  [ -f "$fuzz" ] && FUZZ_BUILD_DIR="$src/build-fuzz" bash "$fuzz" 20
done
