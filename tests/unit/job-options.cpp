// Job options: parsing option text into a printer's PPD marks and queue
// options, building the words a job is submitted with (and parsing them
// back as the filters do), the option snapshot and the mapping of media,
// sides, resolution and output-bin, each start in a child process.
#include <gtest/gtest.h>

#include "child-values.h"
#include "ovk.h"
#include "ppd.h"
#include "printsys.h"
#include "registry/registry-fixture.h"
#include "test-backend.h"

using namespace ovk;
using ovk_test::add_queue;
using ovk_test::Installation;
using ovk_test::marked;
using ovk_test::queue_options;
using ovk_test::read_file;

namespace {

const char* const printers = "  <printer queue=\"laser\" ppd=\"ppd/C/laser.ppd\"/>\n"
                             "  <printer queue=\"mini\" ppd=\"ppd/C/mini.ppd\"/>\n"
                             "  <printer queue=\"bare\"/>\n";

void queues()
{
    add_queue("laser");
    add_queue("mini");
    add_queue("bare");
    add_queue("unregistered");
}

QueueHandle* queue_of(const char* name)
{
    return OVK_GetPrinterQueue(OVK_FindPrinter(name));
}

// Sets "name=value" words straight into a queue's list.
void set_queue_options(QueueHandle* q, const std::string& words)
{
    size_t start = 0;
    while (start < words.size()) {
        size_t end = words.find(' ', start);
        std::string word = words.substr(start, end == std::string::npos ? std::string::npos : end - start);
        size_t eq = word.find('=');
        OVK_UpdateCUPSOption(q, word.substr(0, eq).c_str(), word.substr(eq + 1).c_str());
        start = end == std::string::npos ? words.size() : end + 1;
    }
}

// The built words joined with blanks, as the job-options file holds them.
std::string built(QueueHandle* q, int max = 100)
{
    char* words[101];
    int n = OVK_BuildOptions(q, words, max);
    std::string s;
    for (int i = 0; i < n; i++)
        s += std::string(words[i]) + " ";
    s += words[n] ? "(no null)" : "";
    OVK_FreeBuiltOptions(words);
    return std::to_string(n) + ":" + s;
}

}  // namespace

TEST(JobOptions, ParseCommandLine)
{
    struct Case {
        const char* text;
        int count;
        const char* queue;  // the laser queue's options afterwards, newest first
        const char* marks;  // PageSize, Duplex and Resolution afterwards
    } cases[] = {
        {"PageSize=Letter Duplex=DuplexNoTumble", 2, "", "PageSize=Letter Duplex=DuplexNoTumble Resolution=600dpi"},
        {"landscape media=A4", 1, "media=A4;landscape=true;", "PageSize=A4 Duplex=None Resolution=600dpi"},
        {"nocollate Normal NOfit", 0, "fit=false;rmal=false;collate=false;", nullptr},
        {"no", 0, "", nullptr},  // the word "no" alone names nothing
        {"job-name='two words' copies=2", 2, "copies=2;job-name=two words;", nullptr},
        {"job-name=\"it's mine\"  title='say \"hi\"'", 2, "title=say \"hi\";job-name=it's mine;", nullptr},
        {"job-name='unterminated rest", 1, "job-name=unterminated rest;", nullptr},
        {"a='x'y", 1, "y=true;a=x;", nullptr},
        {"empty= next=1", 2, "next=1;empty=;", nullptr},
        {"   \t ", 0, "", nullptr},
        {"=value rest", 0, "", nullptr},  // an empty name ends the text
        {"copies=1 =2 copies=3", 1, "copies=1;", nullptr},
        {"resolution=300dpi Resolution=1200dpi", 2, "",
         "PageSize=A4 Duplex=None Resolution=300dpi"},  // PPD keywords in any case; unknown choices change nothing
        {"pagesize=Legal ManualFeed", 1, "ManualFeed=true;", "PageSize=Legal Duplex=None Resolution=600dpi"},
    };
    Installation inst;
    inst.write_config("lprng", printers);
    for (const Case& c : cases) {
        auto r = inst.run(queues, 0, [&] {
            Printer* p = OVK_FindPrinter("laser");
            int n = OVK_ParseCommandLine(p->queue, c.text);
            printf("n=%d queue=%s marks=%s %s %s\n", n, queue_options(p->queue).c_str(),
                   marked(p, "PageSize").c_str(), marked(p, "Duplex").c_str(), marked(p, "Resolution").c_str());
            return 0;
        });
        ASSERT_EQ(r.status, 0) << r.output;
        std::string expect = "n=" + std::to_string(c.count) + " queue=" + c.queue;
        if (c.marks)
            expect += " marks=" + std::string(c.marks);
        EXPECT_TRUE(ovk_test::has_values(r.output, expect)) << c.text << "\n" << r.output;
    }
}

