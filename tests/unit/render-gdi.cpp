// GDI renderer: the PJL page header and job end block as text, the 12-byte
// band record, the geometry at 300 dpi, PJL values that could carry commands,
// bands that do not compress, and the bands compared with the page.
#include <gtest/gtest.h>

#include "render-fixture.h"

using namespace ovk_test;

namespace {

// Renders the page images with the printer's marks and reads the stream back.
Rendered render(TestPrinter& tp, const std::string& images, int resolution = 600, int mode = ovk::BAND_MODE_RLE)
{
    FILE* in = memory_stream(images);
    ovk::Bitmap* bitmap = ovk::Bitmap_Open(in, 0, nullptr, 0, 0);
    Rendered r = render_stream(
        tp,
        [&](FILE* out) { return ovk::gdi::RenderGDI(out, tp.get(), bitmap, resolution, mode, 0, 7, "op1", "report"); },
        parse_gdi, false);
    ovk::Bitmap_Free(bitmap);
    fclose(in);
    return r;
}

const char* const end_block = "$PJL PRINT 4\r\n$PJL EOJ\r\n$PJL SYNC\r\n$PJL RELEASE 0 2047\r\n$PJL GARBAGE\r\n";

}  // namespace

TEST(RenderGDI, FirstPageHeaderAndBand)
{
    TestPrinter tp;
    std::string image = pbm_page(5100, 200, diagonal);
    Rendered r = render(tp, image);
    ASSERT_EQ(r.result, 1);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_EQ(r.pages[0].header,
              "$PJL JOB START\r\n$PJL RESOLUTION = 600\r\n$PJL COPIES = 1\r\n$PJL PAGE LETTER AUTO\r\n"
              "$PJL BITMAP START\r\n");
    const StreamBand& band = r.pages[0].bands.at(0);
    std::string head = r.stream.substr(band.offset, 12);
    EXPECT_EQ(get_be(head, 0, 4), band.planes[0].code.size() + 8);
    EXPECT_EQ(head.substr(4), std::string("\x00\x00\x06\x00\x00\x80\x13\x40", 8));
    // The job end block, then the trailer.
    std::string trailer = tp.pjl_trailer();
    EXPECT_EQ(r.stream.substr(r.stream.size() - trailer.size() - strlen(end_block), strlen(end_block)), end_block);
    // The bitmap as it is: 1 = black; the whole line as far as the band row reaches, 0 after it.
    EXPECT_EQ(compare_page(r.pages[0], 0, read_pbm_pages(image)[0], 0, 0, 616, 200, 0x00,
                           [](const GsPage& g, int x, int y) { return pbm_pixel(g, x, y); }),
              "");
}

TEST(RenderGDI, InputSlotAndPageSizeAsPJLText)
{
    struct Case {
        const char* size;  // queue option PageSize of a printer without PPD marks
        const char* slot;  // queue option InputSlot
        const char* line;
    } cases[] = {
        {"Letter", "Tray2", "$PJL PAGE LETTER Tray2\r\n"},
        {"a4", nullptr, "$PJL PAGE A4 AUTO\r\n"},
        {"B5_JIS.v-2", "Upper", "$PJL PAGE B5_JIS.V-2 Upper\r\n"},
        {"A4 @PJL SET COPIES = 99", "Tray2", "$PJL PAGE AUTO Tray2\r\n"},
        {"A4", "Tray2\"x", "$PJL PAGE A4 AUTO\r\n"},
        {"A4", "1 @PJL RESET", "$PJL PAGE A4 AUTO\r\n"},
        {"Letter\xC3\xA9", "", "$PJL PAGE AUTO AUTO\r\n"},
    };
    for (const Case& c : cases) {
        TestPrinter tp(false);
        tp.option("PageSize", c.size);
        if (c.slot)
            tp.option("InputSlot", c.slot);
        Rendered r = render(tp, pbm_page(5100, 10, diagonal));
        ASSERT_EQ(r.error, "") << c.size;
        EXPECT_NE(r.pages.at(0).header.find(c.line), std::string::npos) << r.pages[0].header;
    }
    TestPrinter marked;
    marked.mark("InputSlot", "Tray2");
    marked.mark("PageSize", "A4Small");
    Rendered r = render(marked, pbm_page(4958, 10, diagonal));
    ASSERT_EQ(r.error, "");
    EXPECT_NE(r.pages.at(0).header.find("$PJL PAGE A4SMALL Tray2\r\n"), std::string::npos);
}

