#!/bin/sh
# Takes pictures of the print dialog (the main window and each properties
# page) under a private X server: PNG files in BUILD/screenshots.  The
# README shows those of docs/, copied from there.
#   tests/screenshots.sh [BUILD]      (default: build)
set -eu
build=${1:-build}
out="$build/screenshots"
mkdir -p "$out"
cmake --build "$build" --target dialog-screenshots -j6 > /dev/null
display=":$((200 + $$ % 600))"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp -noreset > /dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null' EXIT
i=0
until [ -e "/tmp/.X11-unix/X${display#:}" ]; do
    i=$((i + 1)); [ "$i" -lt 500 ] || { echo "screenshots: Xvfb did not start" >&2; exit 1; }
    sleep 0.01
done
DISPLAY=$display GTK_THEME=Adwaita "$build/tests/dialog-screenshots" "$(cd "$out" && pwd)" > "$out/log" 2>&1 ||
    { cat "$out/log" >&2; echo "screenshots: the dialog could not be pictured" >&2; exit 1; }
grep '\.png$' "$out/log"
