// The private CUPS scheduler of the tests: a real cupsd on a loopback port
// with its own tree takes a queue from lpadmin and a job from lp, runs the
// stock PostScript filter and writes the result to the queue's file device,
// without touching the machine's own scheduler files.  Then qrl2raster runs
// as the CUPS filter of a QRL II queue whose printer is a TCP listener, and
// the stream that arrives decodes to the pages Ghostscript draws.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "config-files.h"
#include "cupsd-harness.h"
#include "ghostscript.h"
#include "printer-streams.h"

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

namespace {

// Two A4 pages of text and shapes.
const char* const TWO_PAGES =
    "%!PS-Adobe-3.0\n%%Pages: 2\n%%DocumentMedia: A4 595 842 0 () ()\n%%EndComments\n"
    "%%Page: 1 1\n"
    "/Helvetica findfont 36 scalefont setfont 72 720 moveto (QRL II through CUPS) show\n"
    "72 600 moveto 523 600 lineto 8 setlinewidth stroke\n"
    "100 200 200 300 rectfill showpage\n"
    "%%Page: 2 2\n"
    "/Times-Roman findfont 48 scalefont setfont 150 400 moveto (Page two) show\n"
    "0.5 setgray 300 100 150 150 rectfill 0 setgray\n"
    "297 421 moveto 0 0 rlineto 20 setlinewidth 1 setlinecap stroke showpage\n%%EOF\n";

// The printer's JCL codes in its PPD (data/ppd/C/Orvex-QL6.ppd).
const std::string JCL_BEGIN = "\x1b%-12345X@PJL JOB";
const std::string JCL_TO_PRINTER = "@PJL ENTER LANGUAGE = QRL2\n";
const std::string JCL_END = "\x1b%-12345X@PJL EOJ\n\x1b%-12345X";

// Geometry of A4 at 600 dpi as the driver takes it from the PPD: the margins
// removed from Ghostscript's page and the bytes kept of each line.
constexpr float A4_WIDTH = 595.28f, A4_LENGTH = 841.89f, A4_RIGHT = 583.28f, A4_TOP = 829.89f;
constexpr int DPI = 600;

}  // namespace

TEST(CupsHarness, QrlRasterPrintsAsACupsFilter)
{
    OVK_REQUIRE_CUPSD();
    OVK_REQUIRE_GHOSTSCRIPT();
    TempDir dir;
    // What the filter (user lp) reads lies in the test's tree.
    std::string ppd = dir / "Orvex-QL6.ppd";
    write_file(ppd, read_file(std::string(OVK_SOURCE_DIR) + "/data/ppd/C/Orvex-QL6.ppd"));
    write_file(dir / "doc.ps", TWO_PAGES);
    ovk_test::ChildResult child = ovk_test::print_with_driver_filter(
        dir.path, {"qrl2raster", "drivers/qrl2raster", ppd, dir / "doc.ps", {"JCLEconomode=On"}});
    ASSERT_EQ(child.status, 0) << child.output;

    // The stream is framed by the PPD's JCL codes, with the job's option.
    std::string stream = read_file(dir / "stream.prn");
    ASSERT_EQ(stream.rfind(JCL_BEGIN, 0), 0u) << stream.substr(0, 200);
    EXPECT_NE(stream.find("@PJL SET ECONOMODE = ON\n"), std::string::npos) << stream.substr(0, 300);
    size_t begin = stream.find(JCL_TO_PRINTER);
    ASSERT_NE(begin, std::string::npos);
    begin += JCL_TO_PRINTER.size();
    ASSERT_GE(stream.size(), begin + JCL_END.size());
    size_t end = stream.size() - JCL_END.size();
    ASSERT_EQ(stream.substr(end), JCL_END);

    std::vector<ovk_test::StreamPage> pages;
    ASSERT_EQ(ovk_test::parse_qrl2(stream, begin, end, pages), "");
    ASSERT_EQ(ovk_test::decode_pages(pages, true), "");
    ASSERT_EQ(pages.size(), 2u);

    // Each page is Ghostscript's own page of the document, cropped as the driver crops it.
    ovk_test::RunResult gs = ovk_test::render_pages(
        {dir / "doc.ps", "pbmraw", DPI, static_cast<int>(A4_WIDTH), static_cast<int>(A4_LENGTH), {}}, dir / "gs.pbm");
    ASSERT_EQ(gs.status, 0) << gs.err;
    auto reference = ovk_test::read_pbm_pages(read_file(dir / "gs.pbm"));
    ASSERT_EQ(reference.size(), 2u);
    const int x_offset = static_cast<int>((A4_WIDTH - A4_RIGHT) * DPI / 72.0);
    const int y_offset = static_cast<int>((A4_LENGTH - A4_TOP) * DPI / 72.0);
    const int copy_bytes = static_cast<int>(((2 * A4_RIGHT - A4_WIDTH) * DPI / 72 + 7) * 0.125f);
    auto white = [](const ovk_test::GsPage& page, int x, int y) { return 1 - ovk_test::pbm_pixel(page, x, y); };
    for (size_t i = 0; i < pages.size(); i++) {
        EXPECT_EQ(pages[i].record[1], DPI / 100);
        EXPECT_EQ(pages[i].record[4], 2) << "paper code of A4";
        EXPECT_EQ(ovk_test::compare_page(pages[i], 0, reference[i], x_offset, y_offset, copy_bytes,
                                         reference[i].height - y_offset, 0xFF, white),
                  "")
            << "page " << i + 1;
    }
}
