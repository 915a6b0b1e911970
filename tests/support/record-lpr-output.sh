#!/bin/bash
# Records what the real LPRng and BSD LPR programs print, for the tests of
# the adapter's output parsers:
#
#   record-lpr-output.sh SPOOLERS-DIR OUTPUT-DIR
#
# For every case NAME it leaves OUTPUT-DIR/SPOOLER-NAME.out (standard
# output) and, when there was any, SPOOLER-NAME.err (standard error), and
# adds "SPOOLER-NAME<TAB>exit status<TAB>command" to OUTPUT-DIR/index.txt.
# Each spooler runs in its own sandbox (spooler-sandbox.sh); jobs are kept
# waiting by an input filter that blocks until a flag file exists.
set -u

here=$(cd "$(dirname "$0")" && pwd)

# ---------------------------------------------------------------------------
# Inside a sandbox.
# ---------------------------------------------------------------------------

# record NAME COMMAND...: runs the command and keeps what it printed.
record() {
    local name=$SPOOLER_SANDBOX-$1 status
    shift
    "$@" >"$out/$name.out" 2>"$out/$name.err"
    status=$?
    [ -s "$out/$name.err" ] || rm -f "$out/$name.err"
    printf '%s\t%d\t%s\n' "$name" "$status" "$*" >>"$out/index.txt"
}

# as_nobody COMMAND...: runs the command as an unprivileged user.
as_nobody() {
    setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"
}

# jobs_listed QUEUE: the number of job lines that lpq shows.
jobs_listed() {
    lpq -P"$1" 2>/dev/null | grep -c -E '^(active|hold|[0-9]+(st|nd|rd|th)? )'
}

# wait_listing QUEUE COUNT [active]: waits up to ten seconds until lpq shows
# COUNT jobs (and one of them active).
wait_listing() {
    local i
    for ((i = 0; i < 100; i++)); do
        if [ "$(jobs_listed "$1")" = "$2" ] && { [ -z "${3:-}" ] || lpq -P"$1" | grep -q '^active'; }; then
            return 0
        fi
        sleep 0.1
    done
    echo "record-lpr-output: lpq -P$1 never showed $2 jobs ${3:-}" >&2
    lpq -P"$1" >&2
    exit 1
}

# job_id QUEUE FILE-COLUMN: the job number of the listed job.
job_id() {
    if [ "$SPOOLER_SANDBOX" = lprng ]; then
        lpq -P"$1" | awk -v f="$2" 'index($0, f) && $4 ~ /^[0-9]+$/ { print $4; exit }'
    else
        lpq -P"$1" | awk -v f="$2" 'index($0, f) && $3 ~ /^[0-9]+$/ { print $3; exit }'
    fi
}

