#!/bin/bash
# Fetches Debian's LPRng ("lprng") and BSD LPR ("lpr") packages with
# apt-get download and unpacks each with dpkg-deb -x, never installing them:
# they conflict with each other and with CUPS's BSD commands.
#
#   fetch-spoolers.sh DIR
#
# leaves DIR/debs/*.deb, DIR/lprng/ and DIR/bsd/ (each a root tree with usr/
# and etc/). A tree that is already unpacked is kept. Exit status 0 when both
# trees are there, 77 when a package cannot be fetched outside CI (the tests
# that need it then skip), 1 on any other failure.
set -u

dir=${1:?usage: fetch-spoolers.sh DIR}
mkdir -p "$dir/debs" || exit 1
dir=$(cd "$dir" && pwd) || exit 1

cannot_fetch() {
    echo "fetch-spoolers: $*" >&2
    if [ "${CI:-}" = true ]; then
        exit 1
    fi
    exit 77
}

# fetch PACKAGE: leaves the package's .deb in DIR/debs and prints its path.
fetch() {
    local pkg=$1 deb
    deb=$(ls "$dir/debs/${pkg}_"*.deb 2>/dev/null | head -n 1)
    if [ -n "$deb" ]; then
        echo "$deb"
        return 0
    fi
    if ! command -v apt-get >/dev/null; then
        cannot_fetch "apt-get is not available to fetch $pkg"
    fi
    # apt-cache knows nothing before the first apt-get update.
    if ! apt-cache show "$pkg" >/dev/null 2>&1; then
        apt-get update -qq >&2 || true
    fi
    (cd "$dir/debs" && apt-get -qq -o APT::Sandbox::User=root download "$pkg") >&2 ||
        cannot_fetch "apt-get download $pkg failed"
    deb=$(ls "$dir/debs/${pkg}_"*.deb 2>/dev/null | head -n 1)
    [ -n "$deb" ] || cannot_fetch "apt-get download left no package for $pkg"
    echo "$deb"
}

# unpack PACKAGE TREE: the package's files under DIR/TREE, once.
unpack() {
    local pkg=$1 tree=$dir/$2 deb
    if [ -f "$tree/.unpacked" ]; then
        return 0
    fi
    deb=$(fetch "$pkg") || exit $?
    rm -rf "$tree.new"
    mkdir -p "$tree.new" || exit 1
    dpkg-deb -x "$deb" "$tree.new" || { echo "fetch-spoolers: dpkg-deb -x $deb failed" >&2; exit 1; }
    basename "$deb" >"$tree.new/.unpacked"
    rm -rf "$tree"
    mv "$tree.new" "$tree" || exit 1
    echo "fetch-spoolers: $pkg unpacked into $tree"
}

command -v dpkg-deb >/dev/null || cannot_fetch "dpkg-deb is not available"
unpack lprng lprng
unpack lpr bsd
exit 0