TEST(JobOptions, ParsedArgumentsAccumulateAndNullQueuesParseNothing)
{
    Installation inst;
    inst.write_config("lprng", printers);
    auto r = inst.run(queues, 0, [] {
        QueueHandle* q = queue_of("bare");
        int none = OVK_ParseCommandLine(nullptr, "copies=2");
        printf("null=%d args=%s\n", none, ovk_parsed_args ? ovk_parsed_args : "(null)");
        const char* texts[] = {"copies=2 media=A4", "sides=one-sided", "landscape"};
        int sum = OVK_ParseOptions(q, 3, texts);
        printf("sum=%d args=[%s] zero=%d,%d,%d\n", sum, ovk_parsed_args, OVK_ParseOptions(q, 0, texts),
               OVK_ParseOptions(nullptr, 3, texts), OVK_ParseCommandLine(q, nullptr));
        // A queue that no printer registers still keeps its options.
        QueueHandle* other = ovk_test::spooler.queues.back().get();
        int parsed = OVK_ParseCommandLine(other, "PageSize=A4");
        printf("other=%d %s\n", parsed, queue_options(other).c_str());
        return 0;
    });
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "null=0 args=(null)")) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "sum=3 args=[copies=2 media=A4 sides=one-sided landscape ] zero=0,0,0"))
        << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "other=1 PageSize=A4;")) << r.output;
}

TEST(JobOptions, BuildOptionsByPrintingSystem)
{
    Installation inst;
    auto body = std::string("<printer queue=\"laser\" ppd=\"ppd/C/laser.ppd\">"
                            "<option name=\"PageSize\" value=\"Letter\"/></printer>") +
                "<printer queue=\"bare\"/>";
    struct Case {
        const char* system;
        const char* words;
    } cases[] = {
        {"cups", "6:Duplex=DuplexTumble JCLDuplex=DuplexTumble job-name='two words' flag title=\"it's\" "
                 "media=A4,Upper "},
        {"lprng", "6:Duplex=DuplexTumble JCLDuplex=DuplexTumble job-name='two words' flag title=\"it's\" "
                  "media=A4_Upper "},
        {"bsd", "6:Duplex=DuplexTumble JCLDuplex=DuplexTumble job-name='two words' flag title=\"it's\" "
                "media=A4_Upper "},
    };
    for (const Case& c : cases) {
        inst.write_config(c.system, body);
        auto r = inst.run([] { add_queue("laser"); add_queue("bare"); }, 0, [] {
            Printer* p = OVK_FindPrinter("laser");
            // Letter is the printer's stored default and A4 the PPD's: only a change from the stored one counts.
            OVK_SetPrinterOption(p, "Duplex", "DuplexTumble", 0);
            OVK_UpdateCUPSOption(p->queue, "media", "A4,Upper");
            OVK_UpdateCUPSOption(p->queue, "title", "it's");
            OVK_UpdateCUPSOption(p->queue, "flag", " ");
            OVK_UpdateCUPSOption(p->queue, "job-name", "two words");
            OVK_UpdateCUPSOption(p->queue, "vexmo-margin-units", "cm");
            OVK_UpdateCUPSOption(p->queue, "", "false");
            printf("words=%s|\n", built(p->queue).c_str());
            printf("bare=%s| null=%s|\n", built(queue_of("bare")).c_str(), built(nullptr).c_str());
            return 0;
        });
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(ovk_test::has_values(r.output, std::string("words=") + c.words + "|")) << c.system << "\n"
                                                                                         << r.output;
        EXPECT_TRUE(ovk_test::has_values(r.output, "bare=0:| null=0:|")) << r.output;
    }
}

TEST(JobOptions, BuildOptionsStopsAtMax)
{
    Installation inst;
    inst.write_config("cups", printers);
    auto r = inst.run(queues, 0, [] {
        Printer* p = OVK_FindPrinter("laser");
        OVK_SetPrinterOption(p, "Duplex", "DuplexTumble", 0);
        for (int i = 0; i < 5; i++)
            OVK_AddCUPSOption(p->queue, ("o" + std::to_string(i)).c_str(), "v");
        printf("max3=%s|\nmax0=%s|\n", built(p->queue, 3).c_str(), built(p->queue, 0).c_str());
        return 0;
    });
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "max3=3:Duplex=DuplexTumble JCLDuplex=DuplexTumble o4=v |"))
        << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "max0=0:|")) << r.output;
}

