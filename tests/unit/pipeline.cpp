// Tests of the job pipeline: file types, chains of converters ending in a
// command, the output backend, pstops, pscolor, the PostScript header check
// and banners, against the real CUPS pstops and texttops, the package's
// pscolor, sed, and stand-ins for hpgltops and ippfeed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "child-values.h"
#include "pipeline/pipeline-fixture.h"
#include "registry/registry-fixture.h"
#include "test-backend.h"

using namespace ovk;
using namespace ovk_test;

namespace {

// The test framework builds a new fixture object for each test, so every test gets its own
// installation and work directory. SetUp writes an lprng configuration, under which printer output
// is not sent through a backend; the backend tests call configure again with another system.
class Pipeline : public ::testing::Test {
protected:
    PipelineInstall inst;

    void SetUp() override { configure("lprng"); }

    // Writes the whole configuration anew, so a later call replaces the system and the attributes
    // of laser. The two printers differ in their PPDs: the pscolor test relies on the one of lp
    // having no identification.
    void configure(const std::string& system, const std::string& laser_attributes = "")
    {
        inst.write_config(system, printer_xml("laser", "ppd/C/qx.ppd", laser_attributes) +
                                      printer_xml("lp", "ppd/C/gdi.ppd"));
    }

    // Runs fn in a child once the library has started on the installation,
    // with the test spooler's queues laser and lp.
    ChildResult started(const std::function<int()>& fn, const std::vector<std::string>& env = {})
    {
        return inst.run(env, [&] {
            add_queue("laser");
            add_queue("lp");
            // The queues are registered before the library starts. Status 90 sets a failed start
            // apart from the results of fn, which use small numbers such as 0 and 1.
            if (!OVK_Init("test", nullptr, 0))
                return 90;
            return fn();
        });
    }

