// Tests of PPD page sizes: named, marked and custom sizes, and the size
// that best fits a bounding box.
#include <gtest/gtest.h>

#include <string>

#include "ppd.h"
#include "ppd/ppd-test.h"

using namespace ovk;
using ovk_test::ppd_body;
using ovk_test::ppd_fixture;

TEST(PpdSize, CustomSizes)
{
    PpdFilePtr ppd(ppdOpenFile(ppd_fixture("gdi-printer.ppd").c_str()));  // margins 18 36 18 36
    ASSERT_NE(ppd, nullptr);
    // Results are in points, 72 to the inch: 8.5 x 72 = 612, and 210 mm / 25.4 x 72 = 595.2756. A
    // missing or unknown unit leaves the numbers as points, and unit names ignore case.
    struct Case {
        const char* text;
        float width, length;
    } cases[] = {
        {"Custom.8.5x11in", 612, 792},
        {"Custom.210x297mm", 595.2756f, 841.8898f},
        {"Custom.21x29.7cm", 595.2756f, 841.8898f},
        {"Custom.595x842", 595, 842},
        {"Custom.100x200furlong", 100, 200},
        {"Custom.8.5x11IN", 612, 792},
    };
    for (const Case& c : cases) {
        PpdSize* s = ppdPageSize(ppd.get(), c.text);
        ASSERT_NE(s, nullptr) << c.text;
        EXPECT_STREQ(s->name, "Custom");
        // The expected metric sizes are rounded decimals, hence the tolerance.
        EXPECT_NEAR(s->width, c.width, 0.001) << c.text;
        EXPECT_NEAR(s->length, c.length, 0.001) << c.text;
        EXPECT_FLOAT_EQ(s->left, 18);
        EXPECT_FLOAT_EQ(s->bottom, 36);
        // Left and bottom are the margins themselves, while right and top are positions measured
        // from the origin. A 612 x 792 page gives right 594 and top 756.
        EXPECT_FLOAT_EQ(s->right, s->width - 18);
        EXPECT_FLOAT_EQ(s->top, s->length - 36);
    }
    EXPECT_FLOAT_EQ(ppdPageWidth(ppd.get(), "Custom.8.5x11in"), 612);
    EXPECT_FLOAT_EQ(ppdPageLength(ppd.get(), "Custom.8.5x11in"), 792);
    // A missing or unreadable dimension gives null and must leave the stored custom size alone,
    // which the next check relies on.
    for (const char* bad : {"Custom.100", "Custom.x200", "Custom.", "Custom.0x"})
        EXPECT_EQ(ppdPageSize(ppd.get(), bad), nullptr) << bad;
    // The last good size stays.
    EXPECT_FLOAT_EQ(ppdPageSize(ppd.get(), "Custom")->width, 612);

    // Without custom sizes, or with another case, nothing is found.
    PpdFilePtr plain = ppd_body("*PaperDimension Custom: \"1 2\"\n");
    // A Custom paper dimension alone doesn't turn custom sizes on.
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(ppdPageSize(plain.get(), "Custom.612x792"), nullptr);
    EXPECT_EQ(ppdPageSize(ppd.get(), "custom.612x792"), nullptr);
}

TEST(PpdSize, NamedAndMarkedSizes)
{
    PpdFilePtr ppd(ppdOpenFile(ppd_fixture("gdi-printer.ppd").c_str()));
    ASSERT_NE(ppd, nullptr);
    EXPECT_EQ(ppdPageSize(nullptr, "A4"), nullptr);
    // Must run before anything is marked: a null name asks for the marked size, and there is none
    // yet, so the width below is 0.
    EXPECT_EQ(ppdPageSize(ppd.get(), nullptr), nullptr);
    EXPECT_FLOAT_EQ(ppdPageWidth(ppd.get(), nullptr), 0);
    EXPECT_FLOAT_EQ(ppdPageLength(nullptr, nullptr), 0);
    EXPECT_EQ(ppdPageSize(ppd.get(), "a4"), nullptr);  // names match exactly
    EXPECT_FLOAT_EQ(ppdPageWidth(ppd.get(), "Letter"), 612);
    EXPECT_FLOAT_EQ(ppdPageLength(ppd.get(), "Legal"), 1008);
    // From here on a null name finds Letter.
    ppdMarkOption(ppd.get(), "PageSize", "Letter", 0);
    EXPECT_STREQ(ppdPageSize(ppd.get(), nullptr)->name, "Letter");
    EXPECT_FLOAT_EQ(ppdPageLength(ppd.get(), nullptr), 792);
}

TEST(PpdSize, BestFit)
{
    // The areas measure 559 x 806 for A4 and 576 x 756 for Letter. Neither is smaller both ways,
    // so when both fit, the one listed first wins.
    const std::string a4 = "*ImageableArea A4: \"18 18 577 824\"\n";
    const std::string letter = "*ImageableArea Letter: \"18 18 594 774\"\n";
    PpdFilePtr a4_first = ppd_body(a4 + letter), letter_first = ppd_body(letter + a4);
    ASSERT_NE(a4_first, nullptr);
    ASSERT_NE(letter_first, nullptr);
    // The box is given by its corners. This one starts at 10, outside the 18 point margins, so no
    // size holds it.
    EXPECT_EQ(ppdFindPageSize(a4_first.get(), 10, 10, 500, 700), nullptr);
    EXPECT_STREQ(ppdFindPageSize(a4_first.get(), 20, 20, 500, 700)->name, "A4");
    EXPECT_STREQ(ppdFindPageSize(letter_first.get(), 20, 20, 500, 700)->name, "Letter");
    // Only a size that is smaller both ways replaces the best.
    EXPECT_STREQ(ppdFindPageSize(a4_first.get(), 20, 20, 580, 700)->name, "Letter");
    EXPECT_EQ(ppdFindPageSize(a4_first.get(), 0, 0, 2000, 2000), nullptr);
    EXPECT_EQ(ppdFindPageSize(nullptr, 20, 20, 500, 700), nullptr);
    // A5 comes last but its 382 x 702 area is smaller both ways than the others, so it replaces
    // the earlier match.
    PpdFilePtr smaller = ppd_body(letter + a4 + "*ImageableArea A5: \"18 18 400 720\"\n");
    EXPECT_STREQ(ppdFindPageSize(smaller.get(), 20, 20, 300, 700)->name, "A5");
}
