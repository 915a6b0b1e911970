// Tests of PPD feature emission: collecting marked choices, writing them
// with feature framing to streams and descriptors, and the PJL job header.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "ppd.h"
#include "ppd/ppd-test.h"

using namespace ovk;
using ovk_test::ppd_body;
using ovk_test::ppd_fixture;

namespace {

// What ppdEmit writes for a section.
std::string emitted(PpdFile* ppd, int section, int* result = nullptr)
{
    char* buf = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buf, &size);
    int r = ppdEmit(ppd, f, section);
    // The memory stream sets buf and size only on a flush or a close, so this has to come before
    // the string is built from them.
    fclose(f);
    if (result)
        *result = r;
    std::string text(buf, size);
    free(buf);
    return text;
}

// What ppdEmitFd writes for a section, read back through a pipe by a
// second thread so that large output needs many writes.
std::string emitted_fd(PpdFile* ppd, int section, int* result)
{
    int p[2];
    if (pipe(p) != 0)
        return "";
    std::string text;
    // text needs no lock: it is read outside the thread only after the join.
    std::thread reader([&] {
        char buf[4096];
        ssize_t n;
        while ((n = read(p[0], buf, sizeof buf)) > 0)
            text.append(buf, size_t(n));
    });
    *result = ppdEmitFd(ppd, p[1], section);
    // The reader sees end of file only once the write end is closed; joining first would wait
    // forever.
    close(p[1]);
    reader.join();
    close(p[0]);
    return text;
}

// The job header as a string. Success is expected in here, so a null record or a file without both
// JCL parts has to answer 0 as well.
std::string jcl(PpdFile* ppd, int job, const char* user, const char* title)
{
    char* buf = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buf, &size);
    EXPECT_EQ(ppdEmitJCL(ppd, f, job, user, title), 0);
    fclose(f);
    std::string text(buf, size);
    free(buf);
    return text;
}

// Marks change the record, so each test opens the fixture afresh. A failed ASSERT in SetUp keeps
// the test body from running, which is why the bodies use f without a check.
class PpdEmit : public ::testing::Test {
protected:
    void SetUp() override
    {
        ppd.reset(ppdOpenFile(ppd_fixture("gdi-printer.ppd").c_str()));
        ASSERT_NE(ppd, nullptr);
        f = ppd.get();
        ppdMarkDefaults(f);
    }
    PpdFilePtr ppd;
    PpdFile* f = nullptr;
};

}  // namespace

TEST_F(PpdEmit, CollectSortsByOrder)
{
    PpdChoice** choices = reinterpret_cast<PpdChoice**>(this);
    EXPECT_EQ(ppdCollect(nullptr, PPD_SECTION_PAGE, &choices), 0);
    EXPECT_EQ(choices, reinterpret_cast<PpdChoice**>(this));  // untouched
    int n = ppdCollect(f, PPD_SECTION_PAGE, &choices);
    ASSERT_EQ(n, 2);  // PageSize (10) and InputSlot (20); ManualFeed is unmarked
    EXPECT_STREQ(choices[0]->parent->keyword, "PageSize");
    EXPECT_STREQ(choices[1]->parent->keyword, "InputSlot");
    free(choices);
    n = ppdCollect(f, PPD_SECTION_DOCUMENT, &choices);
    ASSERT_EQ(n, 3);
    EXPECT_STREQ(choices[0]->parent->keyword, "Resolution");  // 5
    EXPECT_STREQ(choices[1]->parent->keyword, "Duplex");      // 30
    EXPECT_STREQ(choices[2]->parent->keyword, "Economode");   // 50
    free(choices);
    // choices still holds the freed array here, so the null afterwards shows that an empty section
    // does write the pointer, unlike a null record.
    EXPECT_EQ(ppdCollect(f, PPD_SECTION_PROLOG, &choices), 0);
    EXPECT_EQ(choices, nullptr);
}

