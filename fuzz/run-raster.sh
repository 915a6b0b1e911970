#!/bin/bash
# Builds the libFuzzer targets of the LZ band decoder and the page readers
# with clang (with AddressSanitizer and UBSan) and runs each for a short
# time on a corpus seeded with page images that Ghostscript renders from the
# raster test fixtures and with a small encoded band. Exits non-zero when the
# build fails or a fuzzer finds a crash, a leak or undefined behaviour.
# usage: fuzz/run-raster.sh [SECONDS] (default 60 each); build in
# $FUZZ_BUILD_DIR (default build-fuzz in the source tree).
set -eu
seconds=${1:-60}
src=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$src/build-fuzz}

for tool in clang++ gs; do
    if ! command -v $tool >/dev/null; then
        echo "ERROR: $tool is needed to build and seed the fuzz targets" >&2
        exit 1
    fi
done
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DOVK_FUZZ=ON -DOVK_SANITIZE=ON -DOVK_TESTS=OFF -DOVK_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz-lz-decode fuzz-page-readers -j"$(nproc)" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/pages" "$work/lz"
render() {  # seed-name prefix-bytes device options...
    local name=$1 prefix=$2 device=$3
    shift 3
    printf "$prefix" > "$work/pages/$name"
    gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE="$device" -r18 -dDEVICEWIDTHPOINTS=100 \
        -dDEVICEHEIGHTPOINTS=60 -dFIXEDMEDIA "$@" -sOutputFile=- \
        "$src/tests/support/raster/shapes.ps" >> "$work/pages/$name" 2>/dev/null
}
# First byte: reader (0 PNM, 1 CUPS raster, 2 bitcmyk) and margins; then the
# CMYK page size (25 x 15 pixels: width 1 + 4 * 6, height 1 + 14).
render pbmraw '\x00\x06\x0e' pbmraw
render pbm '\x24\x06\x0e' pbm
render pgm '\x00\x06\x0e' pgm
render ppmraw '\x48\x06\x0e' ppmraw
render cups '\x01\x06\x0e' cups
render cups-rgb '\x01\x06\x0e' cups -dcupsColorSpace=1 -dcupsBitsPerColor=8
render bitcmyk '\x02\x06\x0e' bitcmyk
# A band of 16 x 1 bytes: one literal, then a match of 15 at distance 1.
{
    printf '\x0f\x04\x00\xef\xcd\xab\x09\x00\x00\x00\x00'
    for _ in $(seq 64); do printf '\x01\x00'; done
    printf '\x00\x41\x8c\x00'
} > "$work/lz/match"
printf '\x0f\x04\x02some band bytes to code' > "$work/lz/plain"

status=0
"$build/fuzz/fuzz-lz-decode" -artifact_prefix="$build/" -max_total_time="$seconds" -max_len=16384 -rss_limit_mb=2048 \
    -dict="$src/fuzz/raster.dict" -print_final_stats=1 "$work/lz" || status=1
"$build/fuzz/fuzz-page-readers" -artifact_prefix="$build/" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
    -dict="$src/fuzz/raster.dict" -print_final_stats=1 "$work/pages" || status=1
exit $status