    std::string doc(const std::string& name, const std::string& content)
    {
        // An existing file of the same name is overwritten, so a loop may reuse one name as long
        // as each child is done before the next call.
        write_file(inst.work / name, content);
        return inst.work / name;
    }
};

TEST(FileType, ByExtension)
{
    // The extension is what follows the last dot of the last path component, compared without
    // regard to case. No extension, an empty name and null all mean PostScript, while an unknown
    // or empty extension means text. So "dir.ps/notes" has no extension at all, and "file." has an
    // empty one.
    struct Case {
        const char* name;
        int type;
    } cases[] = {
        {"letter.TXT", OVK_FILE_TEXT},       {"app.config", OVK_FILE_TEXT},
        {"x.cfgold", OVK_FILE_TEXT},         {"data.xyz", OVK_FILE_TEXT},
        {"main.cpp", OVK_FILE_TEXT},         {"file.", OVK_FILE_TEXT},
        {"README", OVK_FILE_POSTSCRIPT},     {"/tmp/dir.d/file", OVK_FILE_POSTSCRIPT},
        {"", OVK_FILE_POSTSCRIPT},           {nullptr, OVK_FILE_POSTSCRIPT},
        {"doc.ps", OVK_FILE_POSTSCRIPT},     {"fig.eps", OVK_FILE_POSTSCRIPT},
        {"photo.JPEG", OVK_FILE_IMAGE},      {"scan.tiff", OVK_FILE_IMAGE},
        {"a.jpe", OVK_FILE_IMAGE},           {"icon.xpm", OVK_FILE_IMAGE},
        {"run.sh", OVK_FILE_SHELL},          {"run.csh", OVK_FILE_SHELL},
        {"tool.pl", OVK_FILE_PERL},          {"plot.hp2", OVK_FILE_HPGL},
        {"plot.HPGL", OVK_FILE_HPGL},        {"dir.ps/notes", OVK_FILE_POSTSCRIPT},
    };
    for (auto& c : cases)
        EXPECT_EQ(OVK_DetectFileType(c.name), c.type) << (c.name ? c.name : "(null)");
}

// ---------------------------------------------------------------------------
// Chains of converters
// ---------------------------------------------------------------------------

// A null-ended vector over the strings.
std::vector<char*> vec(std::vector<std::string>& args)
{
    // The pointers lead into the strings of args, so args must outlive the vector and must not be
    // changed while it is in use. The closing null is what the exec calls need to find the end.
    std::vector<char*> v;
    for (auto& a : args)
        v.push_back(a.data());
    v.push_back(nullptr);
    return v;
}

TEST_F(Pipeline, ChainOfConvertersEndingInCommand)
{
    // This helper passes its input through and writes the arguments it got to the file named by
    // OVK_TEST_ARGS. Placed in the middle of the chain, it shows what a converter receives without
    // altering the document.
    std::string recorder = pipeline_support("record-args");
    std::string in_path = doc("plot.hpgl", "IN;PA1,1;\n"), out_path = inst.work / "out";
    ChildResult r = started(
        [&] {
            std::vector<std::string> fa = {"(converter)", "laser", "alice", "plot.hpgl", "2", "num-copies=2 "};
            // With sh -c, the word after the script becomes $0 and the following ones $1 and $2.
            // The script prints the two options first and then copies the document, so the output
            // proves both the command's arguments and its input.
            std::vector<std::string> pa = {"(command)", "-c", "printf 'lpr %s %s\\n' \"$1\" \"$2\"; cat", "lpr",
                                           "-Plaser", "-CM"};
            auto fv = vec(fa), pv = vec(pa);
            // The last name is the command and takes pv; the names before it are converters and
            // share fv.
            const char* names[] = {"hpgltops", recorder.c_str(), "sh"};
            FILE* in = fopen(in_path.c_str(), "rb");
            FILE* out = fopen(out_path.c_str(), "wb");
            int result = OVK_RunFilters(3, names, fv.data(), pv.data(), in, out);
            // The first entries were given as placeholders and must read the same afterwards,
            // although each program is started with its own path in that position. fcntl fails on
            // a closed descriptor, so streams-open=1 means that closing both files is still up to
            // the caller.
            printf("result=%d\nfirst=%s|%s\nstreams-open=%d\n", result, fv[0], pv[0],
                   fcntl(fileno(in), F_GETFD) >= 0 && fcntl(fileno(out), F_GETFD) >= 0);
            fclose(in);
            fclose(out);
            return 0;
        },
        {"OVK_TEST_ARGS=" + inst.work / "args"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "result=1")) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "first=(converter)|(command)")) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "streams-open=1")) << r.output;
    EXPECT_EQ(read_file(out_path),
              "lpr -Plaser -CM\n"
              "%!PS-Adobe-3.0\n%%Title: plot.hpgl\n%%For: alice\n%%Queue: laser\n%%Copies: 2\n"
              "%%Options: num-copies=2 \n%%EndComments\n% HPGL: IN;PA1,1;\nshowpage\n%%EOF\n");
    // Every converter got the same arguments, with its own path first: the
    // one given by an absolute path was run from there.
    EXPECT_EQ(recorded_args(inst.work / "args"),
              (std::vector<std::string>{recorder, "laser", "alice", "plot.hpgl", "2", "num-copies=2 "}));
}

