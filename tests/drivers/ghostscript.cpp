// Tests of the Ghostscript launch with the real Ghostscript: its argument
// vector, a page rendered with the printer's resolution and page size, the
// job's own output kept out of the page stream, file names that look like
// switches, and a failing Ghostscript reported by the stream's status.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "child-values.h"
#include "pipeline/pipeline-fixture.h"
#include "test-backend.h"

using namespace ovk;
using namespace ovk_test;

namespace {

// A filled square of 100 points at the lower left, and a line of the job's
// own output.
const char* const BOX_PS =
    "%!PS\n0 0 moveto 100 0 rlineto 0 100 rlineto -100 0 rlineto closepath fill\n"
    "(printed by the job) print flush\nshowpage\n";

struct Pbm {
    int width = 0, height = 0;
    std::string bits;  // rows of (width + 7) / 8 bytes
};

// Reads a pbmraw page: "P4", comment lines, width and height, the bits.
Pbm parse_pbm(const std::string& data)
{
    Pbm pbm;
    std::istringstream in(data);
    std::string magic, line;
    std::getline(in, magic);
    if (magic != "P4")
        return pbm;
    while (in.peek() == '#')
        std::getline(in, line);
    in >> pbm.width >> pbm.height;
    in.get();
    pbm.bits.assign(std::istreambuf_iterator<char>(in), {});
    return pbm;
}

class Ghostscript : public ::testing::Test {
protected:
    PipelineInstall inst;

    void SetUp() override
    {
        inst.write_config("lprng", "<option name=\"ghostscript\" value=\"" + pipeline_support("gs-recorder") +
                                       "\"/>\n" + printer_xml("gdi", "ppd/C/gdi.ppd") +
                                       printer_xml("laser", "ppd/C/qx.ppd") +
                                       printer_xml("noppd", "ppd/C/missing.ppd") +
                                       printer_xml("nosize", "ppd/C/nosize.ppd"));
        write_file(inst.work / "box.ps", BOX_PS);
    }

    std::string args_file() const { return inst.work / "gs-args"; }

    // Runs Ghostscript for printer (null: none) on file (null: on input, a
    // stream on the box document) in a started child, in the work folder;
    // prints "stream=", "status=" and the page as hex-free fields.
    ChildResult render(const char* printer, const char* file, bool with_input = false)
    {
        return inst.run({"OVK_TEST_ARGS=" + args_file()}, [&] {
            int null_fd = open("/dev/null", O_RDONLY);
            dup2(null_fd, 0);
            close(null_fd);
            for (const char* q : {"gdi", "laser", "noppd", "nosize"})
                add_queue(q);
            if (!OVK_Init("test", nullptr, 0) || chdir(inst.work.path.c_str()) < 0)
                return 90;
            FILE* input = with_input ? fopen("box.ps", "rb") : nullptr;
            FILE* out = OVK_CallGhostscript(printer ? OVK_FindPrinter(printer) : nullptr, "pbmraw", file, input);
            if (!out) {
                printf("stream=null\n");
                return 0;
            }
            std::string page = read_stream(out);
            int status = OVK_CloseStream(out);
            // A line feed first: what the job printed may not end in one.
            printf("\nstream=ok\nstatus=%d\n", status);
            if (input)
                printf("input-open=%d\n", fcntl(fileno(input), F_GETFD) >= 0 && fclose(input) == 0);
            write_file(inst.work / "page.pbm", page);
            return 0;
        });
    }

