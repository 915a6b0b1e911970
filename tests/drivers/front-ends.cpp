// The driver programs' front ends with the real library, Ghostscript,
// pscolor, pstops and sockfeed: banner pages around the job, raw jobs, the
// job line, the colour step (also for a file argument) and its absence,
// delivery through the output backend to a TCP printer, every failure
// ending with a non-zero status and an "ERROR: " line naming its first cause
// (a printer that stops taking the job under BSD LPR: the status on which
// lpd prints the job again), and a document without pages printing nothing
// without failing.
#include <gtest/gtest.h>

#include "driver-fixture.h"

using namespace ovk_test;

namespace {

// A banner template whose placeholders show on the page.
const char* const banner_template =
    "%!PS\n/Helvetica findfont 20 scalefont setfont\n"
    "72 700 moveto (Printer {printer-name}) show\n"
    "72 670 moveto (Job {job-id}: {job-name}) show\n"
    "72 640 moveto (Owner {job-originating-user-name}{job-billing}) show\nshowpage\n";

// Colour commands whose effect shows: every page gets a black square at its
// lower left corner.
const char* const visible_page_commands = "gsave 0 0 0 1 setcmykcolor 36 36 72 72 rectfill grestore\n";

class FrontEnds : public ::testing::Test {
protected:
    DriverInstall inst;

    void SetUp() override
    {
        write_file(inst.root / "data/banner", banner_template);
        // A colour printer of a model without colour commands.
        std::string plain = read_file(inst.ppd("Orvex-QC6.ppd"));
        size_t at = plain.find("\"OrvexQC6\"");
        plain.replace(at, 10, "\"OrvexQC6Plain\"");
        write_file(inst.ppd("Plain-QC6.ppd"), plain);
        configure("lprng", "");
    }

    // Configures the printers for the system, each with the attributes and
    // stored options (option elements).
    void configure(const std::string& system, const std::string& attributes, const std::string& options = "")
    {
        std::string printers;
        for (const char* p : {"ql6 Orvex-QL6", "qc6 Orvex-QC6", "plain Plain-QC6", "gl3 Orvex-GL3"}) {
            std::string queue(p, strchr(p, ' ')), ppd = strchr(p, ' ') + 1;
            printers += "<printer queue=\"" + queue + "\" ppd=\"ppd/C/" + ppd + ".ppd\" " + attributes + ">" + options + "</printer>\n";
        }
        inst.configure(system, printers, {"ql6", "qc6", "plain", "gl3"});
    }

    // An input filter's run in LPRng style.
    DriverRun feed(const std::string& program, const std::string& queue, const std::string& options,
                   const std::string& document)
    {
        DriverRun run;
        run.program = program;
        run.args = {"-P" + queue, "-Jreport", "-j42", "-nop1"};
        if (!options.empty())
            run.args.push_back("-Z" + options);
        run.input = document;
        return run;
    }

    // A spooler filter's run.
    DriverRun raster(const std::string& program, const std::string& queue, const std::string& options,
                     const std::string& file, const std::string& input = "")
    {
        DriverRun run;
        run.program = program;
        run.argv0 = queue;
        run.args = {"42", "op1", "report", "1", options};
        if (!file.empty())
            run.args.push_back(file);
        run.input = input;
        return run;
    }

    // Ghostscript's pages of the document on the printer's A4 page.
    std::vector<GsPage> gs_pages(const std::string& device, const std::string& doc)
    {
        ovk::PpdFilePtr ppd(ovk::ppdOpenFile(inst.ppd("Orvex-QL6.ppd").c_str()));
        ovk::PpdSize* a4 = ovk::ppdPageSize(ppd.get(), "A4");
        if (device == "bitcmyk")
            return read_cmyk_pages(gs_render(device, 600, *a4, doc), 4958, 7008);
        return read_pbm_pages(gs_render(device, 600, *a4, doc));
    }