TEST_F(Pipeline, RealTextConverterAndSingleCommand)
{
    std::string in_path = doc("letter.txt", "Dear printer,\nhello.\n"), out_path = inst.work / "out";
    // Takes the chain as a list, so the same code runs two programs or one. Only a result of
    // exactly 1 becomes exit status 0.
    auto run_chain = [&](std::vector<std::string> names) {
        return started([&] {
            std::vector<std::string> fa = {"", "laser", "alice", "letter.txt", "1", ""}, pa = {""};
            auto fv = vec(fa), pv = vec(pa);
            std::vector<const char*> n;
            for (auto& x : names)
                n.push_back(x.c_str());
            FILE* in = fopen(in_path.c_str(), "rb");
            FILE* out = fopen(out_path.c_str(), "wb");
            int result = OVK_RunFilters(static_cast<int>(n.size()), n.data(), fv.data(), pv.data(), in, out);
            fclose(in);
            fclose(out);
            return result == 1 ? 0 : 1;
        });
    };
    ChildResult r = run_chain({"texttops", "cat"});
    ASSERT_EQ(r.status, 0) << r.output;
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // test for the prefix. The rest of the page depends on the installed texttops and is not
    // compared.
    EXPECT_EQ(read_file(out_path).rfind("%!PS-Adobe-3.0\n", 0), 0u);
    // One program: the final command reads the document directly.
    r = run_chain({"cat"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(read_file(out_path), "Dear printer,\nhello.\n");
}

TEST_F(Pipeline, FailingStageFailsTheChain)
{
    std::string killed = pipeline_support("killed-stage");
    std::string copy = pipeline_support("record-args");  // copies its input
    std::string small = doc("small.txt", "one line\n");
    // One mebibyte is far more than a pipe holds by default. When the last command ends without
    // reading, the converters before it can't hand over all their data and must run into the
    // closed pipe. With a small document they might finish unnoticed.
    std::string big = doc("big.txt", std::string(1 << 20, 'x'));
    // The result is 1 only if every stage ends well. In the last case the command itself succeeds,
    // and the chain still fails because a converter before it was cut short.
    struct Case {
        std::vector<std::string> names;
        std::string input;
        int result;
    } cases[] = {
        {{copy, "cat"}, small, 1},
        {{"/bin/false", "cat"}, small, 0},            // a converter fails
        {{"nosuch", "cat"}, small, 0},                // a converter that cannot run
        {{copy, "nosuch-lpr"}, small, 0},       // a command that cannot run
        {{killed, "cat"}, small, 0},                  // a converter killed by a signal
        {{copy, "false"}, small, 0},            // the command fails
        {{copy, copy, "true"}, big, 0},   // the command stops reading: broken pipe
    };
    for (auto& c : cases) {
        ChildResult r = started([&] {
            std::vector<std::string> fa = {"", "laser", "alice", "t", "1", ""}, pa = {""};
            auto fv = vec(fa), pv = vec(pa);
            std::vector<const char*> n;
            for (auto& x : c.names)
                n.push_back(x.c_str());
            FILE* in = fopen(c.input.c_str(), "rb");
            // No output stream is given, since only the result matters here.
            int result = OVK_RunFilters(static_cast<int>(n.size()), n.data(), fv.data(), pv.data(), in, nullptr);
            fclose(in);
            printf("result=%d\n", result);
            return 0;
        });
        EXPECT_TRUE(ovk_test::has_values(r.output, "result=" + std::to_string(c.result)))
            << c.names[0] << " " << c.names.back() << "\n" << r.output;
    }
}

TEST_F(Pipeline, CommandOutputWithoutStreamGoesToDevNull)
{
    std::string in_path = doc("small.txt", "visible only in a leak\n");
    ChildResult r = started([&] {
        std::vector<std::string> pa = {""};
        auto pv = vec(pa);
        const char* names[] = {"cat"};
        FILE* in = fopen(in_path.c_str(), "rb");
        // A chain of one program has no converters, so the converter arguments may be null.
        int result = OVK_RunFilters(1, names, nullptr, pv.data(), in, nullptr);
        fclose(in);
        printf("result=%d\n", result);
        return 0;
    });
    EXPECT_TRUE(ovk_test::has_values(r.output, "result=1")) << r.output;
    // The child's output is captured, so if cat had inherited standard output its text would turn
    // up in r.output. The result of 1 shows that it ran all the same.
    EXPECT_EQ(r.output.find("visible only in a leak"), std::string::npos) << r.output;
}

// ---------------------------------------------------------------------------
// Output backend
// ---------------------------------------------------------------------------

// Starts the output backend of the printer laser with a driver's arguments,
// writes stream into it and prints "stream=" (stdout, pipe or null) and
// "status=" of closing it.
ChildResult run_backend(PipelineInstall& inst, const std::string& stream)
{
    return inst.run({"OVK_TEST_SINK=" + inst.work / "sink"}, [&] {
        add_queue("laser");
        add_queue("lp");
        if (!OVK_Init("test", nullptr, 0))
            return 90;
        // Without this, writing to a backend that has already ended would kill the child before it
        // could print the status. It matters in the test with a backend program that can't be run.
        signal(SIGPIPE, SIG_IGN);  // as the filter entry leaves it
        std::vector<std::string> args = {"qrl2feed", "-w80", "-n", "alice", "-Plaser"};
        auto argv = vec(args);
        FILE* out = OVK_RunIOBackend(OVK_FindPrinter("laser"), argv.data());
        // Printed after the call to show that the driver's own argument vector still starts with
        // its name and not with the backend's path.
        printf("stream=%s\nargv0=%s\n", out == stdout ? "stdout" : out ? "pipe" : "null", argv[0]);
        // Standard output means that no backend was started, so there is nothing to write to or
        // wait for. For a pipe, closing the stream yields the exit status of the backend.
        if (out && out != stdout) {
            fwrite(stream.data(), 1, stream.size(), out);
            printf("status=%d\n", OVK_CloseStream(out));
        }
        return 0;
    });
}

TEST_F(Pipeline, BackendOnlyUnderBsdLprForKnownConnections)
{
    // A backend needs both the bsd system and a connection known by its exact name, so each row
    // lacks one of these: another system, no connection, an unknown one, or the right one in
    // capitals. The tests that follow cover the case where a pipe is opened.
    struct Case {
        const char* system;
        const char* attributes;
        const char* stream;
    } cases[] = {
        {"lprng", "connection=\"socket\" socket_host=\"127.0.0.1\"", "stdout"},
        {"bsd", "", "stdout"},
        {"bsd", "connection=\"bogus\"", "stdout"},
        {"bsd", "connection=\"SOCKET\"", "stdout"},
        {"cups", "connection=\"ipp\"", "stdout"},
    };
    for (auto& c : cases) {
        configure(c.system, c.attributes);
        ChildResult r = run_backend(inst, "job");
        EXPECT_TRUE(ovk_test::has_values(r.output, std::string("stream=") + c.stream))
            << c.system << " " << c.attributes << "\n" << r.output;
    }
}

TEST_F(Pipeline, BackendGetsTheDriversArgumentsAndTheStream)
{
    configure("bsd", "connection=\"ipp\"");
    ChildResult r = run_backend(inst, "\x1b%-12345X@PJL JOB\nprinter stream\n");
    ASSERT_TRUE(ovk_test::has_values(r.output, "stream=pipe")) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "argv0=qrl2feed")) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "status=0")) << r.output;
    std::string sink = read_file(inst.work / "sink");
    std::string args = inst.root / "filters/ippfeed" + std::string(1, '\0') + "-w80" + '\0' + "-n" + '\0' + "alice" +
                       '\0' + "-Plaser" + '\0';
    // Comparing the whole file shows that the stream arrives byte for byte, including the escape
    // character at its start, with nothing added behind it.
    EXPECT_EQ(sink, args + "--\n\x1b%-12345X@PJL JOB\nprinter stream\n");
}

