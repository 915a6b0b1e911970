#!/bin/bash
# Speed and memory of the raster drivers beside Ghostscript alone, as users
# run them.
#
# Text: 50 A4 pages of running text at 600 dpi through qrl2feed (the LPD
# input filter, the job on standard input) and qrl2raster (the spooler
# filter, the job named as a file).  Colour: three photo-like A4 pages
# (tests/support/raster/photo.ps) through qrlcfeed and qrlcraster.  Each
# driver runs Ghostscript itself and codes each page while Ghostscript draws
# the next.  In the same run, alternating with the drivers, Ghostscript alone
# renders the same file by name with the same options into a pipe
# ("gs ... file | cat"); every driver's stream goes into a pipe as well.
# The script prints the median wall-clock time of each and the ratio of the
# medians.  On this kind of virtual machine a pipe between two processes
# sometimes runs much faster than usual (Ghostscript alone into "| cat" takes
# 0.14 s in about one run of three, 0.22 s otherwise), so the default is nine
# runs, which keeps the median on the usual case.
#
# Memory: the peak resident memory (VmHWM) of the driver's own process with
# Ghostscript left out: a stand-in named as the "ghostscript" program copies
# a page stream that Ghostscript rendered beforehand.
#
# The drivers read /etc/orvexprint.cfg, so they run in a private mount
# namespace where /etc shows a configuration of this run (root, or a kernel
# that allows user namespaces, is needed for that).  The printers have no
# colour-management files, so qrlcfeed and qrlcraster run no colour step, and
# the input filters get the queue option dis-p2p=true: the drivers and
# Ghostscript alone render the same PostScript.
#
# Usage: bench/driver-vs-gs.sh [build directory] [runs (at least 5; 9 by default)]
set -euo pipefail

