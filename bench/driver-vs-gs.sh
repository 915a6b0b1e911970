#!/bin/bash
# Speed and memory of the QRL II spooler filter beside Ghostscript alone.
#
# A 50-page text document at 600 dpi goes through qrl2raster, which runs
# Ghostscript itself and renders each page while Ghostscript draws the next;
# in the same run Ghostscript alone renders the same document to pbmraw into
# /dev/null with the same options.  The script prints the best wall-clock
# time of each, their ratio, and the peak resident memory of the driver's own
# process (Ghostscript, its child, is not counted) beside Ghostscript's.
#
# The driver reads /etc/orvexprint.cfg, so it runs in a private mount
# namespace where /etc shows a configuration of this run (root, or a kernel
# that allows user namespaces, is needed for that).
#
# Usage: bench/driver-vs-gs.sh [build directory] [runs]
set -euo pipefail

# Inside the private namespace: $2 work folder, $3 runs, $4 driver.
if [ "${1:-}" = "--inside" ]; then
    tmp=$2 runs=$3 driver=$4
    mount -t overlay overlay -o "lowerdir=/etc,upperdir=$tmp/upper,workdir=$tmp/work" /etc
    gs_args=(-dNOPAUSE -dBATCH -dSAFER -q -sOutputFile=/dev/null -sDEVICE=pbmraw -r600
             -dDEVICEWIDTHPOINTS=595 -dDEVICEHEIGHTPOINTS=841 -dFIXEDMEDIA "$tmp/doc.ps")
    # The spooler filter's arguments: queue (argv[0]), job id, user, title, copies, options, file.
    driver_args=(1 bench report 1 "" "$tmp/doc.ps")
    now() { date +%s.%N; }
    less() { awk -v a="$1" -v b="$2" 'BEGIN { print (a < b) ? a : b }'; }

    best_gs=1e9 best_driver=1e9
    for ((i = 0; i < runs; i++)); do
        t0=$(now)
        gs "${gs_args[@]}"
        t1=$(now)
        (exec -a bench "$driver" "${driver_args[@]}" > "$tmp/stream" 2> "$tmp/driver.err") ||
            { cat "$tmp/driver.err" >&2; echo "qrl2raster failed." >&2; exit 1; }
        t2=$(now)
        best_gs=$(less "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" "$best_gs")
        best_driver=$(less "$(awk -v a="$t1" -v b="$t2" 'BEGIN { print b - a }')" "$best_driver")
    done

    # Peak resident memory (VmHWM, kB) of one process, sampled until it ends
    # (run in this shell, which alone can wait for it).
    peak_of() {
        local pid=$1 peak=0 hwm
        while kill -0 "$pid" 2>/dev/null; do
            hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
            [ -n "$hwm" ] && peak=$hwm
            sleep 0.02
        done
        wait "$pid" || { echo "A measured program failed." >&2; exit 1; }
        echo "$peak"
    }
    # The subshell execs the driver: its pid is the driver's.
    (exec -a bench "$driver" "${driver_args[@]}" > /dev/null 2> "$tmp/driver.err") &
    peak_of $! > "$tmp/driver-peak"
    gs "${gs_args[@]}" &
    peak_of $! > "$tmp/gs-peak"
    driver_kb=$(cat "$tmp/driver-peak") gs_kb=$(cat "$tmp/gs-peak")

    awk -v gs="$best_gs" -v drv="$best_driver" -v runs="$runs" -v gkb="$gs_kb" -v dkb="$driver_kb" \
        -v bytes="$(stat -c %s "$tmp/stream")" 'BEGIN {
        printf "Document:          50 pages of text, A4, 600 dpi; printer stream of %d bytes\n", bytes
        printf "Ghostscript alone: %.2f s (best of %d runs), peak memory %.1f MB\n", gs, runs, gkb / 1024
        printf "qrl2raster:        %.2f s (best of %d runs), peak memory of its own process %.1f MB\n", drv, runs, dkb / 1024
        printf "Ratio:             %.3f (goal: at most 1.15; memory goal: under 16 MB)\n", drv / gs
    }'
    exit 0
fi

src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
runs=${2:-5}
driver=$build/drivers/qrl2raster
[ -x "$driver" ] || { echo "No $driver: build the package first." >&2; exit 2; }
command -v gs >/dev/null || { echo "Ghostscript (gs) is not installed." >&2; exit 2; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
chmod 755 "$tmp"
mkdir -p "$tmp/root/ppd/C" "$tmp/upper" "$tmp/work"
cp "$src/data/ppd/C/Orvex-QL6.ppd" "$tmp/root/ppd/C/"
cat > "$tmp/upper/orvexprint.cfg" <<EOF
<?xml version="1.0"?>
<orvex root="$tmp/root" system="lprng">
<printer queue="bench" ppd="ppd/C/Orvex-QL6.ppd"/>
</orvex>
EOF
printf 'bench:\\\n\t:sh:\\\n\t:sd=/var/spool/lpd/bench:\\\n\t:lp=/dev/null:\n\n' > "$tmp/upper/printcap"

# Fifty A4 pages of running text in three fonts, every line different.
awk 'BEGIN {
    print "%!PS-Adobe-3.0"; print "%%Title: Benchmark text"; print "%%Pages: 50"; print "%%EndComments"
    split("Times-Roman Helvetica Courier", fonts, " ")
    words = "the printer driver cuts every page into bands compresses them and writes the stream while " \
            "Ghostscript draws the next page of the document in another process joined by a pipe"
    n = split(words, w, " ")
    for (p = 1; p <= 50; p++) {
        printf "%%%%Page: %d %d\n/%s findfont 10 scalefont setfont\n", p, p, fonts[p % 3 + 1]
        for (l = 0; l < 64; l++) {
            line = sprintf("%d.%d", p, l)
            for (k = 0; k < 14; k++)
                line = line " " w[(p * 7 + l * 3 + k * 5) % n + 1]
            printf "50 %d moveto (%s) show\n", 790 - l * 12, line
        }
        print "showpage"
    }
    print "%%EOF"
}' > "$tmp/doc.ps"

unshare --mount --map-root-user "$0" --inside "$tmp" "$runs" "$driver"
