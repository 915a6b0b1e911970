// QRL II renderer: the worked examples of its stream byte for byte, the page
// and band records, the band geometry of each resolution, what goes out for
// bands that do not shrink, copy widths that do not fit, copies per page
// and write failures.
#include <gtest/gtest.h>

#include "render-fixture.h"

using namespace ovk_test;

namespace {

// Renders the page images with the printer's marks and reads the stream back.
Rendered render(TestPrinter& tp, const std::string& images, int resolution = 600, int mode = ovk::BAND_MODE_LZ,
                int raster = 0)
{
    FILE* in = memory_stream(images);
    ovk::Bitmap* bitmap = ovk::Bitmap_Open(in, raster, nullptr, 0, 0);
    Rendered r = render_stream(
        tp,
        [&](FILE* out) { return ovk::qrl2::RenderGDI(out, tp.get(), bitmap, resolution, mode, 0, 7, "op1", "report"); },
        parse_qrl2, true);
    ovk::Bitmap_Free(bitmap);
    fclose(in);
    return r;
}

}  // namespace

TEST(RenderQRL2, OneLetterPageAt600Dpi)
{
    TestPrinter tp;
    Rendered r = render(tp, pbm_page(5100, 300, diagonal));
    ASSERT_EQ(r.result, 1);
    ASSERT_EQ(r.error, "");
    std::string header = tp.pjl_header();
    ASSERT_GT(header.size(), 0u);
    // Page start: resolution 6, one copy, letter, auto slot, long edge, no duplex.
    EXPECT_EQ(slice(r.stream, header.size(), 17), bytes({0, 6, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0}));
    // Band header: 0C, band 0, 4928 bits, 128 lines, LZ.
    EXPECT_EQ(slice(r.stream, header.size() + 17, 7), bytes({0x0C, 0x00, 0x13, 0x40, 0x00, 0x80, 0x11}));
    std::string tail = r.stream.substr(r.stream.size() - tp.pjl_trailer().size() - 3, 3);
    EXPECT_EQ(tail, std::string("\x01\x00\x01", 3));
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_EQ(r.pages[0].bytes_per_row, 616);
    EXPECT_EQ(r.pages[0].bands.size(), 3u);  // 300 lines in bands of 128
}

TEST(RenderQRL2, BandsHoldTheInvertedLinesCutToTheImageableWidth)
{
    TestPrinter tp;
    std::string image = pbm_page(5100, 300, diagonal);
    Rendered r = render(tp, image);
    ASSERT_EQ(r.error, "");
    GsPage page = read_pbm_pages(image).at(0);
    // Letter: ((2 x 594 - 612) x 600 / 72 + 7) / 8 = 600 bytes of every line.
    EXPECT_EQ(compare_page(r.pages[0], 0, page, 0, 0, 600, 300, 0xFF,
                           [](const GsPage& g, int x, int y) { return 1 - pbm_pixel(g, x, y); }),
              "");
}

TEST(RenderQRL2, SecondPageFollowsTheEndOfTheFirst)
{
    TestPrinter tp;
    std::string first = pbm_page(5100, 200, diagonal);
    std::string second = pbm_page(5100, 150, [](int x, int y) { return y == 0 && x < 64; });
    Rendered r = render(tp, first + second);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.pages.size(), 2u);
    // The end of page 1 and the start of page 2, one after the other.
    size_t at = r.pages[1].offset;
    EXPECT_EQ(slice(r.stream, at - 3, 3), bytes({0x01, 0x00, 0x01}));
    EXPECT_EQ(r.pages[1].record, bytes({0, 6, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0}));
    EXPECT_EQ(r.pages[0].bands.size(), 2u);
    EXPECT_EQ(r.pages[1].bands.size(), 2u);
    // Page 2 starts with its own first line: 64 black pixels are 8 zero bytes.
    const Bytes& img = r.pages[1].image[0];
    EXPECT_EQ(Bytes(img.begin(), img.begin() + 9), bytes({0, 0, 0, 0, 0, 0, 0, 0, 0xFF}));
    EXPECT_EQ(compare_page(r.pages[0], 0, read_pbm_pages(first)[0], 0, 0, 600, 200, 0xFF,
                           [](const GsPage& g, int x, int y) { return 1 - pbm_pixel(g, x, y); }),
              "");
}

