// QRL-C renderer: the worked examples of its band and plane records, raw
// planes for noise, page changes, and the four planes of every band
// compared with the CMYK page they come from.
#include <gtest/gtest.h>

#include "render-fixture.h"

using namespace ovk_test;

namespace {

// Renders the CMYK pages of width x height pixels and reads the stream back.
Rendered render(TestPrinter& tp, const std::string& images, int width, int height, int resolution = 600)
{
    FILE* in = memory_stream(images);
    ovk::CMYKImage* image = ovk::CMYKImage_Open(in, nullptr, 0, 0, resolution, width, height);
    Rendered r = render_stream(
        tp,
        [&](FILE* out) {
            return ovk::qrlc::RenderQRLC(out, tp.get(), image, resolution, ovk::BAND_MODE_LZ, 0, 7, "op1", "report");
        },
        parse_qrlc, true);
    ovk::CMYKImage_Free(image);
    fclose(in);
    return r;
}

// Colour bars: each colourant in a stripe of its own, all four in a square.
int bars(int x, int y)
{
    if (x > 300 && x < 400 && y > 20 && y < 120)
        return 15;
    return (x / 64 % 5 == 0 ? 8 : 0) | (x / 64 % 5 == 1 ? 4 : 0) | (y / 40 % 3 == 1 ? 2 : 0) | (x % 7 == 0 ? 1 : 0);
}

std::string compare_planes(const StreamPage& page, const GsPage& gs, int copy, int height)
{
    for (int plane = 0; plane < 4; plane++) {
        std::string e = compare_page(page, size_t(plane), gs, 0, 0, copy, height, 0xFF,
                                     [plane](const GsPage& g, int x, int y) { return cmyk_plane_bit(g, plane, x, y); });
        if (!e.empty())
            return e;
    }
    return "";
}

}  // namespace

TEST(RenderQRLC, FirstAndSecondBandHeaders)
{
    TestPrinter tp;
    Rendered r = render(tp, cmyk_page(5100, 200, bars), 5100, 200);
    ASSERT_EQ(r.result, 1);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.pages.size(), 1u);
    ASSERT_EQ(r.pages[0].bands.size(), 2u);
    size_t first = r.pages[0].bands[0].offset;
    EXPECT_EQ(first, tp.pjl_header().size() + 17);
    // No leading 0x00, band 0, 4928 bits, 128 lines, plane 1 in mode 17.
    EXPECT_EQ(slice(r.stream, first, 8), bytes({0x0C, 0x00, 0x13, 0x40, 0x00, 0x80, 0x01, 0x11}));
    EXPECT_EQ(slice(r.stream, r.pages[0].bands[1].offset, 3), bytes({0x00, 0x0C, 0x01}));
    EXPECT_EQ(r.pages[0].record, bytes({0, 6, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0}));
    // Final end of page 00 01 and one copy, then the trailer.
    EXPECT_EQ(r.stream.substr(r.stream.size() - tp.pjl_trailer().size() - 4, 4), std::string("\0\1\0\1", 4));
    EXPECT_EQ(compare_planes(r.pages[0], read_cmyk_pages(cmyk_page(5100, 200, bars), 5100, 200)[0], 600, 200), "");
}

TEST(RenderQRLC, NoisyPlaneGoesOutRaw)
{
    TestPrinter tp;
    std::string image = cmyk_page(5100, 128, [](int x, int y) { return noise(x, y) ? 8 : 0; });
    Rendered r = render(tp, image, 5100, 128);
    ASSERT_EQ(r.error, "");
    const StreamBand& band = r.pages[0].bands[0];
    size_t plane_size = 616 * 128;
    // Plane 1 in the raw mode with the plane size + 4, then the plane's bytes.
    EXPECT_EQ(slice(r.stream, band.offset + 6, 6),
              bytes({0x01, 0x0A, int(plane_size + 4) >> 24, (int(plane_size + 4) >> 16) & 0xFF,
                     (int(plane_size + 4) >> 8) & 0xFF, int(plane_size + 4) & 0xFF}));
    EXPECT_EQ(band.planes[0].code.size(), plane_size);
    // The clear planes compress.
    for (int i = 1; i < 4; i++)
        EXPECT_EQ(band.planes[size_t(i)].mode, 17) << i;
    EXPECT_EQ(compare_planes(r.pages[0], read_cmyk_pages(image, 5100, 128)[0], 600, 128), "");
}

