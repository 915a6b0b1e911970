// The PCL drivers with the real library, Ghostscript, sed and sockfeed: the
// printer stream is the PPD's PJL header, exactly the bytes Ghostscript
// writes with the device of the printer language (the first line dropped
// for PCL 6), and the trailer; pclfeed's banners, raw jobs and output
// backend; pclconv's arguments and printer lookup; every failure a non-zero
// status with an "ERROR: " line.
#include <gtest/gtest.h>

#include <cstdio>

#include "driver-fixture.h"

using namespace ovk_test;

namespace {

// A banner template whose placeholders show on the page, and the page it makes for the job below.
const char* const banner_template =
    "%!PS\n/Helvetica findfont 20 scalefont setfont\n"
    "72 700 moveto (Job {job-id} of {job-originating-user-name} on {printer-name}{job-billing}) show\nshowpage\n";
const char* const banner_page =
    "%!PS\n/Helvetica findfont 20 scalefont setfont\n"
    "72 700 moveto (Job 42 of op1 on pcl5) show\nshowpage\n";

// The test printers: queue, PPD of tests/support/pcl, Ghostscript device, first line dropped.
struct PclPrinter {
    const char* queue;
    const char* ppd;
    const char* device;
    bool drop;
};
const PclPrinter printers[] = {
    {"pcl5", "pcl5e.ppd", "ljet4", false},
    {"pcl6", "pcl6.ppd", "lj5mono", true},
    {"pxl", "pcl6-pxlmono.ppd", "pxlmono", true},
};

class PclDrivers : public ::testing::Test {
protected:
    DriverInstall inst;

    void SetUp() override
    {
        for (const PclPrinter& p : printers)
            write_file(inst.ppd(p.ppd), read_file(std::string(OVK_TEST_SUPPORT_DIR) + "/pcl/" + p.ppd));
        write_file(inst.root / "data/standard", banner_template);
        configure("lprng");
    }

    // Configures the test printers for the system, each with the attributes and
    // option elements, and the global option elements.
    void configure(const std::string& system, const std::string& attributes = "", const std::string& options = "",
                   const std::string& global = "")
    {
        std::string elements = global;
        std::vector<std::string> queues;
        for (const PclPrinter& p : printers) {
            elements += "<printer queue=\"" + std::string(p.queue) + "\" ppd=\"ppd/C/" + p.ppd + "\" " + attributes +
                        ">" + options + "</printer>\n";
            queues.push_back(p.queue);
        }
        inst.configure(system, elements, queues);
    }

    // pclfeed's run; the document goes to Ghostscript as it is.
    DriverRun feed(const std::string& queue, const std::string& options, const std::string& document)
    {
        return lpd_filter_run("pclfeed", queue, "dis-p2p=true" + options, document);
    }

    DriverRun conv(const std::string& queue, const std::string& options, const std::string& file,
                   const std::string& input = "")
    {
        return spooler_filter_run("pclconv", queue, options, file, input);
    }

    // What Ghostscript itself writes for the document with the device on the
    // printers' A4 page at 300 dpi.
    std::string gs_output(const std::string& device, const std::string& doc)
    {
        std::string out = inst.work / "gs.out";
        RunResult r = render_pages({doc, device, 300, 595, 841, {}}, out);
        EXPECT_EQ(r.status, 0) << r.err;
        return read_file(out);
    }

    // The printer stream of one document: the PPD's PJL header for job 42
    // of op1 titled report, Ghostscript's output, the PPD's trailer.
    std::string framed(const PclPrinter& p, const std::string& body, const std::vector<std::string>& options = {})
    {
        ovk::PpdFilePtr ppd(ovk::ppdOpenFile(inst.ppd(p.ppd).c_str()));
        EXPECT_TRUE(ppd);
        if (!ppd)
            return "";
        ovk::ppdMarkDefaults(ppd.get());
        for (size_t i = 0; i + 1 < options.size(); i += 2)
            ovk::ppdMarkOption(ppd.get(), options[i].c_str(), options[i + 1].c_str(), 0);
        char* header = nullptr;
        size_t size = 0;
        FILE* f = open_memstream(&header, &size);
        ovk::ppdEmitJCL(ppd.get(), f, 42, "op1", "report");
        fclose(f);
        std::string text(header, size);
        free(header);
        return text + body + ppd->jcl_end;
    }

