// The road of one job under a real BSD lpd and LPRng: a printer added
// through the library gets the printcap entry the spooler needs, a PostScript
// file printed with "vexmo --no-gui -P <queue>" runs through qrl2feed and
// sockfeed, and the QRL II stream that reaches the TCP printer holds the
// document's pages as Ghostscript renders them; a text file and an image
// go through the system's converters and arrive as the pages the converter
// made; the machine's own spooler files stay as they were.  The same road to
// the printable share of a private smbd through smbfeed and smbclient, and
// the demonstration script's SMB road.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "road-fixture.h"
#include "smbd-harness.h"

using namespace ovk_test;

namespace {

// State of a host path: "" when absent, else its content.
std::string HostState(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) < 0)
        return "";
    return "present:" + read_file(path);
}

// The capabilities of the printcap entry the program shows, in order.
std::vector<std::string> Capabilities(const std::string& output)
{
    std::vector<std::string> caps;
    size_t at = output.find("its printcap entry:\n");
    if (at == std::string::npos)
        return caps;
    size_t end = output.find("\nroad-of-a-job: ", at);
    std::string entry = output.substr(at, end == std::string::npos ? std::string::npos : end - at);
    entry = entry.substr(entry.find('\n') + 1);
    std::string field;
    bool name = true;
    for (char c : entry + ":") {
        if (c == ':') {
            if (!field.empty() && !name)
                caps.push_back(field);
            name = false;
            field.clear();
        } else if (c != '\\' && c != '\n' && c != '\t' && c != ' ') {
            field += c;
        }
    }
    return caps;
}

class RoadOfAJob : public testing::TestWithParam<const char*> {};

TEST_P(RoadOfAJob, PostScriptFileReachesTheTcpPrinterAsItsPages)
{
    const std::string spooler = GetParam();
    OVK_REQUIRE_SPOOLER(spooler);
    const std::string host_config = HostState("/etc/orvexprint.cfg");
    const std::string host_printcap = HostState("/etc/printcap");
    struct passwd* pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr);
    const std::string host_user_file = std::string(pw->pw_dir) + "/.orvexprintrc";
    const std::string host_user = HostState(host_user_file);

    RoadWork work;
    RunResult r = run_road_script(spooler, work, "exec \"$ROAD\" --dir \"$WORK/road\"");
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    const std::string root = work / "road/root";
    std::vector<std::string> expected = {"sh", "mx#0", "sd=/var/spool/lpd/road", "if=" + root + "/filters/qrl2feed",
                                         "af=-Proad", "lp=/dev/null"};
    if (spooler == "lprng")
        expected = {"sh",   "ml#0", "mx#0", "sd=/var/spool/lpd/road", "if=" + root + "/filters/qrl2feed",
                    "lp=|" + root + "/filters/sockfeed"};
    EXPECT_EQ(Capabilities(r.out), expected) << r.out;

    StreamLine line = stream_line(r.out);
    ASSERT_EQ(line.file, work / "road/stream.qrl2") << r.out;
    EXPECT_EQ(line.pages, 2);
    std::string stream = read_file(line.file);
    EXPECT_EQ(line.bytes, long(stream.size()));
    EXPECT_EQ(compare_with_ghostscript(stream, driver_document("text.ps"), {0, 1}), "");

    // The printer is registered in the installation's configuration, which
    // the sandbox's /etc/orvexprint.cfg names.
    std::string config = read_file(root + "/orvexprint.cfg");
    EXPECT_NE(config.find("queue=\"road\""), std::string::npos) << config;
    EXPECT_NE(config.find("connection=\"socket\""), std::string::npos) << config;
    EXPECT_NE(config.find("socket_port=\"9100\""), std::string::npos) << config;

    EXPECT_EQ(HostState("/etc/orvexprint.cfg"), host_config);
    EXPECT_EQ(HostState("/etc/printcap"), host_printcap);
    EXPECT_EQ(HostState(host_user_file), host_user);
    EXPECT_NE(read_file(work / "road/home/.orvexprintrc"), "");
}

// A printer that drops the connection in the middle of the job: the job is
// not lost, the spooler prints it again and the next connection gets it
// whole (under BSD lpd the driver ends with the status that asks for that).
TEST_P(RoadOfAJob, JobOfAPrinterThatFailsIsPrintedAgain)
{
    const std::string spooler = GetParam();
    OVK_REQUIRE_SPOOLER(spooler);
    RoadWork work;
    RunResult r = run_road_script(spooler, work, "exec \"$ROAD\" --dir \"$WORK/road\" --faulty 1");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    StreamLine line = stream_line(r.out);
    ASSERT_EQ(line.file, work / "road/stream.qrl2") << r.out;
    EXPECT_EQ(line.pages, 2);
    EXPECT_EQ(compare_with_ghostscript(read_file(line.file), driver_document("text.ps"), {0, 1}), "");
}

// What the system's CUPS converter makes of a document when it is given the
// print path's arguments: the file it wrote.
std::string Converted(const std::string& converter, const std::string& queue, const std::string& document,
                      const std::string& options, const std::string& out)
{
    struct passwd* pw = getpwuid(geteuid());
    ProgramRun run({"/usr/lib/cups/filter/" + converter, queue, pw ? pw->pw_name : "", document, "1", options});
    run.env = {"CUPS_SERVERBIN=/usr/lib/cups"};
    run.input_path = document;
    run.output_path = out;
    RunResult r = run_program(run);
    EXPECT_EQ(r.status, 0) << converter << ": " << r.err;
    return out;
}

