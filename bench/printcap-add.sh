#!/bin/bash
# Cost of adding one queue to a printcap of many entries, under the real
# LPRng and BSD lpd in the spooler sandbox: the library starts on a printcap
# of N entries and adds one queue through the adapter (bench-printcap-add),
# beside what the spooler's own "lpc status all" takes on that printcap.
# Run for N and 2N, so that a cost growing faster than the work shows as a
# ratio well above 2.  The goal: under 1 s for the addition at N = 10000.
#
# Usage: bench/printcap-add.sh [build directory] [N]   (as root)
set -euo pipefail

# Inside the sandbox: $2 the build, $3 the work folder, $4 the entries.
if [ "${1:-}" = "--inside" ]; then
    build=$2 work=$3 count=$4
    # The sandbox starts lpd on a printcap of one entry (LPRng's checkpc at
    # the start costs the square of the entries); the long one replaces it.
    awk -v n="$count" 'BEGIN { for (i = 0; i < n; i++) printf "q%d|alias%d:\\\n\t:sh:\\\n\t:mx#0:\\\n\t:lp=/dev/null:\n\n", i, i }' \
        >/etc/printcap
    [ "$SPOOLER_SANDBOX" = bsd ] || lpc reread >/dev/null
    t0=$(date +%s%N)
    lpc status all >/dev/null 2>&1 || true
    t1=$(date +%s%N)
    spooler=$(awk -v t=$((t1 - t0)) 'BEGIN { printf "%.3f", t / 1e9 }')
    result=$("$build/bench/bench-printcap-add" "$work/orvexprint-$SPOOLER_SANDBOX.cfg" added 2>"$work/add.err")
    printf '%-6s %6d entries: %s; lpc status all: %s s\n' "$SPOOLER_SANDBOX" "$count" "$result" "$spooler"
    exit 0
fi

src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
n=${2:-10000}
[ "$(id -u)" = 0 ] || { echo "printcap-add: run as root (the sandbox needs namespaces)" >&2; exit 1; }
[ -x "$build/bench/bench-printcap-add" ] || { echo "printcap-add: build bench-printcap-add first" >&2; exit 1; }
bash "$src/tests/support/fetch-spoolers.sh" "$build/spoolers" >/dev/null

work=$(mktemp -d "$build/printcap-add.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root/filters"
for spooler in bsd lprng; do
    printf '<?xml version="1.0"?>\n<orvex root="%s/root" system="%s"/>\n' "$work" "$spooler" >"$work/orvexprint-$spooler.cfg"
done
printf 'first:sh:sd=/var/spool/lpd/first:lp=/dev/null:\n' >"$work/printcap"
for count in "$n" $((2 * n)); do
    for spooler in bsd lprng; do
        "$src/tests/support/spooler-sandbox.sh" --spoolers "$build/spoolers" --bind "$work" --bind "$build" \
            "$spooler" "$work/printcap" -- bash "$src/bench/printcap-add.sh" --inside "$build" "$work" "$count"
    done
done