    // Ghostscript's output as the driver of the printer uses it.
    std::string body(const PclPrinter& p, const std::string& doc)
    {
        std::string gs = gs_output(p.device, doc);
        EXPECT_FALSE(gs.empty());
        return p.drop ? gs.substr(gs.find('\n') + 1) : gs;
    }
};

}  // namespace

TEST_F(PclDrivers, StreamIsGhostscriptsOutputBetweenHeaderAndTrailer)
{
    OVK_REQUIRE_GHOSTSCRIPT();
    std::string doc = driver_document("text.ps");
    for (const PclPrinter& p : printers) {
        SCOPED_TRACE(p.queue);
        std::string expected = framed(p, body(p, doc));
        struct Run {
            const char* what;
            DriverRun run;
        } runs[] = {
            {"pclfeed", feed(p.queue, "", doc)},
            {"pclconv with a file", conv(p.queue, "", doc)},
            {"pclconv from standard input", conv(p.queue, "", "", doc)},
        };
        for (const Run& r : runs) {
            SCOPED_TRACE(r.what);
            DriverResult result = inst.run(r.run);
            ASSERT_EQ(result.status, 0) << result.err;
            EXPECT_TRUE(result.out == expected) << result.out.size() << " bytes, expected " << expected.size();
        }
    }

    // The job's options reach the PJL header and Ghostscript's resolution.
    const PclPrinter& pcl5 = printers[0];
    std::string gs600 = inst.work / "gs600.out";
    ASSERT_EQ(render_pages({doc, "ljet4", 600, 595, 841, {}}, gs600).status, 0);
    std::string expected = framed(pcl5, read_file(gs600), {"JCLEconomode", "On", "Resolution", "600dpi"});
    for (DriverRun run : {feed("pcl5", ",JCLEconomode=On,Resolution=600dpi", doc),
                          conv("pcl5", "JCLEconomode=On Resolution=600dpi", doc)}) {
        SCOPED_TRACE(run.program);
        DriverResult r = inst.run(run);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("@PJL SET ECONOMODE = ON"), std::string::npos);
        EXPECT_TRUE(r.out == expected) << r.out.size() << " bytes, expected " << expected.size();
    }
}

TEST_F(PclDrivers, FirstLineOfPcl6EndsAtItsLineFeedOnly)
{
    // A Ghostscript whose first line holds 0xFF bytes and whose body holds
    // more of them, further line feeds and the device it was asked for.
    std::string gs = inst.work / "fake-gs";
    write_file(gs, "#!/bin/sh\nprintf '\\377\\377 dropped \\377\\r\\nkept\\377\\nand kept\\n'\n"
                   "for a; do case $a in -sDEVICE=*) echo \"$a\";; esac; done\n", 0755);
    configure("lprng", "", "", "<option name=\"ghostscript\" value=\"" + gs + "\"/>\n");
    std::string doc = driver_document("text.ps");
    for (const PclPrinter& p : printers) {
        SCOPED_TRACE(p.queue);
        std::string body = p.drop ? "kept\xff\nand kept\n" : "\xff\xff dropped \xff\r\nkept\xff\nand kept\n";
        body += "-sDEVICE=" + std::string(p.device) + "\n";
        for (const DriverRun& run : {feed(p.queue, "", doc), conv(p.queue, "", doc)}) {
            DriverResult r = inst.run(run);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, framed(p, body)) << run.program;
        }
    }
}