TEST(RenderQRL2, SidesSetTheDuplexBytesOfEachPage)
{
    struct Case {
        const char* sides;
        int page1[2];
        int page2[2];
    } cases[] = {
        {"two-sided-long-edge", {1, 1}, {1, 0}},
        {"two-sided-short-edge", {0, 1}, {0, 0}},
        {"one-sided", {1, 0}, {1, 0}},
    };
    std::string pages = pbm_page(5100, 10, diagonal) + pbm_page(5100, 10, diagonal);
    for (const Case& c : cases) {
        TestPrinter tp;
        tp.option("sides", c.sides);
        Rendered r = render(tp, pages);
        ASSERT_EQ(r.error, "") << c.sides;
        ASSERT_EQ(r.pages.size(), 2u);
        EXPECT_EQ(r.pages[0].record[11], c.page1[0]) << c.sides;
        EXPECT_EQ(r.pages[0].record[12], c.page1[1]) << c.sides;
        EXPECT_EQ(r.pages[1].record[11], c.page2[0]) << c.sides;
        EXPECT_EQ(r.pages[1].record[12], c.page2[1]) << c.sides;
    }
}

TEST(RenderQRL2, ShortPageGetsOneBandWithWhiteRowsBelow)
{
    TestPrinter tp;
    Rendered r = render(tp, pbm_page(5100, 100, [](int, int) { return true; }));
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.pages[0].bands.size(), 1u);
    EXPECT_EQ(r.pages[0].bands[0].lines, 128);
    const Bytes& img = r.pages[0].image[0];
    for (int y = 0; y < 128; y++)
        for (int i = 0; i < 616; i++) {
            // Black lines are 0 as far as the copy width reaches; the rest is white.
            unsigned char want = y < 100 && i < 600 ? 0x00 : 0xFF;
            ASSERT_EQ(img[size_t(y) * 616 + size_t(i)], want) << "row " << y << " byte " << i;
        }
}

TEST(RenderQRL2, PaperAndSlotCodesMatchByPrefix)
{
    struct Paper {
        const char* name;
        int code;
    } papers[] = {{"Letter", 0},   {"LETTERSmall", 0}, {"Legal", 1},  {"A4", 2},      {"A4Small", 2},
                  {"Executive", 3}, {"A3", 5},         {"Com10", 6},  {"C5", 8},      {"DL", 9},
                  {"B5", 12},      {"a5", 16},         {"A6", 17},    {"JB6", 18},    {"Custom.600x800", 21},
                  {"CustomCard", 21}, {"C6", 23},      {"Folio", 24}, {"Postcard", 13}, {"", 13}};
    for (const Paper& p : papers)
        EXPECT_EQ(ovk::QRL_PaperCode(p.name), p.code) << p.name;
    EXPECT_EQ(ovk::QRL_PaperCode(nullptr), 13);
    struct Slot {
        const char* name;
        int code;
    } slots[] = {{"Auto", 1}, {"MANUAL", 2}, {"Multi", 3},    {"upper", 4}, {"Lower", 5},
                 {"Envelope", 6}, {"ThirdTray", 7}, {"Tray2", 1}, {"", 1}};
    for (const Slot& s : slots)
        EXPECT_EQ(ovk::QRL_InputSlotCode(s.name), s.code) << s.name;
    EXPECT_EQ(ovk::QRL_InputSlotCode(nullptr), 1);

    TestPrinter tp;
    tp.mark("PageSize", "A4Small");
    tp.mark("InputSlot", "Upper");
    Rendered r = render(tp, pbm_page(4958, 10, diagonal));
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.pages[0].record[4], 2);
    EXPECT_EQ(r.pages[0].record[9], 4);
}