    // Reads the QRL II jobs of a stream; the decoded pages of each.
    std::vector<std::vector<StreamPage>> qrl2_jobs(const std::string& stream, const std::string& ppd_name)
    {
        ovk::PpdFilePtr ppd(ovk::ppdOpenFile(inst.ppd(ppd_name).c_str()));
        std::vector<std::vector<StreamPage>> jobs;
        for (const JobBody& body : split_jobs(stream, *ppd)) {
            std::vector<StreamPage> pages;
            bool colour = ppd_name.find("QC6") != std::string::npos;
            std::string e = colour ? parse_qrlc(stream, body.begin, body.end, pages)
                                   : parse_qrl2(stream, body.begin, body.end, pages);
            if (e.empty())
                e = decode_pages(pages, true);
            EXPECT_EQ(e, "");
            jobs.push_back(pages);
        }
        return jobs;
    }

    // Compares the QRL II pages of A4 with Ghostscript's (A4 at 600 dpi: the
    // driver removes 100 pixels at the left and the top and keeps 595 bytes).
    std::string compare_mono(const std::vector<StreamPage>& pages, const std::vector<GsPage>& gs)
    {
        if (pages.size() != gs.size())
            return std::to_string(pages.size()) + " pages, Ghostscript has " + std::to_string(gs.size());
        for (size_t i = 0; i < pages.size(); i++) {
            std::string e = compare_page(pages[i], 0, gs[i], 100, 100, 595, gs[i].height - 100, 0xFF,
                                         [](const GsPage& g, int x, int y) { return 1 - pbm_pixel(g, x, y); });
            if (!e.empty())
                return "page " + std::to_string(i + 1) + ": " + e;
        }
        return "";
    }

    std::string compare_colour(const std::vector<StreamPage>& pages, const std::vector<GsPage>& gs)
    {
        if (pages.size() != gs.size())
            return std::to_string(pages.size()) + " pages, Ghostscript has " + std::to_string(gs.size());
        for (size_t i = 0; i < pages.size(); i++)
            for (int plane = 0; plane < 4; plane++) {
                std::string e = compare_page(pages[i], size_t(plane), gs[i], 100, 100, 595, gs[i].height - 100, 0xFF,
                                             [plane](const GsPage& g, int x, int y) {
                                                 return cmyk_plane_bit(g, plane, x, y);
                                             });
                if (!e.empty())
                    return "page " + std::to_string(i + 1) + ": " + e;
            }
        return "";
    }

};

}  // namespace

TEST_F(FrontEnds, BannersAroundTheJob)
{
    std::string doc = driver_document("text.ps");
    std::string banner = inst.work / "banner.ps";
    write_file(banner, "%!PS\n/Helvetica findfont 20 scalefont setfont\n72 700 moveto (Printer ql6) show\n"
                       "72 670 moveto (Job 42: report) show\n72 640 moveto (Owner op1) show\nshowpage\n");
    struct Case {
        const char* sheets;
        int jobs;
        bool start, end;
    } cases[] = {
        {"banner,banner", 3, true, true},
        {"banner_banner", 3, true, true},
        {"banner", 2, true, false},
        {"none,banner", 2, false, true},
        {"none,none", 1, false, false},
    };
    std::vector<GsPage> banner_pages = gs_pages("pbmraw", banner), doc_pages = gs_pages("pbmraw", doc);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheets);
        configure("lprng", "", std::string("<option name=\"job-sheets\" value=\"") + c.sheets + "\"/>");
        DriverResult r = inst.run(feed("qrl2feed", "ql6", "dis-p2p=true", doc));
        ASSERT_EQ(r.status, 0) << r.err;
        auto jobs = qrl2_jobs(r.out, "Orvex-QL6.ppd");
        ASSERT_EQ(jobs.size(), size_t(c.jobs));
        size_t j = 0;
        if (c.start) {
            EXPECT_EQ(compare_mono(jobs[j++], banner_pages), "");
        }
        EXPECT_EQ(compare_mono(jobs[j++], doc_pages), "");
        if (c.end) {
            EXPECT_EQ(compare_mono(jobs[j++], banner_pages), "");
        }
    }
}