TEST_F(PclDrivers, BannersAroundTheJobAndRawJobs)
{
    OVK_REQUIRE_GHOSTSCRIPT();
    std::string doc = driver_document("text.ps");
    std::string banner = inst.work / "banner.ps";
    write_file(banner, banner_page);
    const PclPrinter& p = printers[0];
    std::string job = framed(p, body(p, doc)), start = framed(p, body(p, banner));

    struct Case {
        const char* sheets;
        std::string stream;
    } cases[] = {
        {"standard_none", start + job},
        {"none,none", job},
        {"standard,standard", start + job + start},
        {"none_standard", job + start},
        {"standard", start + job},
        {"nosuch,standard", job + start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheets);
        configure("lprng", "", std::string("<option name=\"job-sheets\" value=\"") + c.sheets + "\"/>");
        DriverResult r = inst.run(feed("pcl5", "", doc));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out == c.stream) << r.out.size() << " bytes, expected " << c.stream.size();
    }

    // A raw job is copied as it is, the banners still made.
    std::string raw = inst.work / "raw.bin";
    write_file(raw, std::string("\x1b%-12345X@PJL JOB\r\n\x00\x01\xff printer-ready bytes\r\n", 36));
    configure("lprng");
    DriverResult r = inst.run(feed("pcl5", ",raw=true", raw));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, read_file(raw));
    r = inst.run(feed("pcl5", ",raw=true,job-sheets=standard_none", raw));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == start + read_file(raw)) << r.out.size();
}

TEST_F(PclDrivers, PrintsThroughTheOutputBackendUnderBSD)
{
    OVK_REQUIRE_GHOSTSCRIPT();
    // Without a job-options file the printer's stored options hold: the
    // document goes to Ghostscript as it is.
    configure("bsd", "connection=\"socket\" socket_host=\"127.0.0.1\" socket_port=\"9100\"",
              "<option name=\"dis-p2p\" value=\"true\"/>");
    std::string doc = driver_document("text.ps");
    DriverRun run = feed("pxl", "", doc);
    run.args = {"-Ppxl", "-Jreport", "-j42", "-n", "op1"};
    run.printer = true;
    DriverResult r = inst.run(run);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    std::string expected = framed(printers[2], body(printers[2], doc));
    EXPECT_TRUE(r.printed == expected) << r.printed.size() << " bytes, expected " << expected.size();

    // A printer that closes the connection early: pclfeed fails with the
    // status that has BSD lpd try again, and says so on standard error.
    run.behaviour.close_after = 1000;
    r = inst.run(run);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("ERROR: The job did not reach the printer pxl"), std::string::npos) << r.err;
}

