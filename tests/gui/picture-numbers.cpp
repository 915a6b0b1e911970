// The numbers behind the properties dialog's pictures and drawings, as
// plain functions: the colour matrices of the preview, the column and
// highlighting rules, the position cell, margin units, ranges and lines,
// and the imageable area.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "ppd/ppd-test.h"
#include "sandbox.h"
#include "properties-pages.h"

namespace {

// Feeds small inputs with known results to the ovk functions behind the properties pages; neither
// a window nor an X server is needed. The colour tests send single pixels through adjust and
// compare them with expect_near, which allows a rounding tolerance. The remaining tests are mostly
// tables of inputs and wanted values, with the limits of each rule among them. The last test
// changes the process locale through an object that has to stay alive while the numbers are
// written.
struct Rgb {
    int r, g, b;
};

// Sends one pixel of four bytes through ovk::adjust_colours. The fourth source byte is 0 and must
// come out as 255, whatever the controls are.
Rgb adjust(Rgb in, float gamma, float brightness, float saturation, float hue)
{
    unsigned char src[4] = {static_cast<unsigned char>(in.r), static_cast<unsigned char>(in.g),
                            static_cast<unsigned char>(in.b), 0};
    unsigned char dst[4];
    ovk::adjust_colours(src, dst, 1, gamma, brightness, saturation, hue);
    EXPECT_EQ(dst[3], 255);
    return {dst[0], dst[1], dst[2]};
}

// The text in what names the sample, since the failing line alone would not tell which loop pass
// it was.
void expect_near(Rgb got, Rgb want, int tolerance, const std::string& what)
{
    EXPECT_NEAR(got.r, want.r, tolerance) << what;
    EXPECT_NEAR(got.g, want.g, tolerance) << what;
    EXPECT_NEAR(got.b, want.b, tolerance) << what;
}

const Rgb kSamples[] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {12, 200, 77}, {128, 64, 32}};

TEST(PreviewColours, NeutralControlsAndFullTurnsGiveThePictureBack)
{
    // A turn by 360 degrees either way equals no turn. One unit of tolerance absorbs the
    // floating-point rounding.
    for (float hue : {0.0f, 360.0f, -360.0f})
        for (Rgb c : kSamples)
            expect_near(adjust(c, 1, 1, 1, hue), c, 1, "hue " + std::to_string(hue));
}

TEST(PreviewColours, Cases)
{
    // Hue 180 mirrors a colour about its luminance grey. For pure red that grey is about 78.7, so
    // green and blue become 2 x 78.7 - 0 = 157 and red 157 - 255 = -98, which clamps to 0. Gamma
    // is an exponent on the 0 to 1 scale: 255 x (128/255)^2 = 64.25 gives 64, while 0 and 255 stay
    // where they are.
    struct Case {
        Rgb in;
        float gamma, brightness, saturation, hue;
        Rgb want;
        int tolerance;
    } cases[] = {
        {{255, 0, 0}, 1, 1, 1, 180, {0, 157, 157}, 0},     // red about -98 before clamping
        {{100, 50, 10}, 1, 2, 1, 0, {200, 100, 20}, 1},    // brightness 200 doubles
        {{200, 60, 0}, 1, 2, 1, 0, {255, 120, 0}, 1},      // and clamps at 255
        {{255, 255, 255}, 2, 1, 1, 0, {255, 255, 255}, 0},  // gamma 2
        {{128, 128, 128}, 2, 1, 1, 0, {64, 64, 64}, 0},
        {{0, 0, 0}, 2, 1, 1, 0, {0, 0, 0}, 0},
        {{255, 0, 0}, 1, 1, 0, 0, {78, 78, 78}, 1},        // saturation 0: the luminance grey
        {{0, 255, 0}, 1, 1, 0, 0, {155, 155, 155}, 1},
        {{10, 20, 30}, 1, 0, 1, 0, {0, 0, 0}, 0},          // brightness 0
    };
    for (const Case& c : cases)
        expect_near(adjust(c.in, c.gamma, c.brightness, c.saturation, c.hue), c.want, c.tolerance,
                    "from " + std::to_string(c.in.r) + "," + std::to_string(c.in.g) + "," + std::to_string(c.in.b));
}