TEST_F(Pipeline, BackendFailureReachesTheDriver)
{
    configure("bsd", "connection=\"ipp\"");
    ChildResult r = run_backend(inst, "");  // the stand-in refuses an empty job
    EXPECT_TRUE(ovk_test::has_values(r.output, "status=1")) << r.output;
    EXPECT_NE(r.output.find("ERROR: empty job"), std::string::npos) << r.output;
    // A backend program that is not installed.
    configure("bsd", "connection=\"socket\"");
    r = run_backend(inst, "job");
    // The caller still gets a pipe, because the program is only run in another process. The
    // failure shows up when the stream is closed, as 127, the status shells use for a command that
    // was not found.
    EXPECT_TRUE(ovk_test::has_values(r.output, "stream=pipe")) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "status=127")) << r.output;
    EXPECT_NE(r.output.find("execv(" + inst.root / "filters/sockfeed"), std::string::npos) << r.output;
}

// ---------------------------------------------------------------------------
// pstops and pscolor
// ---------------------------------------------------------------------------

// Sends a document through the PostScript preparation step of laser after
// parsing options; prints "same=" (the input came back), "status=" and the output.
ChildResult run_pstops(PipelineInstall& inst, const std::string& doc_path, const char* options)
{
    return inst.run({"OVK_TEST_ARGS=" + inst.work / "args"}, [&] {
        add_queue("laser");
        add_queue("lp");
        if (!OVK_Init("test", nullptr, 0))
            return 90;
        Printer* p = OVK_FindPrinter("laser");
        // Null leaves the queue without options, which is not the same as parsing a list with
        // entries in it.
        if (options)
            OVK_ParseCommandLine(p->queue, options);
        FILE* in = fopen(doc_path.c_str(), "rb");
        FILE* out = OVK_CallPStoPS(p, in);
        // Getting the input stream itself back means that the step was skipped. In that case there
        // is no process to wait for, and the single fclose below closes the file once.
        printf("same=%d\n", out == in);
        if (out && out != in) {
            // The output has to be read to its end before closing. Closing first could break the
            // pipe under a pstops that is still writing and change the status.
            std::string data = read_stream(out);
            printf("status=%d\noutput=%s", OVK_CloseStream(out), data.c_str());
        }
        fclose(in);
        return 0;
    });
}