inside() {
    out=$1
    cd /tmp || exit 1
    # Filters run as the spooler's user; they wait for /tmp/go.
    cat >/tmp/wait-filter <<'EOF'
#!/bin/sh
while [ ! -e /tmp/go ]; do sleep 0.1; done
exec cat
EOF
    chmod 0755 /tmp/wait-filter
    for f in main.out other.out; do
        install -m 0666 /dev/null "/tmp/$f"
    done
    echo one >"/tmp/my report.txt"
    echo '%!PS' >/tmp/report2.ps
    echo three >/tmp/plain

    record lpq-idle lpq -Pmain
    record lpc-status-idle lpc status main

    # An active job waiting in the filter, then jobs behind it.
    echo first | lpr -Pmain
    wait_listing main 1 active
    lpr -Pmain "/tmp/my report.txt"
    lpr -Pmain /tmp/report2.ps
    lpr -Pmain -J "Title With Blanks" /tmp/plain
    echo stdin | lpr -Pmain
    wait_listing main 5
    local id
    id=$(job_id main report2.ps)
    record lpc-hold lpc hold main "$id"
    record lpq-jobs lpq -Pmain
    record lpq-jobs-alias lpq -Palias
    record lpc-release lpc release main "$id"

    # A second queue with a waiting job, for the listing of all queues.
    echo other | lpr -Pother
    wait_listing other 1 active
    echo other2 | lpr -Pother
    wait_listing other 2
    record lpq-all lpq -a
    record lpc-status-all lpc status all

    # Failures while lpd runs: no such queue, no permission.
    id=$(job_id main "my report.txt")
    record lpq-noqueue lpq -Pnosuch
    record lprm-noqueue lprm -Pnosuch "$id"
    record lpc-noqueue lpc disable nosuch
    record lpc-status-noqueue lpc status nosuch
    record lprm-noperm as_nobody lprm -Pmain "$id"
    record lpc-disable-noperm as_nobody lpc disable main
    record lpc-stop-noperm as_nobody lpc stop main
    record lpc-hold-noperm as_nobody lpc hold main "$id"
    record lprm-nojob lprm -Pmain 999
    record lprm-ok lprm -Pmain "$id"
    record lpc-move lpc move main "$(job_id main report2.ps)" other

    # Disabling and enabling (queuing and printing).
    record lpc-stop lpc stop main
    record lpc-status-stopped lpc status main
    record lpq-stopped lpq -Pmain
    record lpc-disable lpc disable main
    record lpc-status-disabled lpc status main
    record lpq-disabled lpq -Pmain
    record lpc-start lpc start main
    record lpc-enable lpc enable main
    record lpc-status-enabled lpc status main
    record lpc-reread lpc reread
    record lpc-restart lpc restart all

    # Let everything print; then the listing of finished jobs.
    touch /tmp/go
    local i
    for ((i = 0; i < 100; i++)); do
        lpq -a 2>/dev/null | grep -q -E '^(active|[0-9]+ |[0-9]+(st|nd|rd|th) )' || break
        sleep 0.1
    done
    record lpq-done lpq -Pmain
}

inside_no_daemon() {
    out=$1
    cd /tmp || exit 1
    record nolpd-lpq lpq -Pmain
    record nolpd-lprm lprm -Pmain 1
    record nolpd-lpc-status lpc status main
    record nolpd-lpc-disable lpc disable main
    record nolpd-lpc-start lpc start main
    record nolpd-lpr lpr -Pmain /etc/hostname
}

case ${1:-} in
--inside) inside "$2"; exit $? ;;
--inside-no-daemon) inside_no_daemon "$2"; exit $? ;;
esac

# ---------------------------------------------------------------------------
# Outside: one sandbox per spooler, with and without lpd.
# ---------------------------------------------------------------------------

spoolers=${1:?usage: record-lpr-output.sh SPOOLERS-DIR OUTPUT-DIR}
outdir=${2:?usage: record-lpr-output.sh SPOOLERS-DIR OUTPUT-DIR}
mkdir -p "$outdir" || exit 1
outdir=$(cd "$outdir" && pwd)
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cat >"$work/printcap" <<'EOF'
# Queues of the recorded outputs.
main|alias:\
	:sh:mx#0:\
	:sd=/var/spool/lpd/main:\
	:if=/tmp/wait-filter:\
	:lp=/tmp/main.out:
other:sh:mx#0:sd=/var/spool/lpd/other:if=/tmp/wait-filter:lp=/tmp/other.out:
EOF
rm -f "$outdir"/lprng-* "$outdir"/bsd-* "$outdir/index.txt"
for spooler in lprng bsd; do
    "$here/spooler-sandbox.sh" --spoolers "$spoolers" --bind "$outdir" "$spooler" "$work/printcap" -- \
        bash "$here/record-lpr-output.sh" --inside "$outdir" || exit 1
    "$here/spooler-sandbox.sh" --spoolers "$spoolers" --bind "$outdir" --no-daemon "$spooler" "$work/printcap" -- \
        bash "$here/record-lpr-output.sh" --inside-no-daemon "$outdir" || exit 1
done