// A title or user name from the job never runs as PostScript: on a template
// with the values in comments (job-start) and in strings (banner) the banner
// prints, showing the value as it is.
TEST_F(FrontEnds, BannerValuesNeverRunAsPostScript)
{
    std::string doc = driver_document("text.ps");
    const std::string title = "t\nx) show quit (\\", user = "op\n(1)";
    std::string banner = inst.work / "banner.ps";
    write_file(banner, "%!PS\n/Helvetica findfont 20 scalefont setfont\n72 700 moveto (Printer ql6) show\n"
                       "72 670 moveto (Job 42: t\\012x\\) show quit \\(\\\\) show\n"
                       "72 640 moveto (Owner op\\012\\(1\\)) show\nshowpage\n");
    std::vector<GsPage> banner_pages = gs_pages("pbmraw", banner), doc_pages = gs_pages("pbmraw", doc);
    for (const char* sheets : {"job-start", "banner"}) {
        SCOPED_TRACE(sheets);
        DriverRun run = feed("qrl2feed", "ql6", std::string("dis-p2p=true,job-sheets=") + sheets, doc);
        run.args[1] = "-J" + title;
        run.args[3] = "-n" + user;
        DriverResult r = inst.run(run);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
        auto jobs = qrl2_jobs(r.out, "Orvex-QL6.ppd");
        ASSERT_EQ(jobs.size(), 2u);
        if (!strcmp(sheets, "banner")) {
            EXPECT_EQ(compare_mono(jobs[0], banner_pages), "");
        }
        EXPECT_EQ(compare_mono(jobs[1], doc_pages), "");
    }
}

TEST_F(FrontEnds, RawJobBypassesTheRendererButNotTheBanners)
{
    std::string raw = inst.work / "raw.bin";
    write_file(raw, std::string("\x1b%-12345X@PJL JOB\r\n\x00\x01\x02 printer-ready bytes\r\n", 36));
    for (const char* program : {"qrl2feed", "qrlcfeed"}) {
        SCOPED_TRACE(program);
        std::string queue = strcmp(program, "qrl2feed") ? "qc6" : "ql6";
        DriverResult r = inst.run(feed(program, queue, "raw=true", raw));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, read_file(raw));

        r = inst.run(feed(program, queue, "raw=true,job-sheets=banner", raw));
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_GT(r.out.size(), read_file(raw).size());
        EXPECT_EQ(r.out.substr(r.out.size() - read_file(raw).size()), read_file(raw));
        EXPECT_EQ(r.out.compare(0, 9, "\x1b%-12345X"), 0);
    }
}

TEST_F(FrontEnds, JobLineAndPostScriptPreparation)
{
    // Without -j the job id is "(none)": sent as 0.  pstops prepares the job.
    std::string doc = driver_document("text.ps");
    DriverRun run = feed("qrl2feed", "ql6", "", doc);
    run.args = {"-Pql6", "-Jreport", "-nop1"};
    DriverResult r = inst.run(run);
    ASSERT_EQ(r.status, 0) << r.err;
    ovk::PpdFilePtr ppd(ovk::ppdOpenFile(inst.ppd("Orvex-QL6.ppd").c_str()));
    std::vector<JobBody> jobs = split_jobs(r.out, *ppd);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].job_line, "@PJL JOB NAME = \"report\" DISPLAY = \"0 op1 report\"");
    auto pages = qrl2_jobs(r.out, "Orvex-QL6.ppd");
    EXPECT_EQ(compare_mono(pages.at(0), gs_pages("pbmraw", doc)), "");
}