const char* const SMALL_PS =
    "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n72 72 moveto (hi) show showpage\n%%EOF\n";

TEST_F(Pipeline, PstopsArgumentsAndOutput)
{
    std::string ps = doc("job.ps", SMALL_PS);
    ChildResult r = run_pstops(inst, ps, nullptr);
    ASSERT_TRUE(ovk_test::has_values(r.output, "same=0 status=0")) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "output=%!PS-Adobe-3.0")) << r.output;
    // These are the usual arguments of a CUPS filter after its path, with the queue name in the
    // place of the job. User and title read "(none)", since this child sets no job globals. One
    // copy and an empty option string are the values without options.
    EXPECT_EQ(recorded_args(inst.work / "args"),
              (std::vector<std::string>{inst.root / "filters/pstops", "laser", "(none)", "(none)", "1", ""}));

    // Removes the record of the first run, so that the second comparison can't succeed on old
    // contents.
    unlink((inst.work / "args").c_str());
    r = run_pstops(inst, ps, "num-copies=2 media=A4");
    ASSERT_TRUE(ovk_test::has_values(r.output, "status=0")) << r.output;
    EXPECT_NE(r.output.find("%RBINumCopies: 2\n"), std::string::npos) << r.output;
    // The copy count is taken from num-copies and passed as an argument of its own, while the
    // option also stays in the list. Each option is followed by a space, hence the one at the end.
    EXPECT_EQ(recorded_args(inst.work / "args"), (std::vector<std::string>{inst.root / "filters/pstops", "laser",
                                                                          "(none)", "(none)", "2",
                                                                          "num-copies=2 media=A4 "}));
}

TEST_F(Pipeline, PstopsSwitchedOffOnlyByTrueOption)
{
    std::string ps = doc("job.ps", SMALL_PS);
    // The option follows the CUPS rules for booleans: the bare name counts as true and a leading
    // "no" as false. Its mere presence is not enough, as the last line with dis-p2p=off shows.
    EXPECT_TRUE(ovk_test::has_values(run_pstops(inst, ps, "dis-p2p").output, "same=1"));
    EXPECT_TRUE(ovk_test::has_values(run_pstops(inst, ps, "dis-p2p=yes").output, "same=1"));
    EXPECT_TRUE(ovk_test::has_values(run_pstops(inst, ps, "nodis-p2p").output, "same=0 status=0"));
    EXPECT_TRUE(ovk_test::has_values(run_pstops(inst, ps, "dis-p2p=off").output, "same=0 status=0"));
}

