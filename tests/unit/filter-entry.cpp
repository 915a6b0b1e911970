// Tests of the filter entry (a filter started as LPRng and as BSD LPR start
// it, with the job-options file and the filter debug log) and of the PJL job
// header and trailer.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "pipeline/pipeline-fixture.h"
#include "registry/registry-fixture.h"
#include "test-backend.h"

using namespace ovk;
using namespace ovk_test;

namespace {

// The value of the line "key=value" in a child's output, or "<missing>".
std::string field(const std::string& output, const std::string& key)
{
    size_t at = output.find(key + "=");
    while (at != std::string::npos && at > 0 && output[at - 1] != '\n')
        at = output.find(key + "=", at + 1);
    if (at == std::string::npos)
        return "<missing>";
    size_t start = at + key.size() + 1;
    return output.substr(start, output.find('\n', start) - start);
}

class FilterEntry : public ::testing::Test {
protected:
    PipelineInstall inst;

    void configure(const std::string& system, const std::string& extra = "")
    {
        inst.write_config(system, printer_xml("laser", "ppd/C/qx.ppd") + printer_xml("lp", "ppd/C/gdi.ppd") + extra);
    }

    // Starts a filter with these arguments in a child whose test spooler has
    // the queues laser and lp (alias "Laser printer"); before runs first.
    // The child prints the printer, the filter globals and the job's options.
    ChildResult start(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                      const std::function<void()>& before = nullptr, const std::function<void()>& after = nullptr)
    {
        return inst.run(env, [&] {
            add_queue("laser");
            add_queue("lp", {"Laser printer"});
            if (before)
                before();
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            Printer* p = OVK_FilterInit(static_cast<int>(args.size()), argv.data());
            if (!p) {
                printf("printer=(null)\n");
                return 1;
            }
            printf("printer=%s\nuser=%s\njob=%s\nid=%s\noptions=%s\nmarks=%s,%s\nparsed=%s\n", OVK_GetName(p),
                   filter_user_name, filter_job_name, filter_job_id, queue_options(p->queue).c_str(),
                   marked(p, "PageSize").c_str(), marked(p, "Duplex").c_str(),
                   ovk_parsed_args ? ovk_parsed_args : "");
            if (after)
                after();
            return 0;
        });
    }
};

// The job-options file that a BSD LPR print path with process id 4711 writes.
const char* const JOB_OPTIONS = "/tmp/ovk-jobopts.4711";

// lpd's arguments for an input filter, with the accounting-file argument -Plp last.
std::vector<std::string> bsd_args(const std::string& number = "-i4711", const std::string& user = "root")
{
    std::vector<std::string> args = {"qrl2feed", "-w80", "-l66"};
    if (!number.empty())
        args.push_back(number);
    for (const char* a : {"-n", user.c_str(), "-h", "client.example", "-Plp"})
        args.push_back(a);
    return args;
}

TEST_F(FilterEntry, LprngStyleTakesQueueOptionsAndJobFromArguments)
{
    configure("lprng");
    ChildResult r = start({"qrl2feed", "-Plaser", "-Zmedia=Letter,sides=two-sided-long-edge", "-JQ3 report",
                           "-j42", "-nalice", "-hclient.example", "-Zcollate"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(field(r.output, "printer"), "laser");
    EXPECT_EQ(field(r.output, "user"), "alice");
    EXPECT_EQ(field(r.output, "job"), "Q3 report");
    EXPECT_EQ(field(r.output, "id"), "42");
    EXPECT_EQ(field(r.output, "options"), "collate=true;sides=two-sided-long-edge;media=Letter;");
    // The spooler-style options reached the PPD marks.
    EXPECT_EQ(field(r.output, "marks"), "PageSize=Letter,Duplex=DuplexNoTumble");
    EXPECT_EQ(field(r.output, "parsed"), "media=Letter sides=two-sided-long-edge collate ");
}

TEST_F(FilterEntry, JobWithoutTitleIdOrOwnerKeepsNone)
{
    configure("lprng");
    ChildResult r = start({"qrl2feed", "-Plaser", "-n"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(field(r.output, "job"), "(none)");
    EXPECT_EQ(field(r.output, "id"), "(none)");
    EXPECT_EQ(field(r.output, "user"), "");  // LPRng: -n with nothing glued to it
}

TEST_F(FilterEntry, PrinterNameSources)
{
    configure("lprng");
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        const char* printer;
    } cases[] = {
        {{"f", "-Plaser"}, {"PRINTER=lp"}, "lp"},  // $PRINTER beats -P
        {{"f", "-Plp", "-Plaser"}, {}, "laser"},   // the last -P wins
        {{"f"}, {"PRINTCAP_ENTRY=lp|Laser printer:sd=/var/spool/lpd/lp:\\\n\t:lp=/dev/null:"}, "lp"},
        {{"f"}, {"PRINTCAP_ENTRY=laser\n\t:sd=/var/spool/lpd/laser:"}, "laser"},
        {{"f", "-PLaser printer"}, {}, "lp"},      // an alias of the queue
        {{"f", "-Pnosuch"}, {}, "(null)"},         // no such printer
        {{"f", "-J-Plaser"}, {}, "(null)"},        // no name from any source
        {{"f", "-P"}, {"PRINTCAP_ENTRY=lp"}, "(null)"},
    };
    for (auto& c : cases) {
        ChildResult r = start(c.args, c.env);
        EXPECT_EQ(field(r.output, "printer"), c.printer) << c.args.back() << "\n" << r.output;
        EXPECT_EQ(r.status, std::string(c.printer) == "(null)" ? 1 : 0);
    }
}

TEST_F(FilterEntry, DefaultConfigurationPathInPrivateEtc)
{
    configure("lprng");
    bool machine_has_one = access("/etc/orvexprint.cfg", F_OK) == 0;
    std::string machine_file = read_file("/etc/orvexprint.cfg");
    ChildResult r = inst.run({}, [&] {
        unsetenv("ORVEX_CONFIG");
        mkdir((inst.work / "etc").c_str(), 0755);
        if (!overlay_etc(inst.work / "etc"))
            return 95;
        write_file("/etc/orvexprint.cfg", read_file(inst.config()));
        add_queue("laser");
        add_queue("lp");
        char* argv[] = {const_cast<char*>("qrl2feed"), const_cast<char*>("-Plaser"), nullptr};
        Printer* p = OVK_FilterInit(2, argv);
        printf("printer=%s\n", p ? OVK_GetName(p) : "(null)");
        return p ? 0 : 1;
    });
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(field(r.output, "printer"), "laser");
    // The machine's own /etc was never touched.
    EXPECT_EQ(access("/etc/orvexprint.cfg", F_OK) == 0, machine_has_one);
    EXPECT_EQ(read_file("/etc/orvexprint.cfg"), machine_file);
}

TEST_F(FilterEntry, BsdStyleReadsJobOptionsFile)
{
    configure("bsd");
    ChildResult r = start(bsd_args("-i4711", "alice"), {}, [] {
        write_file(JOB_OPTIONS, "PageSize=Letter num-copies=2 dis-p2p \nlaser\n");
    });
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(field(r.output, "printer"), "laser");  // line 2 beats the accounting-file argument
    EXPECT_EQ(field(r.output, "user"), "alice");     // the argument after -n
    EXPECT_EQ(field(r.output, "marks"), "PageSize=Letter,Duplex=None");
    EXPECT_EQ(field(r.output, "options"), "dis-p2p=true;num-copies=2;");
    EXPECT_EQ(r.output.find("WARNING"), std::string::npos) << r.output;
}

TEST_F(FilterEntry, BsdStyleOptionsLineLengths)
{
    configure("bsd");
    // As long as the writer allows, and longer: what is left of an over-long
    // line is skipped, and line 2 still names the queue.
    std::string pad4095 = "PageSize=Letter pad=" + std::string(4095 - 20, 'a');
    ASSERT_EQ(pad4095.size(), 4095u);
    std::string pad5000 = "PageSize=Letter pad=" + std::string(5000, 'b');
    for (const std::string& line1 : {pad4095, pad5000}) {
        ChildResult r = start(bsd_args(), {}, [&] { write_file(JOB_OPTIONS, line1 + "\nlaser\n"); });
        ASSERT_EQ(r.status, 0) << r.output.substr(0, 300);
        EXPECT_EQ(field(r.output, "printer"), "laser");
        EXPECT_EQ(field(r.output, "marks"), "PageSize=Letter,Duplex=None");
        std::string options = field(r.output, "options");
        EXPECT_EQ(options, "pad=" + std::string(4095 - 20, line1 == pad4095 ? 'a' : 'b') + ";");
    }
}

TEST_F(FilterEntry, BsdStyleFileEndings)
{
    configure("bsd");
    struct Case {
        const char* content;
        const char* printer;
    } cases[] = {
        {"PageSize=Letter ", "lp"},           // line 1 ends at the end: the name from -P stays
        {"PageSize=Letter \n", "(null)"},     // an empty line 2 leaves no name
        {"PageSize=Letter \nlaser", "laser"}, // line 2 without its line feed
        {"PageSize=Letter \rlaser\r", "laser"},
    };
    for (auto& c : cases) {
        ChildResult r = start(bsd_args(), {}, [&] { write_file(JOB_OPTIONS, c.content); });
        EXPECT_EQ(field(r.output, "printer"), c.printer) << c.content << "\n" << r.output;
    }
}

// A job-options file that cannot be used: a warning, and the job prints on
// the queue of the accounting-file argument with the queue's stored options.
TEST_F(FilterEntry, BsdStyleUnusableJobOptionsFileDoesNotLoseTheJob)
{
    configure("bsd");
    uid_t daemon_uid;
    ASSERT_TRUE(OVK_GetUserID("daemon", &daemon_uid));
    std::string good = "PageSize=Letter \nlaser\n";
    auto put_good = [&] { write_file(JOB_OPTIONS, good); };
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::function<void()> make;
        const char* warning;
    } cases[] = {
        {"no -i", bsd_args(""), put_good, "WARNING: Could not open the job option file"},
        {"stale number", bsd_args("-i4712"), put_good, "WARNING: Could not open the job option file"},
        {"not a number", bsd_args("-i4711/../ovk-jobopts.4711"), put_good,
         "WARNING: Could not open the job option file"},
        {"symbolic link", bsd_args(), [&] {
             write_file("/tmp/elsewhere", good);
             ASSERT_EQ(symlink("/tmp/elsewhere", JOB_OPTIONS), 0);
         }, "WARNING: Could not open the job option file"},
        {"foreign owner", bsd_args("-i4711", "alice"), [&] {
             put_good();
             ASSERT_EQ(chown(JOB_OPTIONS, daemon_uid, 0), 0);
         }, "WARNING: Ignoring the job option file /tmp/ovk-jobopts.4711"},
        {"owner other than the job's", bsd_args("-i4711", "nobody"), [&] {
             put_good();
             ASSERT_EQ(chown(JOB_OPTIONS, daemon_uid, 0), 0);
         }, "WARNING: Ignoring the job option file"},
        {"fifo", bsd_args(), [] { ASSERT_EQ(mkfifo(JOB_OPTIONS, 0644), 0); }, "WARNING: Ignoring the job option file"},
        {"directory", bsd_args(), [] { ASSERT_EQ(mkdir(JOB_OPTIONS, 0755), 0); },
         "WARNING: Ignoring the job option file"},
    };
    if (geteuid() != 0)
        GTEST_SKIP() << "changing a file's owner needs root";
    for (auto& c : cases) {
        ChildResult r = start(c.args, {}, c.make);
        ASSERT_EQ(r.status, 0) << c.what << "\n" << r.output;
        EXPECT_EQ(field(r.output, "printer"), "lp") << c.what;
        EXPECT_EQ(field(r.output, "marks"), "PageSize=A4,Duplex=-") << c.what;
        EXPECT_NE(r.output.find(c.warning), std::string::npos) << c.what << "\n" << r.output;
    }
}

TEST_F(FilterEntry, BsdStyleFileOfTheJobsOwner)
{
    configure("bsd");
    uid_t nobody_uid;
    ASSERT_TRUE(OVK_GetUserID("nobody", &nobody_uid));
    if (geteuid() != 0)
        GTEST_SKIP() << "changing a file's owner needs root";
    ChildResult r = start(bsd_args("-i4711", "nobody"), {}, [&] {
        write_file(JOB_OPTIONS, "PageSize=Letter \nlaser\n");
        ASSERT_EQ(chown(JOB_OPTIONS, nobody_uid, 0), 0);
    });
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(field(r.output, "printer"), "laser");
    EXPECT_EQ(field(r.output, "marks"), "PageSize=Letter,Duplex=None");
}

TEST_F(FilterEntry, DebugLogCollectsStandardError)
{
    configure("lprng", "<option name=\"debug\" value=\"yes\"/>\n");
    ChildResult r = start({"qrl2feed", "-Plaser"}, {}, [] { write_file("/tmp/ovk-filter.dbg", "earlier job\n", 0600); },
                          [] {
                              fprintf(stderr, "INFO: marker of this job\n");
                              struct stat st;
                              stat("/tmp/ovk-filter.dbg", &st);
                              printf("mode=%o\nlog=%s", st.st_mode & 0777, read_file("/tmp/ovk-filter.dbg").c_str());
                          });
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(field(r.output, "mode"), "600");
    std::string log = r.output.substr(r.output.find("log="));
    EXPECT_EQ(log.find("log=earlier job\n"), 0u) << log;
    EXPECT_NE(log.find("INFO: marker of this job\n"), std::string::npos) << log;

    // A new log is made with mode 0600.
    r = start({"qrl2feed", "-Plaser"}, {}, nullptr, [] {
        struct stat st;
        stat("/tmp/ovk-filter.dbg", &st);
        printf("mode=%o\n", st.st_mode & 0777);
    });
    EXPECT_EQ(field(r.output, "mode"), "600") << r.output;
}

// A debug log that is a link or another user's file is not opened, and
// standard error stays where it was.
TEST_F(FilterEntry, DebugLogRefusesLinksAndForeignFiles)
{
    configure("lprng", "<option name=\"debug\" value=\"true\"/>\n");
    uid_t daemon_uid;
    ASSERT_TRUE(OVK_GetUserID("daemon", &daemon_uid));
    if (geteuid() != 0)
        GTEST_SKIP() << "changing a file's owner needs root";
    std::vector<std::function<void()>> makes = {
        [] {
            write_file("/tmp/target", "");
            symlink("/tmp/target", "/tmp/ovk-filter.dbg");
        },
        [&] {
            write_file("/tmp/ovk-filter.dbg", "");
            ASSERT_EQ(chown("/tmp/ovk-filter.dbg", daemon_uid, 0), 0);
        },
    };
    for (auto& make : makes) {
        ChildResult r = start({"qrl2feed", "-Plaser"}, {}, make, [] {
            fprintf(stderr, "INFO: marker of this job\n");
            printf("target=%s\nlog=%s\n", read_file("/tmp/target").c_str(), read_file("/tmp/ovk-filter.dbg").c_str());
        });
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("INFO: marker of this job\n"), std::string::npos) << r.output;
        EXPECT_EQ(field(r.output, "target"), "");
        EXPECT_EQ(field(r.output, "log"), "");
    }
}

// ---------------------------------------------------------------------------
// PJL job framing
// ---------------------------------------------------------------------------

// An error writer that prints each message on standard output after "writer: ".
int record_message(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    fputs("writer: ", stdout);
    vprintf(format, ap);
    putchar('\n');
    va_end(ap);
    fflush(stdout);
    return 0;
}

// A filter's failure is one "ERROR: " line on standard error, the
// spooler's log, and goes through the error writer too when that is
// another one (the system log of the LPD filters); a fault of the printer
// asks BSD lpd to try the job again and leaves other spoolers' statuses.
TEST_F(FilterEntry, FailuresAndFaultStatuses)
{
    struct Case {
        const char* system;
        bool own_writer;
        int fault_status;
        const char* told;
    } cases[] = {
        {"bsd", true, OVK_EXIT_RETRY, "ERROR: no paper in tray 2\nwriter: no paper in tray 2\n"},
        {"lprng", true, 4, "ERROR: no paper in tray 2\nwriter: no paper in tray 2\n"},
        {"lprng", false, 4, "ERROR: no paper in tray 2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.system) + (c.own_writer ? " with a writer" : ""));
        configure(c.system);
        ChildResult r = inst.run({}, [&] {
            add_queue("laser");
            add_queue("lp");
            if (!OVK_Init("test", c.own_writer ? record_message : nullptr, 0))
                return 90;
            printf("fault=%d\n", OVK_PrinterFaultStatus(4));
            fflush(stdout);
            OVK_FilterError("no paper in tray %d\n", 2);
            return 0;
        });
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(field(r.output, "fault"), std::to_string(c.fault_status));
        EXPECT_NE(r.output.find(c.told), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("\n\n"), std::string::npos) << r.output;
    }
}

class PjlFraming : public ::testing::Test {
protected:
    // A printer record around a PPD fixture with its defaults marked.
    Printer printer_with(const char* ppd_name)
    {
        PpdFile* ppd = ppdOpenFile(pipeline_support(std::string("ppd/") + ppd_name).c_str());
        EXPECT_NE(ppd, nullptr) << ppd_name;
        ppdMarkDefaults(ppd);
        ppds.emplace_back(ppd);
        Printer p{};
        p.ppd = ppd;
        return p;
    }

    // What a framing call writes.
    static std::string written(const std::function<void(FILE*)>& write)
    {
        char* data = nullptr;
        size_t size = 0;
        FILE* out = open_memstream(&data, &size);
        write(out);
        fclose(out);
        std::string text(data, size);
        free(data);
        return text;
    }

    std::vector<PpdFilePtr> ppds;
};

TEST_F(PjlFraming, HeaderHasJobLineJclChoicesAndSwitchToPostScript)
{
    Printer p = printer_with("qx.ppd");
    EXPECT_EQ(written([&](FILE* out) { OVK_PrintPJLHeader(&p, out, 42, "op1", "/tmp/report.ps"); }),
              "\x1b%-12345X@PJL SET ECONOMODE=OFF\n"
              "@PJL JOB NAME = \"report.ps\" DISPLAY = \"42 op1 report.ps\"\n"
              "@PJL SET DENSITY=3\n"
              "@PJL ENTER LANGUAGE=POSTSCRIPT\n");
    Printer no_ppd{};
    EXPECT_EQ(written([&](FILE* out) { OVK_PrintPJLHeader(&no_ppd, out, 1, "u", "t"); }), "");
    EXPECT_EQ(written([&](FILE* out) { OVK_PrintPJLHeader(nullptr, out, 1, "u", "t"); }), "");
    Printer gdi = printer_with("gdi.ppd");  // no JCL begin code
    EXPECT_EQ(written([&](FILE* out) { OVK_PrintPJLHeader(&gdi, out, 1, "u", "t"); }), "");
}

TEST_F(PjlFraming, Trailer)
{
    Printer qx = printer_with("qx.ppd");
    Printer gdi = printer_with("gdi.ppd");
    Printer raster = printer_with("cupsfilter.ppd");
    Printer no_ppd{};
    EXPECT_EQ(written([&](FILE* out) { OVK_PrintPJLTrailer(&qx, out); }),
              "\x1b%-12345X@PJL EOJ\n\x1b%-12345X");
    EXPECT_EQ(written([&](FILE* out) { OVK_PrintPJLTrailer(&gdi, out); }), "\x04");
    EXPECT_EQ(written([&](FILE* out) { OVK_PrintPJLTrailer(&raster, out); }), "");
    EXPECT_EQ(written([&](FILE* out) { OVK_PrintPJLTrailer(&no_ppd, out); }), "");
    EXPECT_EQ(written([&](FILE* out) { OVK_PrintPJLTrailer(nullptr, out); }), "");
}

}  // namespace