TEST_F(FrontEnds, ColourStepRunsForStandardInputAndForAFile)
{
    write_file(inst.ppd("cms/OrvexQC6cms2"), visible_page_commands);
    std::string doc = driver_document("sizes.ps");
    std::vector<GsPage> with_commands = gs_pages("bitcmyk", inst.coloured(doc, inst.work / "coloured.ps"));
    std::vector<GsPage> without = gs_pages("bitcmyk", doc);
    ASSERT_EQ(with_commands.size(), 2u);

    struct Case {
        const char* what;
        DriverRun run;
        bool commands;
    } cases[] = {
        {"qrlcfeed", feed("qrlcfeed", "qc6", "dis-p2p=true", doc), true},
        {"qrlcraster with a file", raster("qrlcraster", "qc6", "", doc), true},
        {"qrlcraster from standard input", raster("qrlcraster", "qc6", "", "", doc), true},
        {"qrlcfeed for a model without colour commands", feed("qrlcfeed", "plain", "dis-p2p=true", doc), false},
        {"qrlcraster for a model without colour commands", raster("qrlcraster", "plain", "", doc), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DriverResult r = inst.run(c.run);
        ASSERT_EQ(r.status, 0) << r.err;
        auto jobs = qrl2_jobs(r.out, "Orvex-QC6.ppd");
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(compare_colour(jobs[0], c.commands ? with_commands : without), "");
        // The square of the colour commands: black at 1 inch from the corner.
        const StreamPage& page = jobs[0].at(0);
        int y = 7008 - 100 - 72 * 600 / 72 - 1;
        int byte = (72 * 600 / 72 - 100) / 8;
        ASSERT_LT(y, page.rows());
        EXPECT_EQ(page.image[3][size_t(y) * size_t(page.bytes_per_row) + size_t(byte)], c.commands ? 0x00 : 0xFF);
    }
}

TEST_F(FrontEnds, PrintsThroughTheOutputBackendUnderBSD)
{
    configure("bsd", "connection=\"socket\" socket_host=\"127.0.0.1\" socket_port=\"9100\"");
    std::string doc = driver_document("text.ps");
    DriverRun run = feed("qrl2feed", "ql6", "", doc);
    run.args = {"-Pql6", "-Jreport", "-j42", "-n", "op1"};
    run.printer = true;
    DriverResult r = inst.run(run);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    auto jobs = qrl2_jobs(r.printed, "Orvex-QL6.ppd");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(compare_mono(jobs[0], gs_pages("pbmraw", doc)), "");

    // A printer that takes the connection and closes it early, or that stops
    // reading past socket_timeout: the job fails with the status on which BSD
    // lpd tries it again (2 would make lpd drop it), the backend's cause
    // first and no word of the renderer, whose writes failed because of it.
    SinkBehaviour closes, resets, stalls;
    closes.close_after = 1000;
    resets.close_after = 0;
    stalls.stall_after = 65536;  // of a page of noise, which no socket buffer holds
    stalls.receive_buffer = 4096;
    struct Fault {
        const char* what;
        std::string attributes;
        SinkBehaviour behaviour;
        std::vector<const char*> queues;
        std::string document;
        const char* cause;
    } faults[] = {
        {"connection closed early", "", closes, {"ql6", "qc6"}, doc, "ERROR: Unable to send print file to printer: "},
        {"reset at accept", "", resets, {"ql6", "qc6"}, doc, "ERROR: Unable to send print file to printer: "},
        {"stalled", " socket_timeout=\"2\"", stalls, {"ql6"}, std::string(OVK_TEST_SUPPORT_DIR) + "/raster/noise.ps",
         "ERROR: The printer has taken no data for 2 seconds"},
    };
    for (const Fault& f : faults) {
        configure("bsd", "connection=\"socket\" socket_host=\"127.0.0.1\" socket_port=\"9100\"" + f.attributes);
        run.behaviour = f.behaviour;
        run.input = f.document;
        for (const char* queue : f.queues) {
            SCOPED_TRACE(std::string(f.what) + " " + queue);
            run.program = strcmp(queue, "ql6") ? "qrlcfeed" : "qrl2feed";
            run.args[0] = std::string("-P") + queue;
            r = inst.run(run);
            EXPECT_EQ(r.status, 1) << r.err;
            size_t cause = r.err.find(f.cause);
            EXPECT_NE(cause, std::string::npos) << r.err;
            EXPECT_NE(r.err.find("ERROR: The job did not reach the printer " + std::string(queue) +
                                 ": the output backend of its connection socket ended with status 1."),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(r.err.find("Unable to process bitmap data"), std::string::npos) << r.err;
        }
    }
    // A printer whose address does not resolve.
    configure("bsd", "connection=\"socket\" socket_host=\"nosuch.invalid\" socket_port=\"9100\"");
    run.printer = false;
    r = inst.run(run);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("ERROR: Unable to resolve printer address 'nosuch.invalid'"), std::string::npos) << r.err;
}

TEST_F(FrontEnds, FailuresEndWithTheirStatus)
{
    std::string broken = inst.work / "broken.ps";
    write_file(broken, "%!PS\n/Helvetica findfont 20 scalefont setfont 72 700 moveto (one) show showpage\n"
                       "nosuchoperator\nshowpage\n");
    std::string garbage = inst.work / "garbage.ps";
    write_file(garbage, "%!PS\nthis is not PostScript\n");
    std::string empty = inst.work / "empty.ps";
    write_file(empty, "");
    std::string doc = driver_document("text.ps");

    struct Case {
        const char* what;
        DriverRun run;
        int status;
        const char* error;  // on standard error
    } cases[] = {
        {"spooler filter for a queue that is not configured", raster("qrl2raster", "nosuch", "", doc), 2,
         "ERROR: Could not find a suitable printer!"},
        {"Ghostscript fails after a page", raster("qrl2raster", "ql6", "", broken), 5, "ERROR: Ghostscript failed"},
        {"Ghostscript fails before a page", raster("gdiraster", "gl3", "", garbage), 5,
         "ERROR: Ghostscript failed with status 1"},
        {"input filter for a queue that is not configured", feed("qrl2feed", "nosuch", "", doc), 2,
         "ERROR: Unable to initialize printer"},
        {"qrlcfeed for a queue that is not configured", feed("qrlcfeed", "nosuch", "", doc), 1,
         "ERROR: Unable to initialize printer"},
        {"input filter whose Ghostscript fails", feed("gdifeed", "gl3", "dis-p2p=true", broken), 2,
         "ERROR: Ghostscript failed with status 1"},
        {"input filter whose Ghostscript fails before a page", feed("qrl2feed", "ql6", "dis-p2p=true", garbage), 2,
         "ERROR: Ghostscript failed with status 1"},
        {"colour input filter whose Ghostscript fails", feed("qrlcfeed", "plain", "dis-p2p=true", broken), 2,
         "ERROR: Ghostscript failed with status 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DriverResult r = inst.run(c.run);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }

    // A stream that cannot be written (LPRng: the statuses stay the renderer's).
    struct Full {
        DriverRun run;
        int status;
    } full[] = {
        {raster("qrl2raster", "ql6", "", doc), 4},
        {feed("qrl2feed", "ql6", "dis-p2p=true", doc), 2},
        {feed("qrlcfeed", "plain", "dis-p2p=true", doc), 3},
        {feed("qrl2feed", "ql6", "raw=true", doc), 1},
        {feed("qrlcfeed", "qc6", "raw=true", doc), 2},
    };
    for (Full& f : full) {
        SCOPED_TRACE(f.run.program + " " + f.run.args.back());
        f.run.output = "/dev/full";
        DriverResult r = inst.run(f.run);
        EXPECT_EQ(r.status, f.status) << r.err;
        EXPECT_NE(r.err.find("ERROR: Unable to write the printer stream: No space left on device"), std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("Unable to process bitmap data"), std::string::npos) << r.err;
    }
}

// A document without pages: Ghostscript ends well and draws nothing, so the
// job printed what it had, nothing, and did not fail.  A document that fails
// in Ghostscript stays a failure (above).
TEST_F(FrontEnds, DocumentWithoutPagesIsNoFailure)
{
    std::string no_pages = inst.work / "no-pages.ps";
    write_file(no_pages, "%!PS-Adobe-3.0\n%%Pages: 0\n%%EndComments\n%%EOF\n");
    std::string empty = inst.work / "empty.ps";
    write_file(empty, "");
    // pstops refuses an empty file: the empty one goes without it.
    DriverRun runs[] = {
        feed("qrl2feed", "ql6", "", no_pages),           feed("gdifeed", "gl3", "", no_pages),
        feed("qrlcfeed", "qc6", "", no_pages),           feed("qrlcfeed", "plain", "dis-p2p=true", no_pages),
        raster("qrl2raster", "ql6", "", no_pages),       raster("qrlcraster", "plain", "", "", no_pages),
        feed("qrl2feed", "ql6", "dis-p2p=true", empty),  raster("gdiraster", "gl3", "", "", empty),
    };
    for (const DriverRun& run : runs) {
        SCOPED_TRACE(run.program + " " + run.input + " " + (run.args.size() > 5 ? run.args[5] : ""));
        DriverResult r = inst.run(run);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("INFO: The document has no pages: nothing was printed"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("ERROR: "), std::string::npos) << r.err;
    }
}

// A spooler filter, or pscolor, whose reader goes away (the spooler starts
// it with SIGPIPE at its default action) reports the failed write and ends
// with its status for it, not by the signal.
TEST_F(FrontEnds, ReaderThatGoesAwayIsAFailedWrite)
{
    std::string doc = driver_document("text.ps");
    DriverRun runs[] = {raster("qrl2raster", "ql6", "", doc), raster("gdiraster", "gl3", "", doc),
                        raster("qrlcraster", "qc6", "", doc)};
    for (DriverRun& run : runs) {
        SCOPED_TRACE(run.program);
        run.reader_gone = true;
        DriverResult r = inst.run(run);
        EXPECT_EQ(r.status, 4) << r.err;
        EXPECT_NE(r.err.find("ERROR: Unable to write the printer stream: Broken pipe"), std::string::npos) << r.err;
    }
    DriverRun pscolor;
    pscolor.program = "pscolor";
    pscolor.args = {inst.ppd("cms/OrvexQC6cms"), inst.ppd("cms/OrvexQC6cms2")};
    pscolor.input = doc;
    pscolor.reader_gone = true;
    DriverResult r = inst.run(pscolor);
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_NE(r.err.find("ERROR: unable to write"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Broken pipe"), std::string::npos) << r.err;
}

// A printer whose PPD cannot be read is said to be so; the job was not
// refused for an unreadable input.
TEST_F(FrontEnds, PrinterWithoutItsPpd)
{
    unlink(inst.ppd("Orvex-QL6.ppd").c_str());
    std::string doc = driver_document("text.ps");
    for (const DriverRun& run : {raster("qrl2raster", "ql6", "", doc), feed("qrl2feed", "ql6", "", doc)}) {
        SCOPED_TRACE(run.program);
        DriverResult r = inst.run(run);
        EXPECT_EQ(r.status, run.program == "qrl2raster" ? 5 : 2) << r.err;
        EXPECT_NE(r.err.find("ERROR: The PPD file of printer ql6 could not be read: the job cannot be printed."),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("Unable to open input"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(FrontEnds, SpoolerFilterWithoutItsConfigurationFails)
{
    write_file(inst.etc / "upper/orvexprint.cfg", "not a configuration\n");
    for (const char* program : {"qrl2raster", "qrlcraster", "gdiraster"}) {
        DriverResult r = inst.run(raster(program, "ql6", "", driver_document("text.ps")));
        EXPECT_NE(r.status, 0) << program;
        EXPECT_NE(r.err.find("ERROR: "), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}
