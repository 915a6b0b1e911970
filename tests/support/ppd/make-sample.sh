#!/bin/bash
# Extracts a fixed sample of the real PPD files that Debian's printer-driver
# packages ship (openprinting-ppds, foomatic-db-compressed-ppds, hplip-data,
# cups-filters, and the cups-ppdc examples compiled with ppdc) into DIR.
# Every Nth entry of each archive's sorted list is taken, so the sample is
# the same on every machine with the same packages. Safe to run from many
# test processes at once: the first one extracts, the others wait for it.
# Exit status: 0 with the sample in DIR, 2 when no PPD source is installed.
set -u
dir=${1:?usage: make-sample.sh DIR}
mkdir -p "$dir"
exec 9>"$dir/.lock"
flock 9
[ -f "$dir/.complete" ] && exit 0
rm -rf "$dir/files" && mkdir -p "$dir/files"

drivers=/usr/lib/cups/driver
here=$(dirname "$0")
found=0
# Every Nth distinct PPD of each archive (about a hundred of each).
for entry in foomatic-db-compressed-ppds:43 hplip-data:8 openprinting-ppds:66; do
    archive=${entry%%:*} stride=${entry##*:}
    [ -x "$drivers/$archive" ] || continue
    found=1
    python3 "$here/extract-archive.py" "$drivers/$archive" "$stride" "$dir/files" || exit 1
done

if command -v ppdc >/dev/null; then
    for drv in /usr/share/cups/examples/*.drv /usr/share/cups/drv/sample.drv; do
        [ -f "$drv" ] || continue
        found=1
        out="$dir/ppdc/$(basename "$drv" .drv)"
        mkdir -p "$out"
        ppdc -d "$out" "$drv" >/dev/null 2>&1 || continue
        for f in "$out"/*; do
            [ -f "$f" ] && mv "$f" "$dir/files/ppdc_$(basename "$drv" .drv)_$(basename "$f")"
        done
    done
    rm -rf "$dir/ppdc"
fi

for f in /usr/share/ppd/cupsfilters/*.ppd; do
    [ -f "$f" ] || continue
    found=1
    cp "$f" "$dir/files/cupsfilters_$(basename "$f")"
done

[ "$found" = 1 ] || exit 2
touch "$dir/.complete"
