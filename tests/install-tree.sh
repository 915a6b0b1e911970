#!/bin/bash
# Installs a build into a temporary tree and checks its layout and the
# configuration offered with it.
set -euo pipefail
build=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
cmake --install "$build" --prefix "$root" >/dev/null
for dir in filters bin ppd data help locale; do
  [ -d "$root/$dir" ] || { echo "missing $dir/"; exit 1; }
done
for prog in bin/vexmo filters/qrl2feed filters/qrl2raster filters/sockfeed filters/pscolor filters/pstops filters/texttops; do
  [ -x "$root/$prog" ] || { echo "missing $prog"; exit 1; }
done
for picture in vexmo.glade collate.xpm preview.xpm portrait.xpm dupl_long.xpm nupn.xpm columns4.xpm pretty.xpm; do
  [ -f "$root/$picture" ] || { echo "missing $picture"; exit 1; }
done
expected="<?xml version=\"1.0\"?>
<orvex root=\"$root\" system=\"lprng\"/>"
[ "$(cat "$root/orvexprint.cfg")" = "$expected" ] || { echo "unexpected configuration:"; cat "$root/orvexprint.cfg"; exit 1; }
# A second install keeps the configuration the administrator has.
echo '<orvex root="/elsewhere" system="bsd"/>' > "$root/orvexprint.cfg"
cmake --install "$build" --prefix "$root" >/dev/null
grep -q /elsewhere "$root/orvexprint.cfg" || { echo "configuration was replaced"; exit 1; }
[ ! -e "$root/ppd/.keep" ] || { echo "placeholder files installed"; exit 1; }
echo "install tree ok"