TEST(PpdCollect, AtMostAThousandChoices)
{
    // PickMany lets all 1001 marks stand together, one more than ppdCollect hands out; in a
    // PickOne option a new mark would replace the last one.
    std::string body = "*OpenUI *Many: PickMany\n*OrderDependency: 1 PageSetup *Many\n";
    for (int i = 0; i < 1001; i++)
        body += "*Many c" + std::to_string(i) + ": \"\"\n";
    body += "*CloseUI: *Many\n";
    PpdFilePtr ppd = ppd_body(body);
    ASSERT_NE(ppd, nullptr);
    PpdOption* many = ppdFindOption(ppd.get(), "Many");
    for (int i = 0; i < many->num_choices; i++)
        ppdMarkOption(ppd.get(), "Many", many->choices[i].choice, 0);
    PpdChoice** choices;
    EXPECT_EQ(ppdCollect(ppd.get(), PPD_SECTION_PAGE, &choices), 1000);
    free(choices);
}

TEST_F(PpdEmit, PageSetupFraming)
{
    int result = -2;
    // Order 10 puts PageSize before InputSlot at 20. In PostScript the procedure runs under
    // stopped and cleartomark drops what it leaves behind, so an error in one feature does not end
    // the job.
    EXPECT_EQ(emitted(f, PPD_SECTION_PAGE, &result),
              "[{\n%%BeginFeature: PageSize A4\n<</PageSize[595 842]/ImagingBBox null>>setpagedevice\n"
              "%%EndFeature\n} stopped cleartomark\n"
              "[{\n%%BeginFeature: InputSlot Tray1\n<</MediaPosition 0>>setpagedevice\n"
              "%%EndFeature\n} stopped cleartomark\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(emitted(f, PPD_SECTION_PROLOG, &result), "");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ppdEmit(nullptr, stdout, PPD_SECTION_PAGE), 0);
}

TEST_F(PpdEmit, JclSectionIsWrittenBare)
{
    // Marking Duplex marks JCLDuplex along with it, which turns the DUPLEX=OFF of the defaults
    // into ON.
    ppdMarkOption(f, "Duplex", "DuplexNoTumble", 0);
    EXPECT_EQ(emitted(f, PPD_SECTION_JCL), "@PJL SET RESOLUTION=600\n@PJL SET DUPLEX=ON\n");
}

TEST_F(PpdEmit, CustomPageSize)
{
    // 8.5 x 72 = 612 and 11 x 72 = 792 points, followed by three zeros. The code pops the zeros,
    // opens a dictionary and an array above the two sizes, and 5 -2 roll moves 612 and 792 up into
    // that array.
    ppdMarkOption(f, "PageSize", "Custom.8.5x11in", 0);
    const std::string custom = "[{\n%%BeginFeature: PageSize Custom\n612 792 0 0 0\n"
                               "pop pop pop <</PageSize [5 -2 roll]>> setpagedevice\n%%EndFeature\n"
                               "} stopped cleartomark\n";
    // rfind from position 0 matches at the very start or not at all, so the InputSlot feature
    // after it does not matter.
    EXPECT_EQ(emitted(f, PPD_SECTION_PAGE).rfind(custom, 0), 0u);
    // A Custom choice without code gets the generic setpagedevice.
    PpdFilePtr bare = ppd_body("*VariablePaperSize: True\n*OrderDependency: 10 PageSetup *PageSize\n");
    ASSERT_NE(bare, nullptr);
    ppdMarkOption(bare.get(), "PageSize", "Custom.100x200", 0);
    EXPECT_EQ(emitted(bare.get(), PPD_SECTION_PAGE),
              "[{\n%%BeginFeature: PageSize Custom\n100 200 0 0 0\npop pop pop\n"
              "<</PageSize[5 -2 roll]/ImagingBBox null>>setpagedevice\n%%EndFeature\n} stopped cleartomark\n");
}

TEST_F(PpdEmit, DescriptorGetsTheSameBytes)
{
    ppdMarkOption(f, "PageSize", "Custom.8.5x11in", 0);
    int result = -2;
    EXPECT_EQ(emitted_fd(f, PPD_SECTION_PAGE, &result), emitted(f, PPD_SECTION_PAGE));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(emitted_fd(f, PPD_SECTION_JCL, &result), emitted(f, PPD_SECTION_JCL));

    // Code without a final line feed gets one, on both ways of writing, and
    // code larger than a pipe's buffer arrives whole.
    std::string big(1 << 20, 'x');
    PpdFilePtr large = ppd_body("*OpenUI *Big: PickOne\n*OrderDependency: 1 Prolog *Big\n*DefaultBig: A\n*Big A: \"" +
                                big + "\"\n*CloseUI: *Big\n");
    ASSERT_NE(large, nullptr);
    ppdMarkDefaults(large.get());
    std::string fd_text = emitted_fd(large.get(), PPD_SECTION_PROLOG, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(fd_text, emitted(large.get(), PPD_SECTION_PROLOG));
    // The reader cuts the statement at PPD_STATEMENT_MAX and counts the 9 characters before the
    // code, so slightly fewer x's than the maximum are left. Searching for 20 fewer stays below
    // that number.
    EXPECT_NE(fd_text.find(std::string(PPD_STATEMENT_MAX - 20, 'x') + "\n%%EndFeature\n"), std::string::npos);
}

TEST_F(PpdEmit, FailedWrites)
{
    EXPECT_EQ(ppdEmitFd(f, -1, PPD_SECTION_PAGE), -1);
    int ro = open("/dev/null", O_RDONLY);
    EXPECT_EQ(ppdEmitFd(f, ro, PPD_SECTION_PAGE), -1);
    close(ro);
    FILE* full = fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    // Unbuffered, so the device's "no space" error arrives during ppdEmit; in a buffer the short
    // text could wait until fclose.
    setvbuf(full, nullptr, _IONBF, 0);
    EXPECT_EQ(ppdEmit(f, full, PPD_SECTION_PAGE), -1);
    fclose(full);
    EXPECT_EQ(ppdEmit(f, nullptr, PPD_SECTION_PAGE), -1);
    // Nothing to write succeeds anywhere.
    EXPECT_EQ(ppdEmitFd(f, -1, PPD_SECTION_PROLOG), 0);
}

TEST_F(PpdEmit, JobHeader)
{
    // The "@PJL JOB" line of the fixture's JCLBegin gives way to the named job line, which follows
    // the rest of JCLBegin. Then come the marked JCL options and JCLToPSInterpreter. Only the last
    // path component of the title is kept.
    EXPECT_EQ(jcl(f, 42, "op1", "/tmp/report.ps"),
              "\033%-12345X@PJL SET RESOLUTION=600\n"
              "@PJL JOB NAME = \"report.ps\" DISPLAY = \"42 op1 report.ps\"\n"
              "@PJL SET RESOLUTION=600\n@PJL SET DUPLEX=OFF\n"
              "@PJL ENTER LANGUAGE = POSTSCRIPT \n");
    // Quotes and control characters cannot break out of the job line.
    std::string header = jcl(f, 7, "a\"b", "x\"y\tz\nw");
    EXPECT_NE(header.find("@PJL JOB NAME = \"x'y z w\" DISPLAY = \"7 a'b x'y z w\"\n"), std::string::npos);
    EXPECT_NE(jcl(f, 1, nullptr, nullptr).find("@PJL JOB NAME = \"\" DISPLAY = \"1  \"\n"), std::string::npos);
}

TEST(PpdEmitJCL, OtherJobControl)
{
    PpdFilePtr ppd = ppd_body("*JCLBegin: \"@PJL JOB<0A>\"\n*JCLToPSInterpreter: \"@PJL ENTER LANGUAGE=PS<0A>\"\n");
    ASSERT_NE(ppd, nullptr);
    // This JCLBegin has no escape sequence in front, and it is written as it stands, without a
    // named job line.
    EXPECT_EQ(jcl(ppd.get(), 3, "u", "t"), "@PJL JOB\n@PJL ENTER LANGUAGE=PS\n");
    // Without both parts nothing is written.
    PpdFilePtr half = ppd_body("*JCLBegin: \"<1B>%-12345X@PJL<0A>\"\n");
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(jcl(half.get(), 3, "u", "t"), "");
    EXPECT_EQ(jcl(nullptr, 3, "u", "t"), "");
}
