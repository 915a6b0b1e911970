// prnremove against the real LPRng and BSD lpd: a named printer goes from
// the spooler (lpc status), the printcap and the saved configuration while
// an unknown name is reported; a queue the spooler's printcap cannot lose
// keeps its printer; without names every printer goes, and with none left
// nothing happens.  Under CUPS, which keeps its queues itself, nothing is
// removed from the scheduler or the configuration.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <sstream>
#include <string>

#include "cups-fixture.h"
#include "cupsd-harness.h"
#include "lpr/lpr-sandbox.h"
#include "ovk.h"
#include "run-program.h"

using ovk_test::read_file;
using ovk_test::RunResult;
using ovk_test::write_file;

namespace {

class PrinterRemoval : public ovk_test::LprSandboxTest {
protected:
    // The configuration the library saves, which the runs after the first read.
    std::string Saved() const { return Root() + "/orvexprint.cfg"; }

    // Runs prnremove with the names on the configuration at path.
    RunResult Prnremove(const std::vector<std::string>& names, const std::string& path)
    {
        ovk_test::ProgramRun run({ovk_test::built_program("tools/prnremove")});
        run.argv.insert(run.argv.end(), names.begin(), names.end());
        run.env = {"ORVEX_CONFIG=" + path};
        return ovk_test::run_program(run);
    }

    // True when "lpc status all" lists the queue.
    static bool Listed(const std::string& queue)
    {
        const char* lpc = ovk::OVK_ValidProgram("lpc");
        RunResult r = ovk_test::run_program(ovk_test::ProgramRun({lpc ? lpc : "lpc", "status", "all"}));
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(queue + ":", 0) == 0 || line.rfind(queue + "@", 0) == 0)
                return true;
        return false;
    }

    static bool InPrintcap(const std::string& queue)
    {
        return read_file("/etc/printcap").find("\n" + queue + ":") != std::string::npos ||
               read_file("/etc/printcap").rfind(queue + ":", 0) == 0;
    }

    static bool Configured(const std::string& config, const std::string& queue)
    {
        return read_file(config).find("queue=\"" + queue + "\"") != std::string::npos;
    }
};

}  // namespace

TEST_P(PrinterRemoval, NamedRefusedAndAllPrinters)
{
    std::string printcap;
    for (const char* q : {"alpha", "beta", "gamma"})
        printcap += std::string(q) + ":\\\n\t:sh:\\\n\t:mx#0:\\\n\t:sd=/var/spool/lpd/" + q + ":\\\n\t:lp=/dev/null:\n\n";
    OVK_LPR_IN_SANDBOX(printcap);

    std::string ppd = std::string(OVK_TEST_SUPPORT_DIR) + "/pcl/pcl5e.ppd", printers;
    for (const char* q : {"alpha", "beta", "gamma"})
        printers += "<printer queue=\"" + std::string(q) + "\" ppd=\"" + ppd + "\"/>\n";
    WriteConfig(printers);
    ASSERT_TRUE(Listed("alpha") && Listed("beta") && Listed("gamma")) << read_file("/etc/printcap");

    // One printer named, and a name that matches none: reported, status 1.
    RunResult r = Prnremove({"beta", "nosuch"}, Config());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("No printer named 'nosuch'"), std::string::npos) << r.err;
    EXPECT_FALSE(Listed("beta"));
    EXPECT_FALSE(InPrintcap("beta")) << read_file("/etc/printcap");
    EXPECT_FALSE(Configured(Saved(), "beta")) << read_file(Saved());
    EXPECT_TRUE(Listed("alpha") && Listed("gamma"));
    EXPECT_TRUE(InPrintcap("alpha") && InPrintcap("gamma"));
    EXPECT_TRUE(Configured(Saved(), "alpha") && Configured(Saved(), "gamma")) << read_file(Saved());

    // A printcap that cannot be written: the spooler keeps the queue, and
    // the configuration the printer.
    ASSERT_EQ(mount("/etc/printcap", "/etc/printcap", nullptr, MS_BIND, nullptr), 0);
    ASSERT_EQ(mount(nullptr, "/etc/printcap", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
    std::string saved = read_file(Saved());
    r = Prnremove({"alpha"}, Saved());
    ASSERT_EQ(umount("/etc/printcap"), 0);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Error trying to remove printer 'alpha'"), std::string::npos) << r.err;
    EXPECT_TRUE(Listed("alpha"));
    EXPECT_TRUE(InPrintcap("alpha"));
    EXPECT_EQ(read_file(Saved()), saved);

    // No names: every printer goes; then there is nothing to remove.
    r = Prnremove({}, Saved());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* q : {"alpha", "gamma"}) {
        EXPECT_FALSE(Listed(q)) << q;
        EXPECT_FALSE(InPrintcap(q)) << q;
        EXPECT_FALSE(Configured(Saved(), q)) << q;
    }
    EXPECT_EQ(read_file(Saved()).find("<printer"), std::string::npos) << read_file(Saved());
    saved = read_file(Saved());
    r = Prnremove({}, Saved());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(Saved()), saved);
}

INSTANTIATE_TEST_SUITE_P(Spoolers, PrinterRemoval, testing::Values("lprng", "bsd"), ovk_test::SpoolerName);

TEST(PrinterRemovalCups, SchedulerAndConfigurationKeepTheirQueues)
{
    OVK_REQUIRE_CUPSD();
    ovk_test::TempDir dir;
    ovk_test::Cupsd cupsd(dir.path);
    std::string why;
    ASSERT_TRUE(cupsd.start(&why)) << why;
    std::string ppd = std::string(OVK_TEST_SUPPORT_DIR) + "/pcl/pcl5e.ppd";
    ASSERT_TRUE(cupsd.add_queue("alpha", cupsd.file_device("alpha.prn"), ppd, &why)) << why;
    write_file(dir / "orvexprint.cfg",
               ovk_test::cups_config(dir.path, cupsd.port(), "  <printer queue=\"alpha\" ppd=\"" + ppd + "\"/>\n"));
    std::string config = read_file(dir / "orvexprint.cfg");

    for (const std::vector<std::string>& names : {std::vector<std::string>{"alpha"}, std::vector<std::string>{}}) {
        ovk_test::ProgramRun run({ovk_test::built_program("tools/prnremove")});
        run.argv.insert(run.argv.end(), names.begin(), names.end());
        run.env = {"ORVEX_CONFIG=" + (dir / "orvexprint.cfg")};
        RunResult r = ovk_test::run_program(run);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        RunResult lpstat = ovk_test::run_program(
            ovk_test::ProgramRun({ovk_test::Cupsd::program("lpstat"), "-h", cupsd.server(), "-p", "alpha"}));
        EXPECT_EQ(lpstat.status, 0) << lpstat.err;
        EXPECT_NE(lpstat.out.find("alpha"), std::string::npos) << lpstat.out;
        EXPECT_EQ(read_file(dir / "orvexprint.cfg"), config);
    }
}