TEST(PreviewColours, GreyStaysGreyAtEveryHue)
{
    // The greys next to 0 and 255 are included because a small error there would meet the
    // clamping.
    for (int hue = -180; hue <= 360; hue += 30)
        for (int grey : {0, 1, 64, 128, 200, 254, 255})
            expect_near(adjust({grey, grey, grey}, 1, 1, 1, float(hue)), {grey, grey, grey}, 1,
                        "grey " + std::to_string(grey) + " at hue " + std::to_string(hue));
}

TEST(PreviewColours, GammaRoundsToTheNearestValue)
{
    // 255 x (100/255)^0.5 = 159.69: rounded, not cut to 159.
    EXPECT_EQ(adjust({100, 100, 100}, 0.5f, 1, 1, 0).r, 160);
}

TEST(PagePictures, ColumnsAndHighlighting)
{
    // The column count is held between 1 and 4: -1 gives picture 1 and 9 gives picture 4.
    const int columns[][2] = {{-1, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {9, 4}};
    for (auto& c : columns)
        EXPECT_EQ(ovk::columns_picture(c[0]), c[1]) << c[0] << " columns";

    // Switching on turns 10/6 into 12/8 and switching off turns it back, but only when both
    // pitches match: 10/7 and 12/6 stay as the user set them.
    struct Case {
        bool on;
        int cpi, lpi, want_cpi, want_lpi;
    } cases[] = {
        {true, 10, 6, 12, 8}, {true, 11, 7, 11, 7}, {true, 12, 8, 12, 8}, {true, 10, 7, 10, 7},
        {false, 12, 8, 10, 6}, {false, 11, 7, 11, 7}, {false, 10, 6, 10, 6}, {false, 12, 6, 12, 6},
    };
    for (const Case& c : cases) {
        int cpi = c.cpi, lpi = c.lpi;
        ovk::highlight_pitches(c.on, &cpi, &lpi);
        EXPECT_EQ(cpi, c.want_cpi) << c.on << " " << c.cpi << "/" << c.lpi;
        EXPECT_EQ(lpi, c.want_lpi) << c.on << " " << c.cpi << "/" << c.lpi;
    }
}

TEST(PagePictures, PositionCells)
{
    // 100 pixels give cells of 33: the last column is in no cell.
    struct Case {
        // A cell is a third of the side in whole pixels: 60 x 78 gives 20 x 26, so column 2 of row
        // 0 runs from 40 to 60 and from 0 to 26. A side under 3 pixels gives cells of size 0.
        int w, h, hpos, vpos;
        ovk::PositionBox want;
    } cases[] = {
        {100, 100, 0, 0, {0, 0, 33, 33}},
        {100, 100, 1, 1, {33, 33, 66, 66}},
        {100, 100, 2, 2, {66, 66, 99, 99}},
        {60, 78, 2, 0, {40, 0, 60, 26}},
        {2, 2, 1, 1, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        ovk::PositionBox b = ovk::position_box(c.w, c.h, c.hpos, c.vpos);
        EXPECT_EQ(b.x0, c.want.x0);
        EXPECT_EQ(b.y0, c.want.y0);
        EXPECT_EQ(b.x1, c.want.x1);
        EXPECT_EQ(b.y1, c.want.y1);
    }
}

TEST(Margins, Units)
{
    // Unit names match exactly, including case and blanks. Everything else, null included, counts
    // as points with factor 1. The factor for cm is 72 / 2.54.
    struct Case {
        const char* text;
        float factor;
    } cases[] = {{"in", 72}, {"cm", 28.346457f}, {"points", 1}, {"", 1}, {nullptr, 1},
                 {"In", 1},  {"inch", 1},        {"cm ", 1},    {"mm", 1}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(ovk::margin_unit(c.text), c.factor) << (c.text ? c.text : "(null)");
    // 36 points are half an inch, and half an inch 1.27 cm.
    EXPECT_FLOAT_EQ(36 / ovk::margin_unit("in"), 0.5f);
    EXPECT_NEAR(0.5 * ovk::margin_unit("in") / ovk::margin_unit("cm"), 1.27, 1e-5);
}

TEST(Margins, RangesLeaveATenthOfThePage)
{
    // The maximum is nine tenths of the page less the opposite margin: 712.8 - 36 = 676.8. With
    // 720 opposite that would be -7.2, and a tenth of the page, 79.2, is returned instead. The
    // rule holds in any unit: 9.9 - 0.5 = 9.4 inches.
    EXPECT_FLOAT_EQ(ovk::margin_maximum(792, 36), 676.8f);
    EXPECT_FLOAT_EQ(ovk::margin_maximum(792, 720), 79.2f);
    EXPECT_FLOAT_EQ(ovk::margin_maximum(792, 0), 712.8f);
    EXPECT_FLOAT_EQ(ovk::margin_maximum(11, 0.5f), 9.4f);
    EXPECT_FLOAT_EQ(ovk::margin_maximum(0, 0), 0);  // a page without extent
}

TEST(Margins, LinesInThePreview)
{
    // The line lies at value / page x pixels, cut to a whole pixel: 306 / 612 x 153 = 76.5 gives
    // 76. Negative values give 0. On a page of 0 a positive margin goes to the far edge and 0
    // stays at 0.
    struct Case {
        double value, page;
        int pixels, want;
    } cases[] = {
        {36, 792, 198, 9},     {0, 792, 198, 0},   {792, 792, 198, 198}, {800, 792, 198, 198},  // past the page: the edge
        {0.5, 11, 198, 9},     {306, 612, 153, 76}, {5, 0, 100, 100},   {0, 0, 100, 0},         // a page of 0
        {-3, 792, 198, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ovk::margin_pixels(c.value, c.page, c.pixels), c.want) << c.value << " of " << c.page;
}

TEST(Margins, ImageableArea)
{
    // The area's top and right are coordinates from the lower left corner, so the margins are 842
    // - 806 = 36 and 595 - 577 = 18. Bottom and left are margins already.
    ovk::PpdSize a4{};
    a4.width = 595;
    a4.length = 842;
    a4.left = 18;
    a4.bottom = 36;
    a4.right = 577;
    a4.top = 806;
    float m[4];
    ovk::imageable_margins(&a4, m);
    EXPECT_FLOAT_EQ(m[0], 36);  // top
    EXPECT_FLOAT_EQ(m[1], 36);  // bottom
    EXPECT_FLOAT_EQ(m[2], 18);  // left
    EXPECT_FLOAT_EQ(m[3], 18);  // right

    // An area of four zeros counts as not given, and all margins become 12 points. A null size is
    // treated alike.
    ovk::PpdSize bare{};  // a paper dimension without an imageable area
    bare.width = 595;
    bare.length = 842;
    ovk::imageable_margins(&bare, m);
    for (float v : m)
        EXPECT_FLOAT_EQ(v, 12);
    ovk::imageable_margins(nullptr, m);
    for (float v : m)
        EXPECT_FLOAT_EQ(v, 12);
}

TEST(Margins, PointsAreWrittenWithADecimalPoint)
{
    char text[32];
    ovk::format_points(text, sizeof text, 72);
    EXPECT_STREQ(text, "72.00");
    // From here to the end of the test the decimal separator is a comma; formatting that followed
    // the locale would give "36,50".
    ovk_test::CommaLocale locale;
    if (!locale.active()) {
        if (ovk_test::UnderCI())
            FAIL() << "localedef could not build de_DE.UTF-8 (package locales)";
        GTEST_SKIP() << "localedef could not build de_DE.UTF-8 (package locales)";
    }
    ovk::format_points(text, sizeof text, 36.5);
    EXPECT_STREQ(text, "36.50");
    ovk::format_points(text, sizeof text, 28.346457);
    EXPECT_STREQ(text, "28.35");
}

}  // namespace