TEST_F(PclDrivers, FailuresEndWithTheirStatus)
{
    std::string doc = driver_document("text.ps");
    std::string failing = inst.work / "failing-gs", silent = inst.work / "silent-gs";
    write_file(inst.root / "data/broken", "%!PS\nnosuchoperator\n");
    write_file(failing, "#!/bin/sh\nprintf 'some PCL'\nexit 1\n", 0755);
    write_file(silent, "#!/bin/sh\nexit 1\n", 0755);
    DriverRun five = conv("pcl5", "", doc);
    five.args.pop_back();
    five.args.pop_back();
    DriverRun eight = conv("pcl5", "", doc);
    eight.args.push_back("extra");
    DriverRun from_env = conv("nosuch", "", doc);
    from_env.env = {"PRINTER=pcl5"};

    struct Case {
        const char* what;
        DriverRun run;
        std::string ghostscript;  // the configuration's Ghostscript, "" for gs
        const char* pstops;       // the installation's pstops, null for the test's own
        int status;
        const char* error;  // on standard error
        bool printed;       // a framed stream on standard output
    } cases[] = {
        {"pclconv with four arguments after the printer", five, "", nullptr, 2,
         "ERROR: pclconv job-id user title copies options [file]", false},
        {"pclconv with seven", eight, "", nullptr, 2, "ERROR: pclconv job-id user title copies options [file]", false},
        {"pclconv for a printer that is not configured", conv("nosuch", "", doc), "", nullptr, 2,
         "ERROR: Could not locate printer nosuch in the Orvex configuration.", false},
        {"pclconv finds the printer of $PRINTER", from_env, "", nullptr, 0, "", true},
        {"pclconv whose Ghostscript cannot start", conv("pcl5", "", doc), "/nonexistent/gs", nullptr, 2,
         "ERROR: Ghostscript failed with status 127", false},
        {"pclconv whose Ghostscript fails after some output", conv("pcl5", "", doc), failing, nullptr, 2,
         "ERROR: Ghostscript failed with status 1", true},
        {"pclconv whose Ghostscript fails at once", conv("pcl5", "", doc), silent, nullptr, 2,
         "ERROR: Ghostscript failed with status 1", false},
        {"pclfeed for a queue that is not configured", feed("nosuch", "", doc), "", nullptr, 2,
         "ERROR: Unable to initialize printer", false},
        {"pclfeed whose Ghostscript fails after some output", feed("pcl5", "", doc), failing, nullptr, 2,
         "ERROR: Ghostscript failed with status 1", true},
        {"pclfeed whose Ghostscript fails at once", feed("pcl6", "", doc), silent, nullptr, 2,
         "ERROR: Ghostscript failed with status 1", false},
        {"pclfeed whose pstops fails", lpd_filter_run("pclfeed", "pcl5", "", doc), "", "#!/bin/sh\nexit 3\n", 2,
         "ERROR: pstops failed with status 3", false},
        {"pclfeed whose start banner fails", feed("pcl5", ",job-sheets=broken", doc), "", nullptr, 2,
         "ERROR: Ghostscript failed", false},
    };
    const std::string pstops = read_file(inst.root / "filters/pstops");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string global = c.ghostscript.empty() ? "" : "<option name=\"ghostscript\" value=\"" + c.ghostscript + "\"/>\n";
        configure("lprng", "", "", global);
        write_file(inst.root / "filters/pstops", c.pstops ? c.pstops : pstops, 0755);
        DriverResult r = inst.run(c.run);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_EQ(r.out.rfind("\x1b%-12345X@PJL JOB NAME", 0) == 0, c.printed) << r.out.substr(0, 100);
    }

    // A stream that cannot be written: the copy fails.
    for (DriverRun run : {feed("pcl5", "", doc), feed("pcl5", ",raw=true", doc), conv("pcl5", "", doc)}) {
        SCOPED_TRACE(run.program + " " + run.args.back());
        run.output = "/dev/full";
        DriverResult r = inst.run(run);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("ERROR: Unable to write the printer stream"), std::string::npos) << r.err;
    }
}

TEST_F(PclDrivers, EmptyJobPrintsNothing)
{
    // A document without pages, for which ljet4 writes nothing: no PJL
    // header and trailer around nothing, and no failure.
    OVK_REQUIRE_GHOSTSCRIPT();
    std::string empty = inst.work / "empty.ps";
    write_file(empty, "%!PS-Adobe-3.0\n%%Pages: 0\n%%EOF\n");
    ASSERT_EQ(gs_output("ljet4", empty), "");
    for (const DriverRun& run : {feed("pcl5", "", empty), conv("pcl5", "", empty)}) {
        DriverResult r = inst.run(run);
        EXPECT_EQ(r.status, 0) << run.program << ": " << r.err;
        EXPECT_EQ(r.out, "") << run.program;
    }
}

TEST_F(PclDrivers, PclconvWithoutItsConfigurationFails)
{
    write_file(inst.etc / "upper/orvexprint.cfg", "not a configuration\n");
    DriverResult r = inst.run(conv("pcl5", "", driver_document("text.ps")));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("ERROR: OVK_InitCUPS() failed"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}