    Pbm page() const { return parse_pbm(read_file(inst.work / "page.pbm")); }
};

TEST_F(Ghostscript, ArgumentVector)
{
    std::string gs = pipeline_support("gs-recorder");
    ChildResult r = render(nullptr, nullptr);
    ASSERT_TRUE(ovk_test::has_values(r.output, "stream=ok status=0")) << r.output;
    EXPECT_EQ(recorded_args(args_file()),
              (std::vector<std::string>{gs, "-dNOPAUSE", "-dBATCH", "-dSAFER", "-q", "-sstdout=%stderr",
                                        "-sOutputFile=-", "-sDEVICE=pbmraw", "-_"}));

    // The printer's resolution (here from its JCL choice) and page size in
    // whole points: the A4 of this PPD is 595.3 by 841.9 points.
    unlink(args_file().c_str());
    r = render("gdi", "box.ps");
    ASSERT_TRUE(ovk_test::has_values(r.output, "stream=ok status=0")) << r.output;
    EXPECT_EQ(recorded_args(args_file()),
              (std::vector<std::string>{gs, "-dNOPAUSE", "-dBATCH", "-dSAFER", "-q", "-sstdout=%stderr",
                                        "-sOutputFile=-", "-sDEVICE=pbmraw", "-r150", "-dDEVICEWIDTHPOINTS=595",
                                        "-dDEVICEHEIGHTPOINTS=841", "-dFIXEDMEDIA", "box.ps"}));
}

TEST_F(Ghostscript, RendersThePageAndKeepsJobOutputOutOfIt)
{
    ChildResult r = render("gdi", "box.ps");
    ASSERT_TRUE(ovk_test::has_values(r.output, "stream=ok status=0")) << r.output;
    // The job's print output went to standard error.
    EXPECT_NE(r.output.find("printed by the job"), std::string::npos) << r.output;
    Pbm pbm = page();
    ASSERT_EQ(pbm.width, 1240);  // 595 points at 150 dpi
    ASSERT_EQ(pbm.height, 1752);
    size_t row = (pbm.width + 7) / 8;
    ASSERT_EQ(pbm.bits.size(), row * pbm.height);  // nothing but the page
    // The square: 100 points are 208 pixels at the lower left.
    EXPECT_EQ(static_cast<unsigned char>(pbm.bits[(pbm.height - 1) * row]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(pbm.bits[(pbm.height - 1) * row + 25]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(pbm.bits[(pbm.height - 1) * row + 27]), 0x00);
    EXPECT_EQ(static_cast<unsigned char>(pbm.bits[0]), 0x00);

    // The same from an input stream, which stays the caller's.
    r = render("gdi", nullptr, true);
    ASSERT_TRUE(ovk_test::has_values(r.output, "stream=ok status=0 input-open=1")) << r.output;
    EXPECT_EQ(page().bits, pbm.bits);

    // At 600 dpi on an A4 of 595 by 842 points.
    r = render("laser", "box.ps");
    ASSERT_TRUE(ovk_test::has_values(r.output, "stream=ok status=0")) << r.output;
    EXPECT_EQ(page().width, 4958);
    EXPECT_EQ(page().height, 7017);
}

TEST_F(Ghostscript, FileNamesThatLookLikeSwitchesAreFiles)
{
    for (const char* name : {"-job.ps", "@job.ps", "-"}) {
        write_file(inst.work / name, BOX_PS);
        unlink(args_file().c_str());
        ChildResult r = render("gdi", name);
        ASSERT_TRUE(ovk_test::has_values(r.output, "stream=ok status=0")) << name << "\n" << r.output;
        EXPECT_EQ(page().width, 1240) << name;
        EXPECT_EQ(recorded_args(args_file()).back(), std::string("./") + name);
    }
}

TEST_F(Ghostscript, FailingGhostscriptIsReported)
{
    write_file(inst.work / "bad.ps", "%!PS\nnosuchoperator\nshowpage\n");
    ChildResult r = render("gdi", "bad.ps");
    ASSERT_TRUE(ovk_test::has_values(r.output, "stream=ok")) << r.output;
    EXPECT_EQ(r.output.find("status=0\n"), std::string::npos) << r.output;
    r = render("gdi", "missing.ps");
    ASSERT_TRUE(ovk_test::has_values(r.output, "stream=ok")) << r.output;
    EXPECT_EQ(r.output.find("status=0\n"), std::string::npos) << r.output;
}

// -dSAFER lets a job write into Ghostscript's temporary folder: that is a
// new folder of its own, which goes when Ghostscript has ended, and the
// shared /tmp (which holds the job-options files) stays out of reach.
TEST_F(Ghostscript, JobWritesOnlyIntoAPrivateFolderThatGoes)
{
    const char* job = "%!PS\n"
                      "{ (/tmp/escape) (w) file closefile } stopped { (refused) } { (written) } ifelse print flush\n"
                      "0 0 moveto 100 100 lineto stroke showpage\n";
    write_file(inst.work / "escape.ps", job);
    std::string tmpdir_file = inst.work / "gs-tmpdir";
    // The names in the private /tmp before the runs: the test's own folders
    // and whatever folder of the machine the sandbox keeps visible there.
    auto tmp_names = [] {
        std::set<std::string> names;
        if (DIR* d = opendir("/tmp")) {
            for (struct dirent* e; (e = readdir(d)) != nullptr;)
                if (e->d_name[0] != '.')
                    names.insert(e->d_name);
            closedir(d);
        }
        return names;
    };
    ChildResult r = inst.run({"OVK_TEST_TMPDIR=" + tmpdir_file}, [&] {
        const std::set<std::string> before = tmp_names();
        add_queue("gdi");
        if (!OVK_Init("test", nullptr, 0) || chdir(inst.work.path.c_str()) < 0)
            return 90;
        for (int round = 0; round < 2; round++) {
            FILE* out = OVK_CallGhostscript(OVK_FindPrinter("gdi"), "pbmraw", "escape.ps", nullptr);
            if (!out)
                return 91;
            std::string page = read_stream(out);
            printf("status=%d page=%d\n", OVK_CloseStream(out), !page.empty());
        }
        struct stat st;
        printf("escape=%d\n", stat("/tmp/escape", &st) == 0);
        // What the runs left in the private /tmp.
        std::string left;
        for (const std::string& name : tmp_names())
            if (!before.count(name))
                left += " " + name;
        printf("left=%s\n", left.c_str());
        return 0;
    });
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("refused"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("written"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("status=0 page=1\nstatus=0 page=1\nescape=0\nleft=\n"), std::string::npos) << r.output;
    // Each run had a folder of its own under /tmp.
    std::vector<std::string> folders;
    std::istringstream lines(read_file(tmpdir_file));
    for (std::string line; std::getline(lines, line);)
        folders.push_back(line);
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_NE(folders[0], folders[1]);
    for (const std::string& f : folders)
        EXPECT_EQ(f.rfind("/tmp/ovk", 0), 0u) << f;
}

TEST_F(Ghostscript, NothingStartsWithoutResolutionOrPageSize)
{
    ChildResult r = render("noppd", "box.ps");
    EXPECT_TRUE(ovk_test::has_values(r.output, "stream=null")) << r.output;
    EXPECT_NE(r.output.find("Printing resolution is 0!"), std::string::npos) << r.output;
    r = render("nosize", "box.ps");
    EXPECT_TRUE(ovk_test::has_values(r.output, "stream=null")) << r.output;
    EXPECT_NE(r.output.find("The PPD file of printer nosize has no page size"), std::string::npos) << r.output;
    EXPECT_EQ(access(args_file().c_str(), F_OK), -1);
}

}  // namespace