TEST(RenderQRL2, GeometryFollowsTheResolution)
{
    struct Case {
        int resolution;
        int bytes_per_row;
        int lines;
        int page_width;
        int copy;
    } cases[] = {
        // Letter: ((2 x 594 - 612) x r / 72 + 7) / 8 bytes of each line.
        {1200, ((4928 + 15) / 16) * 4, 128, 10200, 1200},
        {600, ((4928 + 31) / 32) * 4, 128, 5100, 600},
        {300, ((4928 / 2 + 31) / 32) * 4, 64, 2550, 300},
    };
    for (const Case& c : cases) {
        TestPrinter tp;
        std::string image = pbm_page(c.page_width, 70, diagonal);
        Rendered r = render(tp, image, c.resolution);
        ASSERT_EQ(r.error, "") << c.resolution;
        EXPECT_EQ(r.pages[0].bytes_per_row, c.bytes_per_row) << c.resolution;
        EXPECT_EQ(r.pages[0].bands[0].lines, c.lines) << c.resolution;
        EXPECT_EQ(r.pages[0].record[1], c.resolution / 100) << c.resolution;
        EXPECT_EQ(compare_page(r.pages[0], 0, read_pbm_pages(image)[0], 0, 0, c.copy, 70, 0xFF,
                               [](const GsPage& g, int x, int y) { return 1 - pbm_pixel(g, x, y); }),
                  "")
            << c.resolution;
    }
}

TEST(RenderQRL2, NoisyBandGoesOutInTheStoredForm)
{
    TestPrinter tp;
    Rendered r = render(tp, pbm_page(5100, 128, noise));
    ASSERT_EQ(r.result, 1);
    ASSERT_EQ(r.error, "");
    const StreamPlane& plane = r.pages[0].bands[0].planes[0];
    EXPECT_EQ(plane.mode, ovk::BAND_MODE_LZ);
    // Magic, FF FF FF FF and the band unchanged: band size + 8.
    ASSERT_EQ(plane.code.size(), 616u * 128 + 8);
    EXPECT_EQ(Bytes(plane.code.begin(), plane.code.begin() + 8), bytes({0xEF, 0xCD, 0xAB, 0x09, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(RenderQRL2, OtherModesDecodeAndFallBackToRaw)
{
    // Narrow: the band row (128 bytes) is all copied, so noise fills it.
    std::string image = pbm_page(1024, 130, [](int x, int y) { return y < 128 ? noise(x, y) : x % 9 == 0; });
    struct Case {
        int mode;
        int noisy_band;    // the mode sent for the first band
        int regular_band;  // and for the second
    } cases[] = {
        {ovk::BAND_MODE_RLE, ovk::BAND_MODE_RAW, ovk::BAND_MODE_RLE},
        {ovk::BAND_MODE_RUNS, ovk::BAND_MODE_RAW, ovk::BAND_MODE_RUNS},
        {ovk::BAND_MODE_RAW, ovk::BAND_MODE_RAW, ovk::BAND_MODE_RAW},
    };
    for (const Case& c : cases) {
        TestPrinter tp;
        tp.mark("PageSize", "Narrow");
        Rendered r = render(tp, image, 600, c.mode);
        ASSERT_EQ(r.error, "") << c.mode;
        ASSERT_EQ(r.pages[0].bands.size(), 2u);
        EXPECT_EQ(r.pages[0].bands[0].planes[0].mode, c.noisy_band) << c.mode;
        EXPECT_EQ(r.pages[0].bands[1].planes[0].mode, c.regular_band) << c.mode;
        EXPECT_EQ(compare_page(r.pages[0], 0, read_pbm_pages(image)[0], 0, 0, 128, 130, 0xFF,
                               [](const GsPage& g, int x, int y) { return 1 - pbm_pixel(g, x, y); }),
                  "")
            << c.mode;
    }
}

TEST(RenderQRL2, CopyWidthIsClampedToTheLineAndTheBandRow)
{
    // A page size whose band (1024 pixels: 128 bytes) is narrower than the
    // imageable width (612 points: 638 bytes), and a line shorter than both.
    TestPrinter tp;
    tp.mark("PageSize", "Narrow");
    std::string wide = pbm_page(5100, 20, diagonal);
    Rendered r = render(tp, wide);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.pages[0].bytes_per_row, 128);
    auto white_is_zero = [](const GsPage& g, int x, int y) { return 1 - pbm_pixel(g, x, y); };
    EXPECT_EQ(compare_page(r.pages[0], 0, read_pbm_pages(wide)[0], 0, 0, 128, 20, 0xFF, white_is_zero), "");

    std::string narrow = pbm_page(100, 20, [](int, int) { return true; });
    r = render(tp, narrow);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(compare_page(r.pages[0], 0, read_pbm_pages(narrow)[0], 0, 0, 13, 20, 0xFF, white_is_zero), "");
}

TEST(RenderQRL2, SizeWithoutBandWidthUsesTheDefault)
{
    TestPrinter tp;
    tp.mark("PageSize", "NoBand");
    Rendered r = render(tp, pbm_page(5100, 20, diagonal));
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.pages[0].bands[0].width_bits, 4928);
    EXPECT_EQ(r.pages[0].record[4], 13);

    // A size the PPD does not list: the default band, each line as far as it reaches.
    TestPrinter unknown(false);
    unknown.option("PageSize", "Tabloid");
    std::string image = pbm_page(5100, 20, diagonal);
    r = render(unknown, image);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.pages[0].bands[0].width_bits, 4928);
    EXPECT_EQ(compare_page(r.pages[0], 0, read_pbm_pages(image)[0], 0, 0, 616, 20, 0xFF,
                           [](const GsPage& g, int x, int y) { return 1 - pbm_pixel(g, x, y); }),
              "");
}

TEST(RenderQRL2, EndOfPageCarriesTheCopiesOfItsPage)
{
    TestPrinter tp;
    std::string pages = raster_pages(5100, 140, {2, 3, 1}, [](int page, int x, int y) { return (x + y + page) % 50 == 0; });
    Rendered r = render(tp, pages, 600, ovk::BAND_MODE_LZ, 1);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.pages.size(), 3u);
    int copies[] = {2, 3, 1};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(get_be(std::string(r.pages[size_t(i)].record.begin(), r.pages[size_t(i)].record.end()), 2, 2),
                  static_cast<unsigned long>(copies[i]))
            << "page " << i + 1;
        EXPECT_EQ(r.pages[size_t(i)].end_copies, copies[i]) << "page " << i + 1;
    }
}

