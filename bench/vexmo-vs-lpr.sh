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
# With "cups" the road runs beside a private cupsd; its queue is paused, and
# "vexmo --no-gui -P road" (which runs lp) goes beside "lp" to the same
# scheduler.  Then 199 more queues are added and the library's start on that
# scheduler is timed (bench-library-start); the goal is under 50 ms.
#
# Usage: bench/vexmo-vs-lpr.sh [build directory] [bsd|lprng|cups] [N]   (as root)
set -euo pipefail

# Times the commands in the arrays a and b side by side, $n runs each; sets
# a_ms, b_ms (mean milliseconds) and how.
compare() {
    "${a[@]}" >/dev/null && "${b[@]}" >/dev/null || { echo "vexmo-vs-lpr: a submission failed" >&2; exit 1; }
    if command -v hyperfine >/dev/null; then
        hyperfine -N --warmup 3 --runs "$n" --export-json /tmp/times.json \
            -n a "${a[*]}" -n b "${b[*]}" >&2
        read -r a_ms b_ms < <(python3 -c '
import json, sys
r = {x["command"]: x["mean"] * 1000 for x in json.load(open("/tmp/times.json"))["results"]}
print("%.2f %.2f" % (r["a"], r["b"]))')
        how="hyperfine, $n runs each"
    else
        local total_a=0 total_b=0 t0 t1 t2 i
        for ((i = 0; i < n; i++)); do
            t0=$(date +%s%N)
            "${a[@]}" >/dev/null
            t1=$(date +%s%N)
            "${b[@]}" >/dev/null
            t2=$(date +%s%N)
            total_a=$((total_a + t1 - t0))
            total_b=$((total_b + t2 - t1))
        done
        a_ms=$(awk -v t="$total_a" -v n="$n" 'BEGIN { printf "%.2f", t / n / 1e6 }')
        b_ms=$(awk -v t="$total_b" -v n="$n" 'BEGIN { printf "%.2f", t / n / 1e6 }')
        how="alternating loop, $n runs each"
    fi
    ratio=$(awk -v a="$a_ms" -v b="$b_ms" 'BEGIN { printf "%.2f", a / b }')
}

small_page() {
    printf '%%!PS-Adobe-3.0\n%%%%Pages: 1\n%%%%EndComments\n%%%%Page: 1 1\n/Helvetica findfont 24 scalefont setfont\n72 720 moveto (One small page) show\nshowpage\n%%%%EOF\n' >/tmp/small.ps
}

# Under CUPS, run by the road of one job while its private cupsd still runs.
if [ "${OVK_BENCH_STAGE:-}" = cups ]; then
    build=$OVK_BENCH_BUILD n=$OVK_BENCH_RUNS server=$OVK_ROAD_SERVER
    /usr/sbin/cupsdisable -h "$server" road
    small_page
    a=(/tmp/road/root/bin/vexmo --no-gui -P road /tmp/small.ps)
    b=(/usr/bin/lp -h "$server" -d road /tmp/small.ps)
    compare
    echo "cups: one small PostScript file to a paused queue of a private cupsd ($how)"
    echo "  vexmo --no-gui -P road:     $a_ms ms"
    echo "  lp -h $server -d road: $b_ms ms"
    echo "  ratio vexmo / lp:           $ratio (goal: at most 2)"
    for ((i = 1; i < 200; i++)); do
        /usr/sbin/lpadmin -h "$server" -p "bench$i" -v socket://127.0.0.1:9 -P "$OVK_BENCH_PPD" ||
            { echo "vexmo-vs-lpr: lpadmin failed" >&2; exit 1; }
    done
    echo "  $("$build/bench/bench-library-start" /tmp/road/root/orvexprint.cfg 20 | tr '\n' ' ')(goal: under 50 ms)"
    exit 0
fi

# Inside the sandbox: $2 the build, $3 the number of submissions.
if [ "${1:-}" = "--inside" ]; then
    build=$2 n=$3
    export HOME=/tmp/road/home  # the road's; the machine's home stays as it is
    if [ "$SPOOLER_SANDBOX" = cups ]; then
        OVK_BENCH_STAGE=cups OVK_BENCH_BUILD=$build OVK_BENCH_RUNS=$n OVK_BENCH_PPD=$4 \
            "$build/tests/road-of-a-job" --build "$build" --dir /tmp/road --out /tmp/road/stream.qrl2 \
            --then "$0" 2>/tmp/road.log | grep -v '^road-of-a-job: \|^QRL II stream\|^  request id' ||
            { cat /tmp/road.log >&2; echo "vexmo-vs-lpr: the road of one job failed" >&2; exit 1; }
        exit 0
    fi
    "$build/tests/road-of-a-job" --build "$build" --dir /tmp/road --out /tmp/road/stream.qrl2 >/tmp/road.log 2>&1 ||
        { cat /tmp/road.log >&2; echo "vexmo-vs-lpr: the road of one job failed" >&2; exit 1; }
    lpc stop road >/dev/null
    small_page
    a=(/tmp/road/root/bin/vexmo --no-gui -P road /tmp/small.ps)
    b=(/usr/bin/lpr -P road /tmp/small.ps)
    compare
    queued=$(ls /var/spool/lpd/road | grep -c '^[ch]f' || true)
    echo "$SPOOLER_SANDBOX: one small PostScript file to a stopped queue ($how; $queued jobs queued)"
    echo "  vexmo --no-gui -P road: $a_ms ms"
    echo "  lpr -P road:            $b_ms ms"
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
[ "$spooler" = cups ] || bash "$src/tests/support/fetch-spoolers.sh" "$build/spoolers" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "# queues added by the road of one job" >"$work/printcap"
"$src/tests/support/spooler-sandbox.sh" --spoolers "$build/spoolers" --bind "$src" --bind "$build" \
    "$spooler" "$work/printcap" -- bash "$self" --inside "$build" "$n" "$src/tests/support/cups/postscript.ppd"
