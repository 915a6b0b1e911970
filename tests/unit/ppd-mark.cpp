// Tests of PPD marking: lookups, marking with the coupled options, defaults,
// completeness and the conflict check, on the GDI printer fixture.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ppd.h"
#include "ppd/ppd-test.h"

using namespace ovk;
using ovk_test::ppd_body;
using ovk_test::ppd_fixture;

namespace {

class PpdMark : public ::testing::Test {
protected:
    void SetUp() override
    {
        ppd.reset(ppdOpenFile(ppd_fixture("gdi-printer.ppd").c_str()));
        ASSERT_NE(ppd, nullptr);
        f = ppd.get();
    }

    // Keyword of the only marked choice of an option, "" for none, "*" for several.
    std::string marked(const char* option)
    {
        PpdOption* o = ppdFindOption(f, option);
        std::string m;
        for (int i = 0; o && i < o->num_choices; i++)
            if (o->choices[i].marked)
                m = m.empty() ? o->choices[i].choice : "*";
        return m;
    }

    std::string marked_sizes()
    {
        std::string m;
        for (int i = 0; i < f->num_sizes; i++)
            if (f->sizes[i].marked)
                m += std::string(f->sizes[i].name) + ",";
        return m;
    }

    PpdFilePtr ppd;
    PpdFile* f = nullptr;
};

}  // namespace

TEST_F(PpdMark, Lookups)
{
    EXPECT_EQ(ppdFindOption(nullptr, "PageSize"), nullptr);
    EXPECT_EQ(ppdFindOption(f, nullptr), nullptr);
    PpdOption* size = ppdFindOption(f, "pagesize");
    ASSERT_NE(size, nullptr);
    EXPECT_STREQ(size->keyword, "PageSize");
    EXPECT_EQ(ppdFindOption(f, std::string(60, 'P').c_str()), nullptr);
    EXPECT_EQ(ppdFindChoice(size, "a4"), ppdFindChoice(size, "A4"));
    EXPECT_EQ(ppdFindChoice(size, nullptr), nullptr);
    EXPECT_EQ(ppdFindChoice(nullptr, "A4"), nullptr);
    EXPECT_EQ(ppdFindChoice(size, "A0"), nullptr);
    EXPECT_EQ(ppdFindMarkedChoice(f, "PageSize"), nullptr);
    EXPECT_EQ(ppdFindMarkedChoice(f, "Nothing"), nullptr);
    // Groups are found by their label.
    EXPECT_EQ(ppdFindGroup(f, "print quality"), ppdFindGroup(f, "Print Quality"));
    EXPECT_NE(ppdFindGroup(f, "Print Quality"), nullptr);
    EXPECT_EQ(ppdFindGroup(f, "Quality"), nullptr);
    EXPECT_EQ(ppdFindGroup(nullptr, "General"), nullptr);
    EXPECT_EQ(ppdIsMarked(nullptr, "PageSize", "A4"), 0);
    EXPECT_EQ(ppdIsMarked(f, "PageSize", "A0"), 0);
}

TEST_F(PpdMark, DefaultsAndCompleteness)
{
    EXPECT_EQ(ppdAreAllMarked(f), 0);
    ppdMarkDefaults(f);
    EXPECT_EQ(marked("PageSize"), "A4");
    EXPECT_EQ(marked("PageRegion"), "");  // never marked by the defaults
    EXPECT_EQ(marked_sizes(), "A4,");
    EXPECT_EQ(marked("Resolution"), "600dpi");
    EXPECT_EQ(marked("JCLResolution"), "600dpi");
    EXPECT_EQ(marked("Finishing"), "Staple");
    EXPECT_EQ(marked("Tray"), "A2");
    // ManualFeed ("Manual Feed") sorts before InputSlot ("Media Source"),
    // so InputSlot is marked later and clears ManualFeed.
    EXPECT_EQ(marked("InputSlot"), "Tray1");
    EXPECT_EQ(marked("ManualFeed"), "");
    EXPECT_EQ(ppdAreAllMarked(f), 1);
    EXPECT_EQ(ppdConflicts(f), 0);
    EXPECT_EQ(ppdAreAllMarked(nullptr), 1);
    EXPECT_EQ(ppdConflicts(nullptr), 0);
    ppdMarkDefaults(nullptr);
}

