#!/bin/bash
# Runs a command beside a real LPRng or BSD lpd in private mount, network and
# process namespaces, so that nothing of the machine's own /etc, /var/spool,
# /run, /tmp or port 515 is touched.
#
#   spooler-sandbox.sh [options] lprng|bsd PRINTCAP -- COMMAND [ARG...]
#
# Options:
#   --spoolers DIR  the trees unpacked by fetch-spoolers.sh (default
#                   $OVK_SPOOLERS, else ./spoolers)
#   --bind DIR      keep the host directory DIR at its own path, writable
#                   (needed for directories under /tmp); may be repeated
#   --no-daemon     start no lpd (the command sees a spooler that is down)
#   --tcp           lpd also takes jobs on TCP port 515 (BSD lpd on
#                   127.0.0.1 with "-b 127.0.0.1", LPRng with "-p 515")
#   --lpd-log FILE  where the daemon's own output goes (default
#                   /run/spooler-sandbox/lpd.log inside the sandbox)
#
# Inside the sandbox: loopback is up; the package's /usr is laid over /usr;
# /etc is an overlay whose writes stay in the sandbox, with the package's
# /etc files and PRINTCAP as /etc/printcap (writable, so it can be rewritten
# and renamed); /var/spool, /var/log, /run and /tmp are empty tmpfs; /dev is
# a private tmpfs with the usual character devices (BSD lpd binds
# /dev/printer there). The spool directories named by sd= in PRINTCAP exist
# with the spooler's owner. LPRng is started with "checkpc -f" and "lpd -F",
# BSD LPR with "lpd -s"; --tcp adds a TCP listener. The command runs as root
# in the caller's working directory (or / when that is hidden), with
# SPOOLER_SANDBOX set to the
# spooler's name and SPOOLER_SANDBOX_LOG to the daemon log; its exit status
# is the runner's. Exit status 125 means the sandbox itself failed.
set -u

die() {
    echo "spooler-sandbox: $*" >&2
    exit 125
}

usage() {
    die "usage: spooler-sandbox.sh [--spoolers DIR] [--bind DIR]... [--no-daemon] [--tcp] [--lpd-log FILE] lprng|bsd PRINTCAP -- COMMAND [ARG...]"
}

# ---------------------------------------------------------------------------
# Inside the namespaces (the runner re-runs itself under unshare).
# ---------------------------------------------------------------------------

state=/run/spooler-sandbox

# Waits up to ten seconds for a path to appear.
wait_for() {
    local i
    for ((i = 0; i < 100; i++)); do
        [ -e "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

# Makes a private /dev with the character devices programs expect.
private_dev() {
    mount -t tmpfs -o mode=0755,nosuid tmpfs /dev || die "cannot mount /dev"
    local device name major minor
    for device in null:1:3 zero:1:5 full:1:7 random:1:8 urandom:1:9 tty:5:0; do
        IFS=: read -r name major minor <<<"$device"
        mknod -m 0666 "/dev/$name" c "$major" "$minor" || die "cannot make /dev/$name"
    done
    ln -s /proc/self/fd /dev/fd
    ln -s /proc/self/fd/0 /dev/stdin
    ln -s /proc/self/fd/1 /dev/stdout
    ln -s /proc/self/fd/2 /dev/stderr
    mkdir -m 1777 /dev/shm
}

# Spool directories named by sd= in the printcap, owned by the spooler's user.
spool_dirs() {
    local owner=$1 mode=$2 sd
    sed -n 's/.*:[[:space:]]*sd=\([^:\\]*\).*/\1/p' /etc/printcap | while read -r sd; do
        [ -n "$sd" ] || continue
        mkdir -p "$sd" && chown "$owner" "$sd" && chmod "$mode" "$sd"
    done
}

inner() {
    local spooler=$1 tree=$2 printcap=$3 daemon=$4 lpdlog=$5 tcp=$6
    shift 6
    local binds=() b i
    while [ "$1" != -- ]; do
        binds+=("$1")
        shift
    done
    shift

    mount --make-rprivate / || die "cannot make the mounts private"
    ip link set lo up 2>/dev/null || die "cannot bring up loopback (is iproute2 installed?)"

    # A private /run holds the sandbox's own state; keep what is bound and
    # the printcap there before /tmp goes.
    mount -t tmpfs -o mode=0755 tmpfs /run || die "cannot mount /run"
    mkdir -p "$state/etc" "$state/etc-work" "$state/keep"
    for i in "${!binds[@]}"; do
        mkdir "$state/keep/$i" && mount --rbind "${binds[$i]}" "$state/keep/$i" ||
            die "cannot keep ${binds[$i]}"
    done
    install -m 0644 "$printcap" "$state/etc/printcap" || die "cannot copy $printcap"

    # The package's programs over the machine's.
    mount -t overlay overlay -o "lowerdir=$tree/usr:/usr" /usr || die "cannot lay $tree/usr over /usr"
    case $spooler in
    lprng)
        mkdir -p "$state/etc/lprng"
        cp -a "$tree/etc/lprng/." "$state/etc/lprng/"
        ln -sf ../printcap "$state/etc/lprng/printcap"
        ;;
    bsd)
        printf 'localhost\n127.0.0.1\n' >"$state/etc/hosts.lpd"
        ;;
    esac
    mount -t overlay overlay -o "lowerdir=/etc,upperdir=$state/etc,workdir=$state/etc-work" /etc ||
        die "cannot lay an overlay over /etc"

    mount -t tmpfs -o mode=1777 tmpfs /tmp || die "cannot mount /tmp"
    mount -t tmpfs -o mode=0755 tmpfs /var/spool || die "cannot mount /var/spool"
    mount -t tmpfs -o mode=0755 tmpfs /var/log || die "cannot mount /var/log"
    private_dev
    for i in "${!binds[@]}"; do
        b=${binds[$i]}
        mkdir -p "$b" && mount --rbind "$state/keep/$i" "$b" || die "cannot bind $b"
    done

    [ -n "$lpdlog" ] || lpdlog=$state/lpd.log
    : >"$lpdlog" || die "cannot write $lpdlog"
    export SPOOLER_SANDBOX=$spooler SPOOLER_SANDBOX_LOG=$lpdlog

    case $spooler in
    lprng)
        # Debian's LPRng runs as daemon and keeps its lock and socket here.
        install -d -m 0775 -o root -g lp /run/lprng
        install -d -m 0755 /var/spool/lpd
        spool_dirs daemon:lp 0700
        if [ "$daemon" = 1 ]; then
            /usr/sbin/checkpc -f >>"$lpdlog" 2>&1
            local listen=()
            [ "$tcp" = 1 ] && listen=(-p 515)
            /usr/sbin/lpd -F "${listen[@]}" >>"$lpdlog" 2>&1 </dev/null &
            wait_for /run/lprng/socket || die "LPRng lpd did not start (see $lpdlog): $(cat "$lpdlog")"
        fi
        ;;
    bsd)
        install -d -m 2775 -o lp -g lp /var/spool/lpd
        spool_dirs lp:lp 2775
        if [ "$daemon" = 1 ]; then
            local listen=(-s)
            [ "$tcp" = 1 ] && listen=(-b 127.0.0.1)
            /usr/sbin/lpd "${listen[@]}" >>"$lpdlog" 2>&1 </dev/null
            wait_for /dev/printer || die "BSD lpd did not start (see $lpdlog): $(cat "$lpdlog")"
        fi
        ;;
    esac

    cd "$OLDPWD_SANDBOX" 2>/dev/null || cd /
    "$@"
    local status=$?
    # Leaving the process namespace ends lpd and its children.
    return $status
}

