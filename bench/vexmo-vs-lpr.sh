#!/bin/bash
# Speed of command-line submission: vexmo beside the spooler's own lpr.
#
# Inside the spooler sandbox the road of one job installs the package and
# adds a QRL II queue "road" through the library; the queue is then stopped,
# so that jobs only pile up in its spool folder and no driver runs meanwhile.
# In one run, N submissions of one small PostScript file go to that queue
# with "vexmo --no-gui -P road" (which starts the library, reads the
# configuration and the PPD, then runs lpr) and with "lpr -P road", side by
# side: with hyperfine when it is installed, else in a loop that alternates
# the two and times each with date +%s%N.  The script prints the mean time of
# each and their ratio; the goal is vexmo at most 2 times lpr.
#
# Usage: bench/vexmo-vs-lpr.sh [build directory] [bsd|lprng] [N]   (as root)
set -euo pipefail

# Inside the sandbox: $2 the build, $3 the number of submissions.
if [ "${1:-}" = "--inside" ]; then
    build=$2 n=$3
    export HOME=/tmp/road/home  # the road's; the machine's home stays as it is
    "$build/tests/road-of-a-job" --build "$build" --dir /tmp/road --out /tmp/road/stream.qrl2 >/tmp/road.log 2>&1 ||
        { cat /tmp/road.log >&2; echo "vexmo-vs-lpr: the road of one job failed" >&2; exit 1; }
    lpc stop road >/dev/null
    printf '%%!PS-Adobe-3.0\n%%%%Pages: 1\n%%%%EndComments\n%%%%Page: 1 1\n/Helvetica findfont 24 scalefont setfont\n72 720 moveto (One small page) show\nshowpage\n%%%%EOF\n' >/tmp/small.ps
    vexmo=(/tmp/road/root/bin/vexmo --no-gui -P road /tmp/small.ps)
    lpr=(/usr/bin/lpr -P road /tmp/small.ps)
    "${vexmo[@]}" && "${lpr[@]}" || { echo "vexmo-vs-lpr: a submission failed" >&2; exit 1; }

    if command -v hyperfine >/dev/null; then
        hyperfine -N --warmup 3 --runs "$n" --export-json /tmp/times.json \
            -n vexmo "${vexmo[*]}" -n lpr "${lpr[*]}" >&2
        read -r vexmo_ms lpr_ms < <(python3 -c '
import json, sys
r = {x["command"]: x["mean"] * 1000 for x in json.load(open("/tmp/times.json"))["results"]}
print("%.2f %.2f" % (r["vexmo"], r["lpr"]))')
        how="hyperfine, $n runs each"
    else
        total_vexmo=0 total_lpr=0
        for ((i = 0; i < n; i++)); do
            t0=$(date +%s%N)
            "${vexmo[@]}"
            t1=$(date +%s%N)
            "${lpr[@]}"
            t2=$(date +%s%N)
            total_vexmo=$((total_vexmo + t1 - t0))
            total_lpr=$((total_lpr + t2 - t1))
        done
        vexmo_ms=$(awk -v t="$total_vexmo" -v n="$n" 'BEGIN { printf "%.2f", t / n / 1e6 }')
        lpr_ms=$(awk -v t="$total_lpr" -v n="$n" 'BEGIN { printf "%.2f", t / n / 1e6 }')
        how="alternating loop, $n runs each"
    fi
    queued=$(ls /var/spool/lpd/road | grep -c '^[ch]f' || true)
    ratio=$(awk -v a="$vexmo_ms" -v b="$lpr_ms" 'BEGIN { printf "%.2f", a / b }')
    echo "$SPOOLER_SANDBOX: one small PostScript file to a stopped queue ($how; $queued jobs queued)"
    echo "  vexmo --no-gui -P road: $vexmo_ms ms"
    echo "  lpr -P road:            $lpr_ms ms"
    echo "  ratio vexmo / lpr:      $ratio (goal: at most 2)"
    exit 0
fi

src=$(cd "$(dirname "$0")/.." && pwd)
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
build=$(cd "${1:-$src/build}" && pwd)
spooler=${2:-bsd}
n=${3:-50}
[ "$(id -u)" = 0 ] || { echo "vexmo-vs-lpr: run me as root (the spooler sandbox needs it)" >&2; exit 1; }
[ -x "$build/tests/road-of-a-job" ] || { echo "vexmo-vs-lpr: build $build first (with the tests)" >&2; exit 1; }
bash "$src/tests/support/fetch-spoolers.sh" "$build/spoolers" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "# queues added by the road of one job" >"$work/printcap"
"$src/tests/support/spooler-sandbox.sh" --spoolers "$build/spoolers" --bind "$src" --bind "$build" \
    "$spooler" "$work/printcap" -- bash "$self" --inside "$build" "$n"