TEST(RenderGDI, LowerResolutionHasTallBandsOfHalfWidth)
{
    TestPrinter tp;
    std::string image = pbm_page(2550, 300, diagonal);
    Rendered r = render(tp, image, 300);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.pages[0].bytes_per_row, ((4928 / 2 + 31) / 32) * 4);
    EXPECT_EQ(r.pages[0].bands[0].lines, 256);
    EXPECT_EQ(r.pages[0].bands.size(), 2u);
    EXPECT_NE(r.pages[0].header.find("$PJL RESOLUTION = 300\r\n"), std::string::npos);
    EXPECT_EQ(compare_page(r.pages[0], 0, read_pbm_pages(image)[0], 0, 0, 308, 300, 0x00,
                           [](const GsPage& g, int x, int y) { return pbm_pixel(g, x, y); }),
              "");
}

TEST(RenderGDI, SecondPageHeaderFollowsTheLastBand)
{
    TestPrinter tp;
    std::string first = pbm_page(5100, 130, diagonal);
    std::string second = pbm_page(5100, 20, [](int x, int) { return x < 16; });
    Rendered r = render(tp, first + second);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.pages.size(), 2u);
    EXPECT_EQ(r.pages[1].header,
              "$PJL PRINT 4\r\n$PJL RESOLUTION = 600\r\n$PJL COPIES = 1\r\n$PJL PAGE LETTER AUTO\r\n"
              "$PJL BITMAP START\r\n");
    const StreamBand& last = r.pages[0].bands.back();
    EXPECT_EQ(last.offset + 12 + last.planes[0].code.size(), r.pages[1].offset);
    EXPECT_EQ(r.pages[1].bands.size(), 1u);
    EXPECT_EQ(compare_page(r.pages[1], 0, read_pbm_pages(second)[0], 0, 0, 616, 20, 0x00,
                           [](const GsPage& g, int x, int y) { return pbm_pixel(g, x, y); }),
              "");
}

TEST(RenderGDI, BandsThatDoNotCompressGoOutRaw)
{
    // Run vectors give up on noise; the band is sent in the raw mode.
    TestPrinter tp;
    std::string image = pbm_page(5100, 140, [](int x, int y) { return y < 128 ? noise(x, y) : x < 100; });
    Rendered r = render(tp, image, 600, ovk::BAND_MODE_RUNS);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.pages[0].bands.size(), 2u);
    EXPECT_EQ(r.pages[0].bands[0].planes[0].mode, ovk::BAND_MODE_RAW);
    EXPECT_EQ(r.pages[0].bands[0].planes[0].code.size(), 616u * 128);
    EXPECT_EQ(r.pages[0].bands[1].planes[0].mode, ovk::BAND_MODE_RUNS);
    EXPECT_EQ(compare_page(r.pages[0], 0, read_pbm_pages(image)[0], 0, 0, 616, 140, 0x00,
                           [](const GsPage& g, int x, int y) { return pbm_pixel(g, x, y); }),
              "");
}

TEST(RenderGDI, PJLTextKeepsOnlyPlainCharacters)
{
    EXPECT_STREQ(ovk::GDI_PJLText("Tray2"), "Tray2");
    EXPECT_STREQ(ovk::GDI_PJLText("A4_Small.x-1"), "A4_Small.x-1");
    EXPECT_STREQ(ovk::GDI_PJLText(""), "AUTO");
    EXPECT_STREQ(ovk::GDI_PJLText(nullptr), "AUTO");
    for (const char* bad : {"Tray 2", "Tray\n2", "Tray\r", "a=b", "x\"", "\x1b%-12345X", "caf\xc3\xa9", "a/b"})
        EXPECT_STREQ(ovk::GDI_PJLText(bad), "AUTO") << bad;
}

TEST(RenderGDI, RefusesGreyPages)
{
    TestPrinter tp;
    Rendered r = render(tp, "P5\n4 2\n255\n" + std::string(8, '\x80'));
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.stream, "");
}