TEST(RenderQRLC, SecondPageFollowsTheEndOfTheFirst)
{
    TestPrinter tp;
    std::string image = cmyk_page(5100, 130, bars) + cmyk_page(5100, 130, [](int x, int y) { return bars(y, x); });
    Rendered r = render(tp, image, 5100, 130);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.pages.size(), 2u);
    // 00 01 00 01 right before the page-start record of page 2.
    EXPECT_EQ(slice(r.stream, r.pages[1].offset - 4, 4), bytes({0x00, 0x01, 0x00, 0x01}));
    EXPECT_EQ(r.pages[1].bands.size(), 2u);
    EXPECT_EQ(r.pages[1].bands[0].number, 0);
    std::vector<GsPage> pages = read_cmyk_pages(image, 5100, 130);
    EXPECT_EQ(compare_planes(r.pages[0], pages[0], 600, 130), "");
    EXPECT_EQ(compare_planes(r.pages[1], pages[1], 600, 130), "");
}

TEST(RenderQRLC, WhiteBandGivesFourShortPlanes)
{
    TestPrinter tp;
    Rendered r = render(tp, cmyk_page(5100, 128, [](int, int) { return 0; }), 5100, 128);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.pages[0].bands.size(), 1u);
    for (const StreamPlane& plane : r.pages[0].bands[0].planes) {
        EXPECT_EQ(plane.mode, 17);
        EXPECT_LT(plane.code.size(), 1024u);
        EXPECT_EQ(plane.checksum, byte_sum(plane.code));
    }
}

TEST(RenderQRLC, LowerResolutionHalvesTheBand)
{
    TestPrinter tp;
    tp.mark("PageSize", "A4");
    std::string image = cmyk_page(2480, 70, bars);
    Rendered r = render(tp, image, 2480, 70, 300);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.pages[0].bytes_per_row, ((4928 / 2 + 31) / 32) * 4);
    EXPECT_EQ(r.pages[0].bands[0].lines, 64);
    EXPECT_EQ(r.pages[0].record[1], 3);
    EXPECT_EQ(r.pages[0].record[4], 2);
    // A4 at 300 dpi: ((2 x 577 - 595) x 300 / 72 + 7) / 8 = 292 bytes of every line.
    EXPECT_EQ(compare_planes(r.pages[0], read_cmyk_pages(image, 2480, 70)[0], 292, 70), "");
}

TEST(RenderQRLC, RecordWriters)
{
    TestPrinter tp;
    std::string s = TestPrinter::capture([&](FILE* out) {
        return ovk::QRLC_PlaneHeader(out, 0, ovk::BAND_MODE_LZ, 4928, 128, 100, 1) &&
               ovk::QRLC_PlaneHeader(out, 0, ovk::BAND_MODE_RLE, 4928, 128, 100, 2) &&
               ovk::QRLC_PlaneHeader(out, 3, ovk::BAND_MODE_RAW, 4928, 128, 100, 1) &&
               ovk::QRLC_PlaneHeader(out, 3, ovk::BAND_MODE_RUNS, 4928, 128, 100, 4) && ovk::QRLC_EndJob(out, 2);
    });
    EXPECT_EQ(Bytes(s.begin(), s.end()),
              bytes({0x0C, 0, 0x13, 0x40, 0, 0x80, 1, 17, 0, 0, 0, 104,  // band 0, plane 1
                     2, 14, 0, 0, 0, 104,                                   // plane 2
                     0, 0x0C, 3, 0x13, 0x40, 0, 0x80, 1, 10, 0, 0, 0, 104,  // band 3, plane 1
                     4, 13, 0, 0, 0, 104,                                   // plane 4
                     0, 1, 0, 2}));                                         // end of job
    s = TestPrinter::capture([&](FILE* out) { return ovk::QRLC_StartPage(out, tp.get(), 600, 1, 0, 2, 4); });
    EXPECT_EQ(Bytes(s.begin(), s.end()), bytes({0, 1, 0, 4, 0, 6, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0}));
}