TEST_F(Pipeline, PstopsFailureIsTheStreamsStatus)
{
    ChildResult r = run_pstops(inst, doc("empty.ps", ""), nullptr);  // pstops refuses an empty file
    // The call itself succeeds and returns a new stream. That pstops refused the document is only
    // known from the status when the stream is closed.
    EXPECT_TRUE(ovk_test::has_values(r.output, "same=0 status=1")) << r.output;
}

TEST_F(Pipeline, PscolorInsertsTheModelsColourCommands)
{
    std::string ps = doc("job.ps", "%!PS-Adobe-3.0\n%%Creator: test\n%%EndComments\n%%Page: 1 1\nshowpage\n");
    ChildResult r = started([&] {
        FILE* in = fopen(ps.c_str(), "rb");
        // The failed call and the next one share the same input stream. The output checked below
        // starts with the document's first line, so the refusal must not have consumed anything.
        FILE* none = OVK_CallPSCOLOR(OVK_FindPrinter("lp"), in);  // a PPD without identification
        FILE* out = OVK_CallPSCOLOR(OVK_FindPrinter("laser"), in);
        printf("none=%d\n", none == nullptr);
        if (out) {
            std::string data = read_stream(out);
            printf("status=%d\noutput=%s", OVK_CloseStream(out), data.c_str());
        }
        fclose(in);
        return 0;
    });
    EXPECT_TRUE(ovk_test::has_values(r.output, "none=1")) << r.output;
    EXPECT_NE(r.output.find("Error trying to call pscolor"), std::string::npos) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "status=0")) << r.output;
    // The commands go in right after the first line: first those for the document, then those for
    // a page. The page commands appear once more before the %%Page comment, which the second
    // search checks.
    EXPECT_NE(r.output.find("output=%!PS-Adobe-3.0\n%QX-9 once-per-document colour commands\n"
                            "%QX-9 per-page colour commands\n%%Creator: test\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("%QX-9 per-page colour commands\n%%Page: 1 1\n"), std::string::npos) << r.output;
}

// ---------------------------------------------------------------------------
// PostScript header check
// ---------------------------------------------------------------------------

TEST_F(Pipeline, HeaderCheckFindsEpsAndPicksPageSize)
{
    // Sizes are in points: A4 is 595 by 842 and A3 is 842 by 1191. A box reaching to 800 by 1100
    // exceeds A4 but fits A3. One reaching to 800 by 580 is too wide for upright A4, yet fits once
    // orientation 4 turns the page. If no size is large enough, the marked A4 stays.
    struct Case {
        const char* what;
        const char* content;
        const char* orientation;
        int eps;
        const char* page;
    } cases[] = {
        {"eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n%%EndComments\n", nullptr, 1, "A4"},
        {"pdf", "%PDF-1.4\n%%BoundingBox: 20 20 800 1100\n", nullptr, 0, "A4"},
        {"paper named", "%!PS-Adobe-3.0\n%%DocumentPaperSizes: letter\n%%BoundingBox: 20 20 800 1100\n", nullptr, 0,
         "Letter"},
        {"box fits", "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 500 700\n%%EndComments\n", nullptr, 0, "A4"},
        {"box too large", "%!PS-Adobe-3.0\n%%BoundingBox: 20 20 800 1100\n%%EndComments\n", nullptr, 0, "A3"},
        {"landscape fits", "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 842 595\n", "4", 0, "A4"},
        {"landscape box portrait", "%!PS-Adobe-3.0\n%%BoundingBox: 20 20 800 580\n", nullptr, 0, "A3"},
        {"landscape fits too", "%!PS-Adobe-3.0\n%%BoundingBox: 20 20 800 580\n", "4", 0, "A4"},
        {"reverse landscape", "%!PS-Adobe-3.0\n%%BoundingBox: 20 20 1100 800\n", "5", 0, "A3"},
        {"after comments", "%!PS-Adobe-3.0\n%%EndComments\n%%BoundingBox: 20 20 800 1100\n", nullptr, 0, "A4"},
        {"not a comment", "%!PS-Adobe-3.0\n/x 1 def\n%%BoundingBox: 20 20 800 1100\n", nullptr, 0, "A4"},
        {"atend", "%!PS-Adobe-3.0\n%%BoundingBox: (atend)\n", nullptr, 0, "A4"},
        {"later box wins", "%!PS-Adobe-3.0\n%%BoundingBox: 20 20 800 1100\n%%BoundingBox: 0 0 100 100\n", nullptr, 0,
         "A4"},
        {"fits nothing", "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 2000 2000\n", nullptr, 0, "A4"},
    };
    for (auto& c : cases) {
        // Each case overwrites doc.ps and starts a new child, so a page size marked in one case
        // can't carry over into the next.
        std::string path = doc("doc.ps", c.content);
        ChildResult r = started([&] {
            Printer* p = OVK_FindPrinter("laser");
            // Null leaves the option unset, which is the upright case. 4 and 5 are the values for
            // landscape and reverse landscape, and both swap the sides of the page for the
            // comparison.
            if (c.orientation)
                OVK_UpdateCUPSOption(p->queue, "orientation-requested", c.orientation);
            int eps = OVK_ParsePSHeaders(p, path.c_str());
            printf("eps=%d\n%s\n", eps, marked(p, "PageSize").c_str());
            return 0;
        });
        EXPECT_TRUE(ovk_test::has_values(r.output, "eps=" + std::to_string(c.eps) + " PageSize=" + c.page))
            << c.what << "\n" << r.output;
    }
    // Without a printer only the EPS test is made; a missing file is no EPS file.
    std::string eps = doc("fig.eps", "%!PS-Adobe-3.0 EPSF-3.0\n");
    // Called in the test process itself, where the library was not started, so the test without a
    // printer must not need any configuration. An empty file has no first line to look at and is
    // no EPS file either.
    EXPECT_EQ(OVK_ParsePSHeaders(nullptr, eps.c_str()), 1);
    EXPECT_EQ(OVK_ParsePSHeaders(nullptr, (inst.work / "missing.ps").c_str()), 0);
    EXPECT_EQ(OVK_ParsePSHeaders(nullptr, doc("empty.ps", "").c_str()), 0);
}

// ---------------------------------------------------------------------------
// Banners
// ---------------------------------------------------------------------------

// Makes the banner for laser with the given job globals; prints "banner="
// (null or the page) and "status=".
ChildResult run_banner(PipelineInstall& inst, const char* name, const char* job_name = "report",
                       const char* user = "alice")
{
    return inst.run({}, [&] {
        add_queue("laser");
        add_queue("lp");
        if (!OVK_Init("test", nullptr, 0))
            return 90;
        // The job globals take writable character pointers, so a literal can't be assigned to them
        // directly. The strings behind job and owner live until the callback returns, which covers
        // both the making and the reading of the banner.
        static char id[] = "42";
        std::string job = job_name, owner = user;
        filter_job_id = id;
        filter_job_name = job.data();
        filter_user_name = owner.data();
        FILE* banner = OVK_PrintBanner(OVK_FindPrinter("laser"), name);
        if (!banner) {
            printf("banner=null\n");
            return 0;
        }
        // Read completely before closing, so that the status belongs to a banner that was written
        // to its end.
        std::string page = read_stream(banner);
        printf("status=%d\nbanner=%s", OVK_CloseStream(banner), page.c_str());
        return 0;
    });
}

TEST_F(Pipeline, BannerKeepsValuesThatSedTreatsSpecially)
{
    // In a sed substitution a slash may end the pattern or the replacement, and an ampersand
    // stands for the matched text. Unescaped, the first would break the command and the second
    // would put the placeholder back into the page.
    const char* job = "Q3/draft & notes & more";
    ChildResult r = run_banner(inst, "job-start", job, "o'neil");
    EXPECT_TRUE(ovk_test::has_values(r.output, "status=0")) << r.output;
    // The job name is expected more than once, so a replacement has to work on more than one line.
    // The literal {job-name} at the end of the Twice line is part of the expected text as well.
    EXPECT_NE(r.output.find(std::string("banner=%!PS\n% Printer laser\n% Job 42: ") + job + "\n% Owner o'neil\n" +
                            "% Twice " + job + " and {job-name}\nshowpage\n"),
              std::string::npos)
        << r.output;
}

// Values come from the job: each is written as the text of a PostScript
// string, so that it stays one string, or one comment line, whatever the
// template makes of it, and never becomes PostScript code.
TEST_F(Pipeline, BannerValuesAreWrittenAsPostScriptStrings)
{
    // Parentheses and backslashes get a backslash in front. Control characters become a backslash
    // and three octal digits: line feed, 10, is written \012 and delete, 127, is written \177.
    // Bytes above 127 and the percent sign stay as they are. The space after \x7f keeps the e of
    // "esc" from being read as a further hex digit.
    struct Case {
        const char* value;
        const char* written;
    } cases[] = {
        {"first line\nsecond line", "first line\\012second line"},
        {"t\nx", "t\\012x"},
        {"a) show quit (b", "a\\) show quit \\(b"},
        {"back\\slash \\1 \\n", "back\\\\slash \\\\1 \\\\n"},
        {"tab\tcr\rdel\x7f esc\x1b", "tab\\011cr\\015del\\177 esc\\033"},
        {"caf\xc3\xa9 50%", "caf\xc3\xa9 50%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The value serves as job name and as owner, so one run covers two placeholders. As the
        // Owner line must follow directly, the search also fails if a line feed in the value
        // splits the comment.
        ChildResult r = run_banner(inst, "job-start", c.value, c.value);
        EXPECT_NE(r.output.find(std::string("% Job 42: ") + c.written + "\n% Owner " + c.written + "\n"),
                  std::string::npos)
            << r.output;
    }
}

TEST_F(Pipeline, BannerNamesOutsideTheDataDirectoryAreRefused)
{
    // The hidden file and the page in the subdirectory really exist and hold a placeholder. A null
    // banner for them therefore results from the name and not from a file that could not be found.
    write_file(inst.root / "data/.hidden", "secret {job-name}\n");
    mkdir((inst.root / "data/sub").c_str(), 0755);
    write_file(inst.root / "data/sub/page", "sub {job-name}\n");
    // The name none is the regular way to ask for no banner, so it gives null without a message.
    // The names in the loop give null too, but each must be reported.
    ChildResult r = run_banner(inst, "none");
    EXPECT_TRUE(ovk_test::has_values(r.output, "banner=null")) << r.output;
    EXPECT_EQ(r.output.find("Unaccessible"), std::string::npos) << r.output;
    // The list mixes a plain name with no file behind it, a path leading out of the directory, a
    // hidden file, a path into a subdirectory, the empty name and the parent directory. The
    // message repeats the name as it was given.
    for (const char* name : {"missing", "../orvexprint.cfg", ".hidden", "sub/page", "", ".."}) {
        r = run_banner(inst, name);
        EXPECT_TRUE(ovk_test::has_values(r.output, "banner=null")) << name << "\n" << r.output;
        EXPECT_NE(r.output.find(std::string("Unaccessible banner: ") + name), std::string::npos) << r.output;
    }
}

}  // namespace