TEST(RenderQRL2, RecordWriters)
{
    TestPrinter tp;
    std::string s = TestPrinter::capture([&](FILE* out) {
        return ovk::QRL2_StartPage(out, tp.get(), 1200, 258, 0, 3, 5) && ovk::QRL2_EndJob(out, 4) &&
               ovk::QRL2_BandHeader(out, 300, ovk::BAND_MODE_RLE, 9856, 128, 1000);
    });
    Bytes want = bytes({0x01, 0x00, 0x05, 0x00, 12, 0x01, 0x02, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0,  // page 3
                        0x01, 0x00, 0x04,                                                            // end of job
                        0x0C, 300 & 0xFF, 0x26, 0x80, 0x00, 0x80, 0x06, 0x00, 0x00, 0x03, 0xEC});
    EXPECT_EQ(Bytes(s.begin(), s.end()), want);
}

TEST(RenderQRL2, RefusesPagesThatAreNotMonochrome)
{
    TestPrinter tp;
    std::string grey = "P5\n4 2\n255\n" + std::string(8, '\x80');
    Rendered r = render(tp, grey);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.stream, "");
    // A grey page after a monochrome one stops the job as failed.
    r = render(tp, pbm_page(5100, 10, diagonal) + grey);
    EXPECT_EQ(r.result, 0);
}

TEST(RenderQRL2, WriteFailureIsReported)
{
    TestPrinter tp;
    FILE* full = fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    FILE* in = memory_stream(pbm_page(5100, 300, diagonal));
    ovk::Bitmap* bitmap = ovk::Bitmap_Open(in, 0, nullptr, 0, 0);
    EXPECT_EQ(ovk::qrl2::RenderGDI(full, tp.get(), bitmap, 600, ovk::BAND_MODE_LZ, 0, 7, "op1", "report"), 0);
    ovk::Bitmap_Free(bitmap);
    fclose(in);
    fclose(full);
}
