#!/bin/bash
# The main command: the road of one job on a fresh Debian 12 machine, as root.
# Installs the Debian packages (tests/install-deps.sh), builds the package,
# fetches BSD LPR and LPRng (unpacked with dpkg-deb, never installed), and in
# the spooler sandbox installs the package privately, adds a QRL II printer
# on a TCP port of 127.0.0.1 through the library, prints a two-page
# PostScript file with "vexmo --no-gui -P road" under a real BSD lpd (qrl2feed
# as the queue's input filter, sockfeed behind it) and decodes the stream
# that reaches the printer.  The stream stays in the build folder.
#
#   bash tests/demo-print.sh [bsd|lprng|smb]
#
# "smb" takes the road under BSD lpd to the printable share of a private
# smbd in the sandbox: qrl2feed starts smbfeed, which prints through the real
# smbclient with the printer's user and (scrambled) password.
#
# Nothing outside the build folder ($OVK_DEMO_BUILD, default build-demo) and
# the sandbox is changed.  With OVK_DEMO_PREBUILT=1 the build folder is taken
# as it is built (no packages, no configuring, no building), and
# $OVK_DEMO_WORK names the work folder (default: road-of-a-job in the build
# folder); the tests run the demonstration so.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${OVK_DEMO_BUILD:-$src/build-demo}
spooler=${1:-bsd}
connection=socket
case $spooler in
bsd | lprng) ;;
smb) spooler=bsd connection=smb ;;
*) echo "usage: demo-print.sh [bsd|lprng|smb]" >&2; exit 2 ;;
esac
if [ "$(id -u)" != 0 ]; then
  echo "demo-print: run me as root: the spooler sandbox needs its own namespaces" >&2
  exit 1
fi

# quietly DESCRIPTION COMMAND...: runs a step with its output in a log of the
# build folder, shown when the step fails.
quietly() {
  local what=$1 log=$build/demo-$2.log
  shift 2
  echo "demo-print: $what"
  if ! "$@" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "demo-print: $what failed (whole log: $log)" >&2
    exit 1
  fi
}

mkdir -p "$build"
if [ "${OVK_DEMO_PREBUILT:-}" != 1 ]; then
  if command -v apt-get >/dev/null; then
    quietly "installing the Debian packages" packages bash "$src/tests/install-deps.sh"
  fi
  quietly "configuring $build" configure cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVK_BENCH=OFF
  quietly "building" build cmake --build "$build" -j "$(nproc)"
fi
quietly "fetching the spoolers into $build/spoolers" spoolers bash "$src/tests/support/fetch-spoolers.sh" "$build/spoolers"

# The sandbox starts with a printcap without queues; the private
# installation lives in the sandbox's own /tmp, the stream in the build folder.
work=${OVK_DEMO_WORK:-$build/road-of-a-job}
mkdir -p "$work"
work=$(cd "$work" && pwd)
echo "# queues added by the road of one job" >"$work/printcap"
rm -f "$work/stream.qrl2"
echo "demo-print: the road of one job under $spooler lpd to a $connection printer, in the spooler sandbox"
"$src/tests/support/spooler-sandbox.sh" --spoolers "$build/spoolers" --bind "$build" --bind "$work" "$spooler" "$work/printcap" -- \
  "$build/tests/road-of-a-job" --build "$build" --dir /tmp/road-of-a-job --out "$work/stream.qrl2" --connection "$connection"
