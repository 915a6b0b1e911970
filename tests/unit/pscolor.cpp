// The colour-command inserter, run as the built program on small PostScript
// documents: where the two command files land, that every other byte of the
// document comes through unchanged, and the exit statuses.
#include <gtest/gtest.h>

#include "run-program.h"
#include "sandbox.h"

using ovk_test::built_program;
using ovk_test::ProgramRun;
using ovk_test::RunResult;
using ovk_test::run_program;
using ovk_test::TempDir;
using ovk_test::write_file;

namespace {

const std::string ONCE = "%once\n";
const std::string PAGE = "%page\n";

struct Pscolor : testing::Test {
    TempDir dir;
    std::string once = dir / "Mcms";
    std::string page = dir / "Mcms2";

    void SetUp() override
    {
        write_file(once, ONCE);
        write_file(page, PAGE);
    }

    // Runs pscolor on document (standard input) with extra arguments after the command files.
    RunResult filter(const std::string& document, std::vector<std::string> extra = {})
    {
        ProgramRun run{{built_program("tools/pscolor"), once, page}, document};
        run.argv.insert(run.argv.end(), extra.begin(), extra.end());
        return run_program(run);
    }
};

std::string creator_line(int code)
{
    return "pscolor: Creator value = " + std::to_string(code) + "\n";
}

struct Case {
    const char* what;
    std::string document;
    std::string expected;
    int code;
};

}  // namespace

TEST_F(Pscolor, PlacesTheCommandsAtHeaderAndPages)
{
    const std::string body = "/Times-Roman findfont\n";
    const Case cases[] = {
        {"creator on the second line (Ghostscript)",
         "%!PS-Adobe-3.0\n%%Creator: GNU Ghostscript 10.0\n%%EndComments\n" + body,
         "%!PS-Adobe-3.0\n" + ONCE + PAGE + "%%Creator: GNU Ghostscript 10.0\n%%EndComments\n" + body, 2},
        {"creator of another program",
         "%!PS-Adobe-3.0\n%%Creator: groff\n" + body,
         "%!PS-Adobe-3.0\n" + ONCE + PAGE + "%%Creator: groff\n" + body, 1},
        {"no creator: in front of %%EndComments",
         "%!PS-Adobe-3.0\n%%Title: t\n%%Pages: 1\n%%EndComments\n" + body,
         "%!PS-Adobe-3.0\n%%Title: t\n%%Pages: 1\n" + ONCE + PAGE + "%%EndComments\n" + body, -3},
        {"prolog right after the header",
         "%!PS-Adobe-3.0\n%%BeginProlog\n" + body,
         "%!PS-Adobe-3.0\n" + ONCE + PAGE + "%%BeginProlog\n" + body, -2},
        {"header of comments only, then code",
         "%!PS\n" + body, "%!PS\n" + ONCE + PAGE + body, -1},
        {"PJL and universal exit stay in front",
         "\x1b%-12345X@PJL JOB\n@PJL ENTER LANGUAGE=POSTSCRIPT\n%!PS-Adobe-3.0\n%%EndComments\n",
         "\x1b%-12345X@PJL JOB\n@PJL ENTER LANGUAGE=POSTSCRIPT\n%!PS-Adobe-3.0\n" + ONCE + PAGE +
             "%%EndComments\n", -3},
        {"leading blanks are passed over in the header",
         "%!PS\n   %%Creator: GNU Ghostscript\n", "%!PS\n" + ONCE + PAGE + "   %%Creator: GNU Ghostscript\n", 2},
        {"empty input", "", ONCE + PAGE, -1},
        {"header up to the end of file", "%!PS\n%%Title: x", "%!PS\n%%Title: x" + ONCE + PAGE, -1},
        {"pages without setup: in front of each %%Page:",
         "%!PS\n%%EndComments\n%%Page: 1 1\nshowpage\n%%Page: 2 2\nshowpage\n%%EOF\n",
         "%!PS\n" + ONCE + PAGE + "%%EndComments\n" + PAGE + "%%Page: 1 1\nshowpage\n" + PAGE +
             "%%Page: 2 2\nshowpage\n%%EOF\n", -3},
        {"pages with setup: after each %%EndPageSetup",
         "%!PS\n%%EndComments\n%%Page: 1 1\n%%BeginPageSetup\nx\n%%EndPageSetup\nshowpage\n"
         "%%Page: 2 2\n%%BeginPageSetup\n%%EndPageSetup\nshowpage\n",
         "%!PS\n" + ONCE + PAGE + "%%EndComments\n%%Page: 1 1\n%%BeginPageSetup\nx\n%%EndPageSetup\n" + PAGE +
             "showpage\n%%Page: 2 2\n%%BeginPageSetup\n%%EndPageSetup\n" + PAGE + "showpage\n", -3},
        {"empty page: each %%Page: gets its commands",
         "%!PS\n%%EndComments\n%%Page: 1 1\n%%Page: 2 2\nshowpage\n",
         "%!PS\n" + ONCE + PAGE + "%%EndComments\n" + PAGE + "%%Page: 1 1\n" + PAGE + "%%Page: 2 2\nshowpage\n", -3},
        {"last line is a %%Page: line",
         "%!PS\n%%EndComments\n%%Page: 1 1", "%!PS\n" + ONCE + PAGE + "%%EndComments\n%%Page: 1 1", -3},
        {"only line starts count",
         "%!PS\n%%EndComments\n(%%Page: 1 1) show\n", "%!PS\n" + ONCE + PAGE + "%%EndComments\n(%%Page: 1 1) show\n",
         -3},
    };
    for (const auto& c : cases) {
        RunResult r = filter(c.document);
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
        EXPECT_EQ(r.out, c.expected) << c.what;
        EXPECT_EQ(r.err, creator_line(c.code)) << c.what;
    }
}