if [ "${_SPOOLER_SANDBOX_INNER:-}" = 1 ]; then
    unset _SPOOLER_SANDBOX_INNER
    inner "$@"
    exit $?
fi

# ---------------------------------------------------------------------------
# Outside: check the arguments and enter the namespaces.
# ---------------------------------------------------------------------------

spoolers=${OVK_SPOOLERS:-spoolers}
binds=()
daemon=1
tcp=0
lpdlog=
while [ $# -gt 0 ]; do
    case $1 in
    --spoolers) [ $# -ge 2 ] || usage; spoolers=$2; shift 2 ;;
    --bind) [ $# -ge 2 ] || usage; [ -d "$2" ] || die "no directory $2"; binds+=("$(cd "$2" && pwd)"); shift 2 ;;
    --no-daemon) daemon=0; shift ;;
    --tcp) tcp=1; shift ;;
    --lpd-log) [ $# -ge 2 ] || usage; lpdlog=$2; shift 2 ;;
    -*) usage ;;
    *) break ;;
    esac
done
[ $# -ge 4 ] && [ "$3" = -- ] || usage
spooler=$1
printcap=$2
shift 3
case $spooler in
lprng | bsd) ;;
*) usage ;;
esac
[ "$(id -u)" = 0 ] || die "needs root for its namespaces"
command -v unshare >/dev/null || die "unshare (util-linux) is not installed"
command -v ip >/dev/null || die "ip (iproute2) is not installed"
tree=$(cd "$spoolers/$spooler" 2>/dev/null && pwd) || die "no unpacked $spooler under $spoolers (run fetch-spoolers.sh)"
[ -x "$tree/usr/sbin/lpd" ] || die "$tree holds no lpd"
[ -r "$printcap" ] || die "cannot read $printcap"
printcap=$(cd "$(dirname "$printcap")" && pwd)/$(basename "$printcap")
# The source tree and the build with the spoolers stay visible when they
# live under /tmp, which is empty inside.
for keep in "$(cd "$(dirname "$0")/../.." && pwd)" "$(cd "$spoolers/.." && pwd)"; do
    case $keep in /tmp/*) binds+=("$keep") ;; esac
done

export OLDPWD_SANDBOX=$PWD
_SPOOLER_SANDBOX_INNER=1 exec unshare --mount --net --pid --fork --mount-proc --propagation private \
    bash "$(cd "$(dirname "$0")" && pwd)/$(basename "$0")" \
    "$spooler" "$tree" "$printcap" "$daemon" "$lpdlog" "$tcp" "${binds[@]}" -- "$@"