TEST(JobOptions, BuiltWordsParseBackAsTheFiltersReadThem)
{
    // The words travel to the filter: under BSD LPR as line 1 of the
    // job-options file (words and blanks), under LPRng joined by commas in
    // -Z, which the filter turns into blanks.  Either way the filter's parse
    // must give back the same options.
    for (const char* system : {"bsd", "lprng"}) {
        Installation inst;
        inst.write_config(system, printers);
        auto r = inst.run(queues, 0, [&] {
            Printer* laser = OVK_FindPrinter("laser");
            OVK_ParseCommandLine(laser->queue, "MediaType=Transparency job-name='Q3 report: \"final\"' "
                                               "media=Letter,Lower copies=2 nocollate");
            char* words[101];
            int n = OVK_BuildOptions(laser->queue, words, 100);
            std::string text;
            for (int i = 0; i < n; i++)
                text += std::string(words[i]) + (std::string(system) == "bsd" ? " " : ",");
            OVK_FreeBuiltOptions(words);
            if (std::string(system) == "lprng")
                for (char& ch : text)
                    if (ch == ',')
                        ch = ' ';

            QueueHandle* q = ovk_test::spooler.queues.back().get();  // no printer: everything lands in the list
            OVK_ParseCommandLine(q, text.c_str());
            printf("list=%s\n", queue_options(q).c_str());
            return 0;
        });
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(ovk_test::has_values(r.output, "list=job-name=Q3 report: \"final\";media=Letter_Lower;copies=2;"
                                                   "collate=false;MediaType=Transparency;"))
            << system << "\n"
            << r.output;
    }
}

TEST(JobOptions, SnapshotIsRestored)
{
    Installation inst;
    inst.write_config("bsd", printers);
    auto r = inst.run(queues, 1, [] {
        Printer* p = OVK_FindPrinter("laser");
        OVK_UpdateCUPSOption(p->queue, "copies", "2");
        printf("none=%d null=%d\n", OVK_RestoreOptions(p->queue, 0), OVK_SaveOptions(nullptr));
        printf("save=%d\n", OVK_SaveOptions(p->queue));
        OVK_SetPrinterOption(p, "Duplex", "DuplexTumble", 0);
        OVK_SetPrinterOption(p, "PageSize", "Legal", 0);
        OVK_UpdateCUPSOption(p->queue, "copies", "5");
        OVK_UpdateCUPSOption(p->queue, "added", "later");
        int restored = OVK_RestoreOptions(p->queue, 1);
        int again = OVK_RestoreOptions(p->queue, 0);
        printf("restore=%d %s %s %s queue=%s again=%d\n", restored, marked(p, "Duplex").c_str(),
               marked(p, "PageSize").c_str(), marked(p, "JCLDuplex").c_str(), queue_options(p->queue).c_str(), again);

        // A queue without a printer keeps its queue options alone.
        QueueHandle* q = ovk_test::spooler.queues.back().get();
        OVK_UpdateCUPSOption(q, "media", "A4");
        OVK_SaveOptions(q);
        OVK_UpdateCUPSOption(q, "media", "Letter");
        restored = OVK_RestoreOptions(q, 1);
        printf("plain=%d %s\n", restored, queue_options(q).c_str());
        return 0;
    });
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "none=0 null=0 save=1")) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output,
                                     "restore=1 Duplex=None PageSize=A4 JCLDuplex=None queue=added=later;copies=2; "
                                     "again=0"))
        << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "plain=1 media=A4;")) << r.output;
    // The configuration is writable here: the restored choices go to the system-wide file.
    std::string system = read_file(inst.config());
    EXPECT_NE(system.find("<option name=\"Duplex\" value=\"None\"/>"), std::string::npos) << system;
    EXPECT_NE(system.find("<option name=\"copies\" value=\"2\"/>"), std::string::npos) << system;
    EXPECT_EQ(read_file(inst.user_file()).find("Duplex"), std::string::npos);
}

TEST(JobOptions, SnapshotOfAUserWithoutWriteAccessGoesToTheUserFile)
{
    Installation inst;
    inst.write_config("bsd", printers);
    const std::string before = read_file(inst.config());
    auto r = inst.run(
        queues, 1,
        [] {
            Printer* p = OVK_FindPrinter("laser");
            OVK_SaveOptions(p->queue);
            OVK_SetPrinterOption(p, "Duplex", "DuplexTumble", 0);
            int restored = OVK_RestoreOptions(p->queue, 1);
            printf("admin=%d restore=%d %s\n", OVK_IsAdmin(), restored, marked(p, "Duplex").c_str());
            return 0;
        },
        true);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "admin=0 restore=1 Duplex=None")) << r.output;
    EXPECT_EQ(read_file(inst.config()), before);
    EXPECT_NE(read_file(inst.user_file()).find("<option name=\"Duplex\" value=\"None\"/>"), std::string::npos);
}