TEST_F(PpdMark, PageSizeAndPageRegion)
{
    ppdMarkDefaults(f);
    ppdMarkOption(f, "PageRegion", "Legal", 0);
    EXPECT_EQ(marked("PageRegion"), "Legal");
    EXPECT_EQ(marked("PageSize"), "");
    EXPECT_EQ(marked_sizes(), "Legal,");
    ppdMarkOption(f, "pagesize", "a4", 0);
    EXPECT_EQ(marked("PageSize"), "A4");
    EXPECT_EQ(marked("PageRegion"), "");
    EXPECT_EQ(marked_sizes(), "A4,");
    EXPECT_EQ(ppdPageSize(f, nullptr), ppdPageSize(f, "A4"));
}

TEST_F(PpdMark, CustomPageSize)
{
    ppdMarkOption(f, "PageSize", "Custom.612x792", 1);
    EXPECT_EQ(marked("PageSize"), "Custom");
    EXPECT_EQ(marked_sizes(), "Custom,");
    PpdSize* custom = ppdPageSize(f, nullptr);
    ASSERT_NE(custom, nullptr);
    EXPECT_FLOAT_EQ(custom->width, 612);
    EXPECT_FLOAT_EQ(custom->length, 792);
    // In lower case the choice is marked, but the size keeps its values.
    ppdMarkOption(f, "PageSize", "custom.100x200", 1);
    EXPECT_EQ(marked("PageSize"), "Custom");
    EXPECT_FLOAT_EQ(custom->width, 612);
}

TEST_F(PpdMark, CoupledResolutionAndDuplex)
{
    ppdMarkDefaults(f);
    ppdMarkOption(f, "Resolution", "300dpi", 0);
    EXPECT_EQ(marked("JCLResolution"), "300dpi");
    ppdMarkOption(f, "Resolution", "1200dpi", 0);
    EXPECT_EQ(marked("Resolution"), "1200dpi");
    EXPECT_EQ(marked("JCLResolution"), "");  // JCLResolution has no 1200dpi
    ppdMarkOption(f, "JCLResolution", "600dpi", 0);
    EXPECT_EQ(marked("Resolution"), "600dpi");
    ppdMarkOption(f, "Duplex", "DuplexNoTumble", 0);
    EXPECT_EQ(marked("JCLDuplex"), "DuplexNoTumble");
    ppdMarkOption(f, "JCLDuplex", "None", 0);
    EXPECT_EQ(marked("Duplex"), "None");
}

TEST_F(PpdMark, InputSlotAndManualFeed)
{
    ppdMarkDefaults(f);
    ppdMarkOption(f, "InputSlot", "Tray2", 0);
    // Manual feed off keeps the chosen slot; on, it replaces it.
    ppdMarkOption(f, "ManualFeed", "False", 0);
    EXPECT_EQ(marked("InputSlot"), "Tray2");
    EXPECT_EQ(marked("ManualFeed"), "False");
    ppdMarkOption(f, "ManualFeed", "True", 0);
    EXPECT_EQ(marked("InputSlot"), "");
    EXPECT_EQ(marked("ManualFeed"), "True");
    ppdMarkOption(f, "InputSlot", "Tray1", 0);
    EXPECT_EQ(marked("ManualFeed"), "");
    EXPECT_EQ(marked("InputSlot"), "Tray1");
}

TEST_F(PpdMark, UnknownChoices)
{
    ppdMarkDefaults(f);
    ppdMarkOption(f, "Resolution", "9999dpi", 0);
    EXPECT_EQ(marked("Resolution"), "600dpi");
    ppdMarkOption(f, "Resolution", "9999dpi", 1);
    EXPECT_EQ(marked("Resolution"), "");
    EXPECT_EQ(ppdAreAllMarked(f), 0);
    // Clearing an unknown page size clears the size marks too.
    ppdMarkOption(f, "PageSize", "Tabloid", 1);
    EXPECT_EQ(marked("PageSize"), "");
    EXPECT_EQ(marked_sizes(), "");
    EXPECT_EQ(ppdPageSize(f, nullptr), nullptr);
    // A pick-many option is never cleared, and keeps its marks.
    ppdMarkOption(f, "Finishing", "Punch", 1);
    ppdMarkOption(f, "Finishing", "Nothing", 1);
    EXPECT_EQ(ppdIsMarked(f, "Finishing", "Staple"), 1);
    EXPECT_EQ(ppdIsMarked(f, "Finishing", "Punch"), 1);
    EXPECT_EQ(ppdIsMarked(f, "Finishing", "Fold"), 0);
    EXPECT_EQ(ppdAreAllMarked(f), 0);
}

