// The spooler sandbox itself: a real lpd of each spooler takes jobs from the
// real lpr, lists them with lpq, runs an input filter and writes to its
// device file, all without touching the machine's own spooler files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "spooler-sandbox.h"

namespace {

using ovk_test::read_file;
using ovk_test::RunInSpoolerSandbox;

// State of a host path: "" when absent, else its content.
std::string HostState(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) < 0)
        return "";
    return "present:" + read_file(path);
}

// The text of output between "--- name" and the next "---" line.
std::string Section(const std::string& output, const std::string& name)
{
    std::string mark = "--- " + name + "\n";
    size_t start = output.find(mark);
    if (start == std::string::npos)
        return "";
    start += mark.size();
    size_t end = output.find("\n---", start - 1);
    return output.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
}

class Sandbox : public testing::TestWithParam<const char*> {};

TEST_P(Sandbox, SubmitsListsFiltersAndPrints)
{
    const std::string spooler = GetParam();
    OVK_REQUIRE_SPOOLER(spooler);

    ovk_test::TempDir dir;
    std::string printcap = dir / "printcap";
    ovk_test::write_file(printcap,
                                    "# two queues\n"
                                    "raw|plain:sh:sf:mx#0:sd=/var/spool/lpd/raw:lp=/tmp/raw.out:\n"
                                    "filt:\\\n"
                                    "\t:sh:mx#0:\\\n"
                                    "\t:sd=/var/spool/lpd/filt:\\\n"
                                    "\t:if=/tmp/filter:\\\n"
                                    "\t:lp=/tmp/filt.out:\n");
    const char* script = R"SH(
set -e
install -m 0666 /dev/null /tmp/raw.out
install -m 0666 /dev/null /tmp/filt.out
printf '#!/bin/sh\nwhile [ ! -e /tmp/go ]; do sleep 0.1; done\nexec tr a-z A-Z\n' >/tmp/filter
chmod 0755 /tmp/filter
waitfor() { for i in $(seq 100); do eval "$1" && return 0; sleep 0.1; done; echo "timed out: $1"; exit 1; }
echo plain text | lpr -Pplain
echo first | lpr -Pfilt
echo second >"/tmp/a b.txt"
lpr -Pfilt "/tmp/a b.txt"
waitfor 'lpq -Pfilt | grep -q "a b.txt" && lpq -Pfilt | grep -q ^active'
echo "--- lpq"
lpq -Pfilt
touch /tmp/go
waitfor '[ "$(wc -l </tmp/filt.out)" = 2 ] && [ -s /tmp/raw.out ]'
echo "--- raw"
cat /tmp/raw.out
echo "--- filtered"
cat /tmp/filt.out
echo "--- end"
)SH";
    const std::string host_printcap = HostState("/etc/printcap");
    const std::string host_spool = HostState("/var/spool/lpd");
    const std::string host_run = HostState("/run/lprng");

    auto result = RunInSpoolerSandbox(spooler, printcap, {"bash", "-c", script});
    ASSERT_EQ(result.status, 0) << result.out << result.err;

    std::string listing = Section(result.out, "lpq");
    EXPECT_NE(listing.find("active"), std::string::npos) << listing;
    EXPECT_NE(listing.find("/tmp/a b.txt"), std::string::npos) << listing;
    EXPECT_EQ(Section(result.out, "raw"), "plain text\n") << result.out;
    EXPECT_EQ(Section(result.out, "filtered"), "FIRST\nSECOND\n") << result.out;

    // Nothing of the machine's own spooler files changed.
    EXPECT_EQ(HostState("/etc/printcap"), host_printcap);
    EXPECT_EQ(HostState("/var/spool/lpd"), host_spool);
    EXPECT_EQ(HostState("/run/lprng"), host_run);
}

TEST_P(Sandbox, WithoutDaemonTheProgramsSaySo)
{
    const std::string spooler = GetParam();
    OVK_REQUIRE_SPOOLER(spooler);

    ovk_test::TempDir dir;
    std::string printcap = dir / "printcap";
    ovk_test::write_file(printcap, "raw:sh:sd=/var/spool/lpd/raw:lp=/tmp/raw.out:\n");
    ovk_test::SandboxOptions options;
    options.daemon = false;
    auto result = RunInSpoolerSandbox(spooler, printcap, {"lpc", "start", "raw"}, options);
    // lpc says so on its standard output, yet ends with status 0.
    EXPECT_EQ(result.status, 0) << result.err;
    if (spooler == "lprng")
        EXPECT_NE(result.out.find("cannot open connection"), std::string::npos) << result.out;
    else
        EXPECT_NE(result.out.find("couldn't start daemon"), std::string::npos) << result.out;
}

INSTANTIATE_TEST_SUITE_P(Spoolers, Sandbox, testing::Values("lprng", "bsd"));

}  // namespace
