// vexmo's command line against a real BSD lpd and LPRng: standard input
// from a slow pipe is printed whole, copies reach the printer stream, the
// -C class rules show in the spooler's jobs, unknown options are named, and
// failed submissions end with a message and a non-zero status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "road-fixture.h"

using namespace ovk_test;

namespace {

class Vexmo : public testing::TestWithParam<const char*> {};

TEST_P(Vexmo, StandardInputFromASlowPipeIsPrintedWhole)
{
    const std::string spooler = GetParam();
    OVK_REQUIRE_SPOOLER(spooler);
    RoadWork work;
    std::string doc = driver_document("text.ps");
    ASSERT_EQ(system(("gzip -c '" + doc + "' > '" + work / "doc.ps.gz" + "'").c_str()), 0);

    // Nothing arrives for a second and a half, then the document in small
    // pieces; vexmo reads to the end, prints it from a temporary file and
    // removes that file.
    const char* script = R"SH(
slow() { perl -e '$| = 1; select(undef, undef, undef, 1.5);
                  while (read(STDIN, $b, 100)) { print $b; select(undef, undef, undef, 0.05) }'; }
gunzip -c "$WORK/doc.ps.gz" | slow | "$ROAD" --dir "$WORK/road" -- || exit
echo "--- temporary files"
ls /tmp | grep -E '^ovk[A-Za-z0-9]{6}$'
echo "--- end"
)SH";
    RunResult r = run_road_script(spooler, work, script);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    StreamLine line = stream_line(r.out);
    ASSERT_FALSE(line.file.empty()) << r.out;
    EXPECT_EQ(compare_with_ghostscript(read_file(line.file), doc, {0, 1}), "");
    EXPECT_EQ(road_section(r.out, "temporary files"), "");
}

TEST_P(Vexmo, CopiesReachThePrinterStream)
{
    const std::string spooler = GetParam();
    OVK_REQUIRE_SPOOLER(spooler);
    RoadWork work;
    std::string doc = driver_document("text.ps");
    // Both spellings of the copies option; pstops makes the copies page by page.
    std::string copies = spooler == "bsd" ? "-#2" : "-K 2";
    RunResult r = run_road_script(spooler, work, "exec \"$ROAD\" --dir \"$WORK/road\" -- " + copies + " '" + doc + "'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    StreamLine line = stream_line(r.out);
    ASSERT_FALSE(line.file.empty()) << r.out;
    EXPECT_EQ(line.pages, 4);
    EXPECT_EQ(compare_with_ghostscript(read_file(line.file), doc, {0, 0, 1, 1}), "");
}

TEST_P(Vexmo, ClassesOptionsAndFailedSubmissions)
{
    const std::string spooler = GetParam();
    OVK_REQUIRE_SPOOLER(spooler);
    RoadWork work;
    // The road adds the queue and prints once; then the queue is stopped, so
    // the jobs stay and show their class: in lpq's class column (LPRng) or in
    // the C line of the job's control file (BSD LPR).
    std::string script = R"SH(
"$ROAD" --dir "$WORK/road" > "$WORK/road.log" 2>&1 || { cat "$WORK/road.log"; exit 9; }
V="$WORK/road/root/bin/vexmo"
lpc stop road > /dev/null
for c in z B Zebra; do cp "$DOC" "/tmp/$c.ps"; "$V" --no-gui -P road -C "$c" "/tmp/$c.ps" || exit 10; done
cp "$DOC" /tmp/plain.ps; "$V" --no-gui -P road /tmp/plain.ps || exit 11
echo "--- classes"
if [ "$SPOOLER_SANDBOX" = bsd ]; then
    for f in /var/spool/lpd/road/cf*; do echo "$(sed -n 's/^J//p' "$f") $(sed -n 's/^C//p' "$f")"; done | sort
else
    lpq -Proad | awk '$5 ~ /^(z|B|Zebra|plain)\.ps$/ { print $5, $3 }' | sort
fi
echo "--- unknown options"
"$V" --no-gui --bogus -x -P road /tmp/plain.ps 2>&1; echo "status $?"
echo "--- missing document"
"$V" --no-gui -P road /tmp/nosuch.ps 2>&1; echo "status $?"
echo "--- empty input"
# Only job files count: lpd may still write its lock and status files.
jobs() { ls /var/spool/lpd/road | grep -c '^[cd]f'; }
before=$(jobs)
"$V" --no-gui -P road < /dev/null 2>&1; echo "status $?"
echo "spool $before $(jobs)"
if [ "$SPOOLER_SANDBOX" = bsd ]; then
    echo "--- spooler refuses"
    rm -rf /var/spool/lpd/road
    "$V" --no-gui -P road /tmp/plain.ps 2>&1; echo "status $?"
fi
echo "--- bad arguments"
before=$(ls /var/spool/lpd/road | wc -l)
for n in 99999999999 -5 0 10000 2x; do "$V" --no-gui -P road -# "$n" /tmp/plain.ps 2>&1; echo "status $?"; done
"$V" --no-gui -K 3 -P nosuch /tmp/plain.ps 2>&1; echo "status $?"
echo "spool $before $(ls /var/spool/lpd/road | wc -l)"
echo "--- no configuration"
ORVEX_CONFIG=/tmp/nowhere.cfg "$V" --no-gui /tmp/plain.ps 2>&1; echo "status $?"
echo "--- no queue"
: > /etc/printcap
"$V" --no-gui /tmp/plain.ps 2>&1; echo "status $?"
echo "--- end"
)SH";
    RunResult r = run_road_script(spooler, work, "DOC='" + driver_document("text.ps") + "'\n" + script);
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    // "z" keeps the priority 50 (class M), "B" gives 4 (B), "Zebra" 100 (Z).
    EXPECT_EQ(road_section(r.out, "classes"), "B.ps B\nZebra.ps Z\nplain.ps M\nz.ps M\n") << r.out;

    std::string unknown = road_section(r.out, "unknown options");
    EXPECT_NE(unknown.find("Unknown command-line option: --bogus\n"), std::string::npos) << unknown;
    EXPECT_NE(unknown.find("Unknown command-line option: -x\n"), std::string::npos) << unknown;
    EXPECT_NE(unknown.find("status 0\n"), std::string::npos) << unknown;

    std::string missing = road_section(r.out, "missing document");
    EXPECT_NE(missing.find("ERROR: Unable to print /tmp/nosuch.ps on road"), std::string::npos) << missing;
    EXPECT_EQ(missing.find("status 0\n"), std::string::npos) << missing;

    // Nothing on standard input: nothing is printed, and that is no failure.
    std::string empty = road_section(r.out, "empty input");
    EXPECT_NE(empty.find("status 0\n"), std::string::npos) << empty;
    size_t at = empty.find("spool ");
    ASSERT_NE(at, std::string::npos) << empty;
    int before = 0, after = 0;
    sscanf(empty.c_str() + at, "spool %d %d", &before, &after);
    EXPECT_EQ(before, after) << empty;

    if (spooler == "bsd") {
        std::string refused = road_section(r.out, "spooler refuses");
        EXPECT_NE(refused.find("lpr: "), std::string::npos) << refused;
        EXPECT_NE(refused.find("ERROR: Unable to print /tmp/plain.ps on road"), std::string::npos) << refused;
        EXPECT_EQ(refused.find("status 0\n"), std::string::npos) << refused;
    }

    // Copies out of 1...9999 and a queue that does not exist are refused,
    // one line each, and nothing reaches the spooler (not even the default
    // queue, which is road).
    std::string bad = road_section(r.out, "bad arguments");
    EXPECT_EQ(bad.substr(0, bad.find("spool ")),
              "Invalid number of copies: 99999999999 (from 1 to 9999)\nstatus 1\n"
              "Invalid number of copies: -5 (from 1 to 9999)\nstatus 1\n"
              "Invalid number of copies: 0 (from 1 to 9999)\nstatus 1\n"
              "Invalid number of copies: 10000 (from 1 to 9999)\nstatus 1\n"
              "Invalid number of copies: 2x (from 1 to 9999)\nstatus 1\n"
              "There is no printer queue named nosuch.\nstatus 1\n");
    at = bad.find("spool ");
    ASSERT_NE(at, std::string::npos) << bad;
    sscanf(bad.c_str() + at, "spool %d %d", &before, &after);
    EXPECT_EQ(before, after) << bad;

    // Without a configuration vexmo names the file it looked for and how to
    // make one.
    std::string unconfigured = road_section(r.out, "no configuration");
    EXPECT_EQ(unconfigured.rfind("The configuration file /tmp/nowhere.cfg does not exist: make one with \"", 0), 0u)
        << unconfigured;
    EXPECT_NE(unconfigured.find("/bin/orvex-mkconfig "), std::string::npos) << unconfigured;
    EXPECT_NE(unconfigured.find("status 1\n"), std::string::npos) << unconfigured;

    std::string none = road_section(r.out, "no queue");
    EXPECT_NE(none.find("No default printer is available! Please specify a queue with -P"), std::string::npos)
        << none;
    EXPECT_NE(none.find("status 1\n"), std::string::npos) << none;
}

INSTANTIATE_TEST_SUITE_P(Spoolers, Vexmo, testing::Values("bsd", "lprng"));

// LPRng's lpr hands every job to lpd: with lpd down it gives up after its
// retries, and vexmo says the submission failed.
TEST(VexmoLPRng, SubmissionFailsWhenLpdIsDown)
{
    OVK_REQUIRE_SPOOLER("lprng");
    RoadWork work;
    RunResult r = run_road_script("lprng", work, "exec \"$ROAD\" --dir \"$WORK/road\"", false);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("road-of-a-job: ERROR: vexmo ended with status 2"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("cannot open connection"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("ERROR: Unable to print "), std::string::npos) << r.err;
}

}  // namespace