TEST_F(Pscolor, KeepsEveryByteAndLineEnd)
{
    // CR LF and CR line ends stay as they are; a CR LF page comment is still found.
    RunResult crlf = filter("%!PS\r\n%%EndComments\r\n%%Page: 1 1\r\nshowpage\r%%EOF\r");
    EXPECT_EQ(crlf.out, "%!PS\r\n" + ONCE + PAGE + "%%EndComments\r\n" + PAGE + "%%Page: 1 1\r\nshowpage\r%%EOF\r");

    // Binary data of every byte value (NUL, lone CR, 0xFF ...) comes through unchanged.
    std::string binary;
    for (int round = 0; round < 40; round++)
        for (int b = 0; b < 256; b++)
            binary += static_cast<char>((b * 7 + round) & 0xff);
    std::string head = "%!PS\n%%EndComments\n%%Page: 1 1\n";
    std::string tail = "\nshowpage\n";
    RunResult bin = filter(head + binary + tail);
    EXPECT_EQ(bin.status, 0) << bin.err;
    EXPECT_EQ(bin.out, "%!PS\n" + ONCE + PAGE + "%%EndComments\n" + PAGE + "%%Page: 1 1\n" + binary + tail);

    // A line longer than the reader's buffer is not looked into past its start.
    std::string long_line = std::string(1022, 'x') + "%%Page: 9 9\n";
    RunResult lng = filter("%!PS\n%%EndComments\n" + long_line + "%%Page: 1 1\nshowpage\n");
    EXPECT_EQ(lng.out, "%!PS\n" + ONCE + PAGE + "%%EndComments\n" + long_line + PAGE + "%%Page: 1 1\nshowpage\n");
}

TEST_F(Pscolor, CopiesCommandFilesByteForByte)
{
    std::string once_bytes("\0\r\x1b%%Page: no\r\n", 15);
    std::string page_bytes = "no line end";
    write_file(once, once_bytes);
    write_file(page, page_bytes);
    RunResult r = filter("%!PS\n%%EndComments\n%%Page: 1 1\nshowpage\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "%!PS\n" + once_bytes + page_bytes + "%%EndComments\n" + page_bytes + "%%Page: 1 1\nshowpage\n");
}

TEST_F(Pscolor, ReadsTheNamedInputFile)
{
    write_file(dir / "doc.ps", "%!PS\n%%EndComments\n");
    RunResult r = filter("ignored standard input", {dir / "doc.ps"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "%!PS\n" + ONCE + PAGE + "%%EndComments\n");
}

TEST_F(Pscolor, ArgumentAndOpenFailures)
{
    RunResult usage = run_program(ProgramRun{{built_program("tools/pscolor"), once}});
    EXPECT_EQ(usage.status, 255);
    EXPECT_NE(usage.err.find("Usage: pscolor"), std::string::npos);

    std::string missing = dir / "missing.ps";
    RunResult no_input = filter("", {missing});
    EXPECT_EQ(no_input.status, 1);
    EXPECT_EQ(no_input.err, "ERROR: unable to open file \"" + missing + "\" - No such file or directory\n");
    EXPECT_EQ(no_input.out, "");

    page = dir / "nocms2";
    RunResult no_commands = filter("%!PS\n");
    EXPECT_EQ(no_commands.status, 255);
    EXPECT_EQ(no_commands.err, "ERROR: unable to open file \"" + page + "\" - No such file or directory\n");
}

TEST_F(Pscolor, EveryFailedCopyFailsTheJob)
{
    // A once-per-document file that cannot be read (a directory opens but does not read).
    once = dir.path;
    RunResult unreadable = filter("%!PS\n%%EndComments\n");
    EXPECT_EQ(unreadable.status, 255);
    EXPECT_NE(unreadable.err.find("ERROR: unable to read colour commands"), std::string::npos) << unreadable.err;

    // An output that takes nothing.
    once = dir / "Mcms";
    ProgramRun full{{built_program("tools/pscolor"), once, page}, "%!PS\n%%EndComments\n%%Page: 1 1\n"};
    full.output_path = "/dev/full";
    RunResult r = run_program(full);
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("ERROR: "), std::string::npos) << r.err;
}