TEST_F(PpdMark, Conflicts)
{
    ppdMarkDefaults(f);
    // Duplex (any choice but None/Off/False) against InputSlot Envelope,
    // in both directions.
    EXPECT_EQ(ppdMarkOption(f, "InputSlot", "Envelope", 0), 0);  // Duplex is None
    EXPECT_EQ(ppdMarkOption(f, "Duplex", "DuplexNoTumble", 0), 2);
    EXPECT_EQ(ppdFindOption(f, "Duplex")->conflicted, 1);
    EXPECT_EQ(ppdFindOption(f, "InputSlot")->conflicted, 1);
    EXPECT_EQ(ppdFindOption(f, "PageSize")->conflicted, 0);
    // PageSize EnvDL against Duplex DuplexTumble as well.
    ppdMarkOption(f, "PageSize", "EnvDL", 0);
    EXPECT_EQ(ppdMarkOption(f, "Duplex", "DuplexTumble", 0), 3);
    EXPECT_EQ(ppdFindOption(f, "PageSize")->conflicted, 1);
    // Marking an option the file lacks answers 0 even now.
    EXPECT_EQ(ppdMarkOption(f, "NoSuchOption", "x", 0), 0);
    EXPECT_EQ(ppdConflicts(f), 3);
    // Back to a valid set: every flag is cleared.
    ppdMarkOption(f, "Duplex", "None", 0);
    EXPECT_EQ(ppdMarkOption(f, "InputSlot", "Tray1", 0), 0);
    EXPECT_EQ(ppdFindOption(f, "Duplex")->conflicted, 0);
    EXPECT_EQ(ppdFindOption(f, "InputSlot")->conflicted, 0);
    EXPECT_EQ(ppdFindOption(f, "PageSize")->conflicted, 0);
    // Resolution 1200dpi against Economode True; the constraint on a
    // missing option never holds.
    ppdMarkOption(f, "Resolution", "1200dpi", 0);
    EXPECT_EQ(ppdMarkOption(f, "Economode", "True", 0), 1);
}

TEST(PpdMarkOffChoices, NoneOffAndFalseAreNotChoices)
{
    for (const char* off : {"None", "Off", "False", "none"}) {
        PpdFilePtr ppd = ppd_body(std::string("*OpenUI *A: PickOne\n*A ") + off + ": \"\"\n*A On: \"\"\n*CloseUI: *A\n"
                                  "*OpenUI *B: PickOne\n*B X: \"\"\n*CloseUI: *B\n*UIConstraints: *A *B X\n");
        ASSERT_NE(ppd, nullptr);
        ppdMarkOption(ppd.get(), "B", "X", 0);
        EXPECT_EQ(ppdMarkOption(ppd.get(), "A", off, 0), 0) << off;
        EXPECT_EQ(ppdMarkOption(ppd.get(), "A", "On", 0), 1) << off;
    }
}

TEST(PpdMarkByHand, RecordWithoutIndex)
{
    // Records made by hand (no reader index) are searched the plain way.
    PpdChoice a[2] = {}, b[1] = {};
    PpdOption opts[2] = {};
    strcpy(opts[0].keyword, "Duplex");
    opts[0].ui = PPD_UI_PICK_ONE;
    opts[0].num_choices = 2;
    opts[0].choices = a;
    strcpy(a[0].choice, "None");
    strcpy(a[1].choice, "DuplexTumble");
    strcpy(opts[1].keyword, "MediaType");
    opts[1].num_choices = 1;
    opts[1].choices = b;
    strcpy(b[0].choice, "Transparency");
    for (PpdOption& o : opts)
        for (int i = 0; i < o.num_choices; i++)
            o.choices[i].parent = &o;
    PpdGroup group = {};
    group.num_options = 2;
    group.options = opts;
    PpdConstraint constraint = {};
    strcpy(constraint.option1, "Duplex");
    strcpy(constraint.option2, "MediaType");
    strcpy(constraint.choice2, "Transparency");
    PpdFile file = {};
    file.num_groups = 1;
    file.groups = &group;
    file.num_constraints = 1;
    file.constraints = &constraint;
    EXPECT_EQ(ppdFindOption(&file, "mediatype"), &opts[1]);
    ppdMarkOption(&file, "MediaType", "Transparency", 0);
    EXPECT_EQ(ppdMarkOption(&file, "Duplex", "DuplexTumble", 0), 1);
    EXPECT_EQ(opts[0].conflicted, 1);
    EXPECT_EQ(ppdMarkOption(&file, "Duplex", "None", 0), 0);
}
