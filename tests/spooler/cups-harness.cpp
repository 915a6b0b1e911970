// The private CUPS scheduler of the tests: a real cupsd on a loopback port
// with its own tree takes a queue from lpadmin and a job from lp, runs the
// stock PostScript filter and writes the result to the queue's file device,
// without touching the machine's own scheduler files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "cupsd-harness.h"

using ovk_test::Cupsd;
using ovk_test::read_file;
using ovk_test::TempDir;
using ovk_test::write_file;

namespace {

const char* const DOCUMENT =
    "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
    "/Times-Roman findfont 24 scalefont setfont 72 720 moveto (Harness page) show showpage\n%%EOF\n";

}  // namespace

TEST(CupsHarness, PrintsPostScriptThroughTheStockFilters)
{
    OVK_REQUIRE_CUPSD();
    struct stat machine_before;
    bool machine_spool = stat("/var/spool/cups", &machine_before) == 0;

    TempDir dir;
    Cupsd cupsd(dir.path);
    std::string why;
    ASSERT_TRUE(cupsd.start(&why)) << why;
    ASSERT_TRUE(cupsd.add_queue("plain", cupsd.file_device("out.prn"),
                                std::string(OVK_TEST_SUPPORT_DIR) + "/cups/postscript.ppd", &why))
        << why;
    write_file(dir / "doc.ps", DOCUMENT);
    int job = cupsd.print("plain", dir / "doc.ps", {"PageSize=Letter"}, &why);
    ASSERT_GT(job, 0) << why;
    ASSERT_EQ(cupsd.wait_for_job(job), IPP_JSTATE_COMPLETED) << cupsd.log();

    // pstops has framed the page with the document setup of the queue's PPD.
    std::string out = read_file(dir / "out.prn");
    EXPECT_EQ(out.rfind("%!PS-Adobe-3.0\n", 0), 0u) << out;
    EXPECT_NE(out.find("%%BeginFeature: *PageSize Letter"), std::string::npos) << out;
    EXPECT_NE(out.find("(Harness page) show"), std::string::npos) << out;
    EXPECT_NE(cupsd.log().find("pstops"), std::string::npos);

    // A second job on the same queue lands too; then the scheduler stops.
    int second = cupsd.print("plain", dir / "doc.ps", {}, &why);
    ASSERT_GT(second, job) << why;
    EXPECT_EQ(cupsd.wait_for_job(second), IPP_JSTATE_COMPLETED) << cupsd.log();
    cupsd.stop();
    EXPECT_EQ(cupsd.job_state(second), 0);

    // The queue and jobs lived in the test's tree only.
    EXPECT_EQ(access((dir / "root/printers.conf").c_str(), F_OK), 0);
    struct stat machine_after;
    if (machine_spool) {
        ASSERT_EQ(stat("/var/spool/cups", &machine_after), 0);
        EXPECT_EQ(machine_after.st_mtime, machine_before.st_mtime);
    }
}