# Inside the private namespace: $2 work folder, $3 runs, $4 driver folder.
if [ "${1:-}" = "--inside" ]; then
    tmp=$2 runs=$3 drivers=$4
    mount -t overlay overlay -o "lowerdir=/etc,upperdir=$tmp/upper,workdir=$tmp/work" /etc
    printf '%s:\\\n\t:sh:\\\n\t:lp=/dev/null:\n\n' text colour > /etc/printcap
    # The configuration, with the program the drivers start as Ghostscript.
    configure() {
        cat > /etc/orvexprint.cfg <<EOF
<?xml version="1.0"?>
<orvex root="$tmp/root" system="lprng">
<option name="ghostscript" value="$1"/>
<printer queue="text" ppd="ppd/C/Orvex-QL6.ppd"/>
<printer queue="colour" ppd="ppd/C/Orvex-QC6.ppd"/>
</orvex>
EOF
    }
    now() { date +%s.%N; }
    gs_args() {  # device file
        echo -dNOPAUSE -dBATCH -dSAFER -q -sOutputFile=- "-sDEVICE=$1" -r600 \
             -dDEVICEWIDTHPOINTS=595 -dDEVICEHEIGHTPOINTS=841 -dFIXEDMEDIA "$2"
    }
    # One driver run as users start it: program queue file, stream into a pipe.
    run_driver() {
        local program=$1 queue=$2 file=$3
        case $program in
        *feed) (exec -a "$program" "$drivers/$program" "-P$queue" -Jbench -j1 -nbench -Zdis-p2p=true \
                    < "$file" 2> "$tmp/driver.err" | cat > "$tmp/stream") ;;
        *) (exec -a "$queue" "$drivers/$program" 1 bench report 1 "" "$file" \
                    2> "$tmp/driver.err" | cat > "$tmp/stream") ;;
        esac
        if [ -s "$tmp/driver.err" ] || [ ! -s "$tmp/stream" ]; then
            cat "$tmp/driver.err" >&2
            echo "$program failed." >&2
            exit 1
        fi
    }
    median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

    # Peak resident memory (VmHWM, kB) of one process, sampled until it
    # ends (run in this shell, which alone can wait for it).
    peak_of() {
        local pid=$1 peak=0 hwm
        while kill -0 "$pid" 2>/dev/null; do
            hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
            [ -n "$hwm" ] && peak=$hwm
            sleep 0.01
        done
        wait "$pid" || { echo "A measured program failed." >&2; exit 1; }
        echo "$peak"
    }

    printf '%-12s %-32s %9s %9s %7s %9s\n' driver document "gs | cat" driver ratio "memory"
    for row in "qrl2feed text pbmraw text" "qrl2raster text pbmraw text" \
               "qrlcfeed colour bitcmyk photo" "qrlcraster colour bitcmyk photo"; do
        read -r program queue device doc <<< "$row"
        file=$tmp/$doc.ps
        : > "$tmp/gs.times"; : > "$tmp/driver.times"
        configure gs
        # shellcheck disable=SC2046
        for ((i = 0; i < runs; i++)); do
            t0=$(now)
            gs $(gs_args "$device" "$file") | cat > /dev/null
            t1=$(now)
            run_driver "$program" "$queue" "$file"
            t2=$(now)
            awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }' >> "$tmp/gs.times"
            awk -v a="$t1" -v b="$t2" 'BEGIN { print b - a }' >> "$tmp/driver.times"
        done
        gs_median=$(median < "$tmp/gs.times") driver_median=$(median < "$tmp/driver.times")

        # The driver alone: the stand-in copies the pages Ghostscript rendered.
        [ -f "$tmp/$doc.$device" ] || gs $(gs_args "$device" "$file") > "$tmp/$doc.$device"
        export BENCH_PAGES=$tmp/$doc.$device
        configure "$tmp/gs-standin"
        case $program in
        *feed) (exec -a "$program" "$drivers/$program" "-P$queue" -Jbench -j1 -nbench -Zdis-p2p=true \
                    < "$file" > /dev/null 2> "$tmp/driver.err") & ;;
        *) (exec -a "$queue" "$drivers/$program" 1 bench report 1 "" "$file" > /dev/null 2> "$tmp/driver.err") & ;;
        esac
        peak_of $! > "$tmp/peak"
        kb=$(cat "$tmp/peak")
        unset BENCH_PAGES
        [ -s "$tmp/driver.err" ] && { cat "$tmp/driver.err" >&2; exit 1; }

        case $doc in
        text) what="50 pages of text, A4, 600 dpi" ;;
        *) what="3 photo-like pages, A4, 600 dpi" ;;
        esac
        awk -v p="$program" -v w="$what" -v g="$gs_median" -v d="$driver_median" -v kb="$kb" 'BEGIN {
            printf "%-12s %-32s %8.2fs %8.2fs %6.2fx %6.1f MB\n", p, w, g, d, d / g, kb / 1024 }'
    done
    echo "Times: medians of $runs alternating runs.  Memory: the driver's own peak resident memory, Ghostscript left out."
    echo "Goals: text at most 2.0x, colour at most 1.5x of Ghostscript into a pipe; memory under 16 MB."
    exit 0
fi

src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
runs=${2:-9}
[ "$runs" -ge 5 ] || { echo "At least 5 runs are needed for a median." >&2; exit 2; }
for program in qrl2feed qrl2raster qrlcfeed qrlcraster; do
    [ -x "$build/drivers/$program" ] || { echo "No $build/drivers/$program: build the package first." >&2; exit 2; }
done
command -v gs >/dev/null || { echo "Ghostscript (gs) is not installed." >&2; exit 2; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
chmod 755 "$tmp"
mkdir -p "$tmp/root/ppd/C" "$tmp/upper" "$tmp/work"
cp "$src/data/ppd/C/Orvex-QL6.ppd" "$src/data/ppd/C/Orvex-QC6.ppd" "$tmp/root/ppd/C/"
cp "$src/tests/support/raster/photo.ps" "$tmp/photo.ps"
printf '#!/bin/sh\nexec cat "$BENCH_PAGES"\n' > "$tmp/gs-standin"
chmod 755 "$tmp/gs-standin"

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
}' > "$tmp/text.ps"

echo "Load average before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
unshare --mount --map-root-user "$0" --inside "$tmp" "$runs" "$build/drivers"
echo "Load average after the run: $(cut -d' ' -f1-3 /proc/loadavg)"