TEST(JobOptions, MarkOptionsAppliesAllFourKeys)
{
    struct Case {
        const char* printer;
        const char* options;
        int result;
        const char* marks;
    } cases[] = {
        {"laser", "media=Letter_Upper_Transparency sides=two-sided-long-edge resolution=300dpi output-bin=Rear", 1,
         "PageSize=Letter InputSlot=Upper MediaType=Transparency Duplex=DuplexNoTumble JCLDuplex=DuplexNoTumble "
         "Resolution=300dpi OutputBin=Rear ManualFeed=-"},
        {"laser", "media=Legal,Lower sides=TWO-SIDED-SHORT-EDGE printer-resolution=300dpi", 0,
         "PageSize=Legal InputSlot=Lower MediaType=Plain Duplex=DuplexTumble JCLDuplex=DuplexTumble "
         "Resolution=300dpi OutputBin=Upper ManualFeed=-"},
        {"laser", "media=Manual sides=bogus resolution=300dpi printer-resolution=1200dpi output-bin=Nowhere", 0,
         "PageSize=A4 InputSlot=- MediaType=Plain Duplex=None JCLDuplex=None Resolution=300dpi OutputBin=Upper "
         "ManualFeed=True"},
        {"laser", "media= sides=one-sided", 0,
         "PageSize=A4 InputSlot=Auto MediaType=Plain Duplex=None JCLDuplex=None Resolution=600dpi OutputBin=Upper "
         "ManualFeed=-"},
        {"mini", "sides=two-sided-long-edge resolution=600dpi media=A4", 0,
         "PageSize=A4 EFDuplex=DuplexNoTumble JCLResolution=600dpi"},
    };
    Installation inst;
    inst.write_config("lprng", printers);
    for (const Case& c : cases) {
        auto r = inst.run(queues, 0, [&] {
            Printer* p = OVK_FindPrinter(c.printer);
            set_queue_options(p->queue, c.options);
            int result = cupsMarkOptions(p->queue);
            std::string marks;
            for (const char* k : {"PageSize", "InputSlot", "MediaType", "EFDuplex", "Duplex", "JCLDuplex",
                                  "Resolution", "JCLResolution", "OutputBin", "ManualFeed"})
                if (ppdFindOption(p->ppd, k))
                    marks += (marks.empty() ? "" : " ") + marked(p, k);
            printf("result=%d %s\n", result, marks.c_str());
            return 0;
        });
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(ovk_test::has_values(r.output, "result=" + std::to_string(c.result) + " " + c.marks))
            << c.options << "\n"
            << r.output;
    }

    auto none = inst.run(queues, 0, [] {
        QueueHandle* bare = queue_of("bare");
        OVK_UpdateCUPSOption(bare, "media", "A4");
        printf("bare=%d null=%d\n", cupsMarkOptions(bare), cupsMarkOptions(nullptr));
        return 0;
    });
    EXPECT_TRUE(ovk_test::has_values(none.output, "bare=0 null=0")) << none.output;
}

TEST(JobOptions, StoredSpoolerOptionsAreMarkedAtStartAlsoForAnAliasedPrinter)
{
    // The printer is configured by an alias of its queue; its stored media
    // and sides still become PPD marks at the start, and its user settings stay.
    Installation inst;
    inst.write_config("lprng", "<printer queue=\"laser\" ppd=\"ppd/C/laser.ppd\">"
                               "<option name=\"media\" value=\"Letter\"/></printer>");
    inst.write_user("<printer queue=\"LASER\"><option name=\"sides\" value=\"two-sided-short-edge\"/></printer>");
    auto r = inst.run([] { add_queue("lp0", {"laser"}); }, 1, [] {
        Printer* p = OVK_GetFirstPrinter();
        printf("%s %s user=%s\n", marked(p, "PageSize").c_str(), marked(p, "Duplex").c_str(),
               p->user_node ? "bound" : "none");
        return 0;
    });
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "PageSize=Letter Duplex=DuplexTumble user=bound")) << r.output;
    std::string user = read_file(inst.user_file());
    EXPECT_NE(user.find("two-sided-short-edge"), std::string::npos) << user;
}
