#!/bin/bash
# Builds the PPD reader's libFuzzer target with clang (with AddressSanitizer
# and UBSan) and runs it for a short time on a corpus seeded with the PPD
# test fixtures. Exits non-zero when the build fails or the fuzzer finds a
# crash, a leak or undefined behaviour.
# usage: fuzz/run-ppd.sh [SECONDS] (default 60); build in $FUZZ_BUILD_DIR
# (default build-fuzz in the source tree).
set -eu
seconds=${1:-60}
src=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$src/build-fuzz}

if ! command -v clang++ >/dev/null; then
    echo "ERROR: clang++ is needed to build the fuzz targets" >&2
    exit 1
fi
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DOVK_FUZZ=ON -DOVK_SANITIZE=ON -DOVK_TESTS=OFF -DOVK_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz-ppd-read -j"$(nproc)" >/dev/null

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cp "$src"/tests/support/ppd/*.ppd "$corpus"/
# Small seeds that start in the middle of the interesting statements.
printf '*PPD-Adobe: "4.3"\n*OpenUI *PageSize: PickOne\n*PageSize A4/A4: "<1B 45>"\n' > "$corpus/seed-hex"
printf '*PPD-Adobe: "4.3"\r*Font F: Standard "(1 0)" Standard ROM\r*?Q: "\r"\r' > "$corpus/seed-cr"

"$build/fuzz/fuzz-ppd-read" -max_total_time="$seconds" -max_len=131072 -rss_limit_mb=2048 \
    -dict="$src/fuzz/ppd.dict" -print_final_stats=1 "$corpus"
