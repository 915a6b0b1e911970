// pclconv as the CUPS filter of a PCL queue of a private cupsd printing to
// a socket:// printer: the stream that reaches the TCP listener is the PPD's
// PJL header with the job's options, the bytes Ghostscript itself writes for
// the document with the printer's device, and the trailer.
#include <gtest/gtest.h>

#include "cupsd-harness.h"
#include "ghostscript.h"

using ovk_test::Cupsd;
using ovk_test::read_file;
using ovk_test::TempDir;
using ovk_test::write_file;

TEST(PclconvUnderCups, PrintsToASocketPrinter)
{
    OVK_REQUIRE_CUPSD();
    OVK_REQUIRE_GHOSTSCRIPT();
    TempDir dir;
    // The PCL 5e printer, whose filter takes the PostScript document as it
    // is (no pstops before it), so that Ghostscript's output can be compared.
    std::string ppd = dir / "pcl5e.ppd", text = read_file(std::string(OVK_TEST_SUPPORT_DIR) + "/pcl/pcl5e.ppd");
    const std::string filter_line = "application/vnd.cups-postscript 0 pclconv";
    ASSERT_NE(text.find(filter_line), std::string::npos);
    text.replace(text.find(filter_line), filter_line.size(), "application/postscript 0 pclconv");
    write_file(ppd, text);
    std::string doc = std::string(OVK_TEST_SUPPORT_DIR) + "/drivers/text.ps";
    write_file(dir / "doc.ps", read_file(doc));
    ovk_test::ChildResult child = ovk_test::print_with_driver_filter(
        dir.path, {"pclconv", "tools/pclconv", ppd, dir / "doc.ps", {"JCLEconomode=On"}});
    ASSERT_EQ(child.status, 0) << child.output;

    std::string gs = dir / "gs.pcl";
    ovk_test::RunResult r = ovk_test::render_pages({doc, "ljet4", 300, 595, 841, {}}, gs);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string trailer = "\x1b%-12345X@PJL EOJ\n\x1b%-12345X";
    const std::string to_pcl = "@PJL ENTER LANGUAGE = PCL\n";
    std::string stream = read_file(dir / "stream.prn");
    ASSERT_EQ(stream.rfind("\x1b%-12345X@PJL JOB NAME = ", 0), 0u) << stream.substr(0, 200);
    size_t body = stream.find(to_pcl);
    ASSERT_NE(body, std::string::npos) << stream.substr(0, 300);
    std::string header = stream.substr(0, body + to_pcl.size());
    EXPECT_NE(header.find("@PJL SET ECONOMODE = ON\n"), std::string::npos) << header;
    EXPECT_TRUE(stream.substr(header.size()) == read_file(gs) + trailer)
        << stream.size() - header.size() << " bytes after the header, expected " << read_file(gs).size() << " + "
        << trailer.size();
}
