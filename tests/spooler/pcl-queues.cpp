// pclfeed as the input filter of a PCL queue that the library adds to the
// real LPRng and BSD lpd: a PostScript file printed through the adapter
// reaches the TCP printer through sockfeed (LPRng's output pipe, or started
// by pclfeed under BSD) as Ghostscript's pxlmono output of the document
// between the PPD's PJL header and trailer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "ghostscript.h"
#include "lpr/lpr-sandbox.h"
#include "ovk.h"
#include "ppd.h"
#include "printsys.h"
#include "tcp-sink.h"

using namespace ovk;
using ovk_test::read_file;
using ovk_test::write_file;

namespace {

class PclQueues : public ovk_test::LprSandboxTest {
protected:
    // The installation: pclfeed and sockfeed in filters/, the PCL 6 printer's PPD.
    void Install()
    {
        for (const char* program : {"tools/pclfeed", "backends/sockfeed"})
            write_file(Root() + "/filters/" + strrchr(program, '/'), read_file(ovk_test::built_program(program)),
                       0755);
        mkdir((Root() + "/ppd").c_str(), 0755);
        mkdir((Root() + "/ppd/C").c_str(), 0755);
        write_file(Ppd(), read_file(std::string(OVK_TEST_SUPPORT_DIR) + "/pcl/pcl6-pxlmono.ppd"));
    }

    std::string Ppd() const { return Root() + "/ppd/C/pcl6-pxlmono.ppd"; }
};

}  // namespace

TEST_P(PclQueues, PostScriptReachesTheTcpPrinterAsPcl)
{
    OVK_REQUIRE_GHOSTSCRIPT();
    Install();
    OVK_LPR_IN_SANDBOX("# no queues yet\n");
    ovk_test::TcpSink printer({}, 9100);
    ASSERT_TRUE(printer.ok());

    WriteConfig(SpoolerOwner());
    OVK_ErrorMsg = ovk_error_stderr;
    setenv("ORVEX_CONFIG", Config().c_str(), 1);
    unsetenv("PRINTER");
    ASSERT_EQ(OVK_Init("test", nullptr, 0), 1);
    Printer* p = OVK_AddPrinter("pcl", "PCL 6 printer", "socket://127.0.0.1:9100", nullptr, Ppd().c_str(),
                                "PCL6/pxlmono");
    ASSERT_NE(p, nullptr);
    ASSERT_STREQ(OVK_GetPrinterLanguage(p), "PCL6/pxlmono");
    ASSERT_TRUE(OVK_SetParameter(p, "connection", "socket") && OVK_SetParameter(p, "socket_host", "127.0.0.1") &&
                OVK_SetParameter(p, "socket_port", "9100"));
    // The document goes to Ghostscript as it is: a stored option of the printer.
    ASSERT_TRUE(OVK_SetPrinterOption(p, "dis-p2p", "true", 1));
    ASSERT_TRUE(OVK_SaveConfig());
    // The filters that lpd starts read /etc/orvexprint.cfg: the sandbox's is the saved one.
    unlink("/etc/orvexprint.cfg");
    ASSERT_EQ(symlink((Root() + "/orvexprint.cfg").c_str(), "/etc/orvexprint.cfg"), 0);
    std::string entry = read_file("/etc/printcap");
    EXPECT_NE(entry.find(":if=" + Root() + "/filters/pclfeed:"), std::string::npos) << entry;

    std::string doc = std::string(OVK_TEST_SUPPORT_DIR) + "/drivers/text.ps";
    ASSERT_EQ(backend->PrintFile(OVK_GetPrinterQueue(p), doc.c_str(), 1, 50, 0), 1);
    ASSERT_TRUE(printer.wait_for_jobs(1, 120)) << read_file("/tmp/ovk-filter.dbg");
    std::string stream = printer.jobs()[0];

    // Ghostscript's own output, its first line dropped, between header and trailer.
    std::string gs = work + "/gs.pxl";
    ovk_test::RunResult r = ovk_test::render_pages({doc, "pxlmono", 300, 595, 841, {}}, gs);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string body = read_file(gs);
    body = body.substr(body.find('\n') + 1);
    PpdFilePtr ppd(ppdOpenFile(Ppd().c_str()));
    ASSERT_TRUE(ppd);
    std::string tail = body + ppd->jcl_end;
    EXPECT_EQ(stream.rfind("\x1b%-12345X@PJL JOB NAME = ", 0), 0u) << stream.substr(0, 200);
    ASSERT_GE(stream.size(), tail.size());
    EXPECT_TRUE(stream.compare(stream.size() - tail.size(), tail.size(), tail) == 0)
        << stream.size() << " bytes, Ghostscript's body and the trailer " << tail.size();
    std::string header = stream.substr(0, stream.size() - tail.size());
    EXPECT_NE(header.find("@PJL ENTER LANGUAGE = PCLXL\n"), std::string::npos) << header;
    // The job line names the job's owner, who printed it here.
    EXPECT_NE(header.find(" root "), std::string::npos) << header;
}

INSTANTIATE_TEST_SUITE_P(Spoolers, PclQueues, testing::Values("lprng", "bsd"), ovk_test::SpoolerName);