// A text file and a PNG image printed with vexmo: texttops and imagetops
// (the system's wrappers, which need $CUPS_SERVERBIN) make PostScript of
// them, and the printer gets that PostScript's pages, with ink on them.
TEST_P(RoadOfAJob, TextAndImageReachThePrinterAsTheirConverterMadeThem)
{
    const std::string spooler = GetParam();
    OVK_REQUIRE_SPOOLER(spooler);
    RoadWork work;
    std::string text = work / "letter.txt", image = work / "picture.png";
    write_file(text, "Dear printer,\n\nthis letter went through texttops.\n\tTabs and (parentheses) too.\n");
    GsJob picture;
    picture.input = work / "picture.ps";
    write_file(picture.input, "%!PS\n0 setgray 10 10 60 40 rectfill 0.5 setgray 60 50 50 30 rectfill showpage\n");
    picture.device = "pnggray";
    picture.dpi = 72;
    picture.width_pt = 120;
    picture.height_pt = 90;
    ASSERT_EQ(render_pages(picture, image).status, 0);

    RunResult r = run_road_script(spooler, work,
                                  "\"$ROAD\" --dir \"$WORK/text\" --queue texts --document \"$WORK/letter.txt\" &&"
                                  " exec \"$ROAD\" --dir \"$WORK/image\" --queue images --document \"$WORK/picture.png\"");
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    struct Case {
        std::string dir, converter, queue, document, options;
    } cases[] = {
        {"text", "texttops", "texts", text, ""},
        {"image", "imagetops", "images", image, "dis-p2p "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        std::string stream = read_file(work / (c.dir + "/stream.qrl2"));
        std::string error;
        std::vector<StreamPage> pages = road_stream_pages(stream, error);
        ASSERT_EQ(error, "");
        ASSERT_EQ(pages.size(), 1u) << r.out;
        EXPECT_TRUE(has_ink(pages[0])) << "a blank page reached the printer";
        std::string ps = Converted(c.converter, c.queue, c.document, c.options, work / (c.dir + ".ps"));
        EXPECT_EQ(compare_with_ghostscript(stream, ps, {0}), "");
    }
}

// Whether text occurs in a file under dir; where holds the file.
bool FoundUnder(const std::string& dir, const std::string& text, std::string& where)
{
    std::string listing = run_program(ProgramRun({"/usr/bin/grep", "-rlF", "--", text, dir})).out;
    where = listing;
    return !listing.empty();
}

TEST_P(RoadOfAJob, ThroughSmbfeedToTheShareOfAPrivateSmbd)
{
    const std::string spooler = GetParam();
    OVK_REQUIRE_SPOOLER(spooler);
    OVK_REQUIRE_SMBD();
    RoadWork work;
    RunResult r = run_road_script(spooler, work, "exec \"$ROAD\" --dir \"$WORK/road\" --connection smb");
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    // Under BSD LPR qrl2feed starts smbfeed; under LPRng the spooler runs it.
    const std::string root = work / "road/root";
    std::vector<std::string> caps = Capabilities(r.out);
    ASSERT_FALSE(caps.empty()) << r.out;
    EXPECT_EQ(caps.back(), spooler == "bsd" ? "lp=/dev/null" : "lp=|" + root + "/filters/smbfeed");

    StreamLine line = stream_line(r.out);
    ASSERT_EQ(line.file, work / "road/stream.qrl2") << r.out;
    EXPECT_EQ(line.pages, 2);
    EXPECT_EQ(compare_with_ghostscript(read_file(line.file), driver_document("text.ps"), {0, 1}), "");

    // The configuration holds the password scrambled and is no longer
    // readable by every user; the clear text is in no file of the run.
    std::string config = read_file(root + "/orvexprint.cfg");
    EXPECT_NE(config.find("connection=\"smb\""), std::string::npos) << config;
    EXPECT_NE(config.find("smb_password=\""), std::string::npos) << config;
    struct stat st;
    ASSERT_EQ(stat((root + "/orvexprint.cfg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    std::string where;
    EXPECT_FALSE(FoundUnder(work.dir.path, "road of a job 9", where)) << where;  // road-of-a-job's password
}

INSTANTIATE_TEST_SUITE_P(Spoolers, RoadOfAJob, testing::Values("bsd", "lprng"));

// "bash tests/demo-print.sh smb" on this build: BSD lpd, qrl2feed and
// smbfeed to the private smbd's share.
TEST(DemoPrint, TheSmbRoad)
{
    OVK_REQUIRE_SPOOLER("bsd");
    OVK_REQUIRE_SMBD();
    TempDir work;
    ProgramRun run({"/bin/bash", std::string(OVK_SOURCE_DIR) + "/tests/demo-print.sh", "smb"});
    run.env = {"OVK_DEMO_BUILD=" + std::string(OVK_BUILD_DIR), "OVK_DEMO_PREBUILT=1", "OVK_DEMO_WORK=" + work.path};
    RunResult r = run_program(run);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("SMB printer shared as //127.0.0.1/lp"), std::string::npos) << r.out;
    StreamLine line = stream_line(r.out);
    ASSERT_EQ(line.file, work / "stream.qrl2") << r.out;
    EXPECT_EQ(compare_with_ghostscript(read_file(line.file), driver_document("text.ps"), {0, 1}), "");
}

// The program rewrites files of /etc: the sandbox's variable alone, set on
// the machine itself, does not make it run.
TEST(RoadOfAJobProgram, RefusesToRunOutsideTheSandbox)
{
    ProgramRun run({road_program()});
    run.env = {"SPOOLER_SANDBOX=bsd"};
    RunResult r = run_program(run);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("inside the spooler sandbox"), std::string::npos) << r.err;
}

}  // namespace
