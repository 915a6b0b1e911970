// Page readers on the real Ghostscript's output: pbmraw pages with their
// comment line, CUPS raster and the ASCII PNM devices read alike, and bitcmyk
// pages cut at the size Ghostscript renders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ghostscript.h"
#include "page-bands.h"
#include "raster.h"
#include "spooler-sandbox.h"

using namespace ovk;
using ovk_test::GsJob;
using ovk_test::raster_fixture;
using ovk_test::read_bitmap_pages;

namespace {

using Bytes = std::vector<unsigned char>;
using Page = ovk_test::PageLines;

// Renders a job into a file of dir; fails the test when Ghostscript fails.
std::string render(const ovk_test::TempDir& dir, const GsJob& job, const std::string& name)
{
    std::string path = dir / name;
    auto result = ovk_test::render_pages(job, path);
    EXPECT_EQ(result.status, 0) << result.err;
    return path;
}

bool black(const Bytes& line, int x)
{
    return line[size_t(x) / 8] & (0x80 >> (x % 8));
}

// Plane bit of pixel x: true when the pixel carries the colourant.
bool inked(const unsigned char* plane, int x)
{
    return !(plane[x / 8] & (0x80 >> (x % 8)));
}

}  // namespace

TEST(GhostscriptPages, PbmrawPagesWithMargins)
{
    OVK_REQUIRE_GHOSTSCRIPT();
    ovk_test::TempDir dir;
    std::string path = render(dir, {raster_fixture("shapes.ps"), "pbmraw", 72, 200, 100, {}}, "shapes.pbm");
    // Ghostscript 10 puts a comment line into every P4 header.
    EXPECT_EQ(ovk_test::read_file(path).substr(0, 4), "P4\n#");

    auto pages = read_bitmap_pages(path, 0);
    ASSERT_EQ(pages.size(), 2u);
    for (const auto& page : pages) {
        ASSERT_EQ(page.size(), 100u);
        EXPECT_EQ(page[0].size(), 25u);
    }
    const Page& one = pages[0];
    // The bar along the top, 8 points.
    EXPECT_TRUE(black(one[0], 0) && black(one[7], 199));
    EXPECT_FALSE(black(one[8], 0));
    // The box: 20 ... 59 across, lines 60 ... 69 from the top.
    EXPECT_TRUE(black(one[60], 20) && black(one[69], 59));
    EXPECT_FALSE(black(one[60], 19) || black(one[69], 60) || black(one[59], 30) || black(one[70], 30));
    // Page 2 has no bar; its box is 100 ... 159 across, lines 70 ... 89.
    const Page& two = pages[1];
    EXPECT_FALSE(black(two[0], 0));
    EXPECT_TRUE(black(two[70], 100) && black(two[89], 159));
    EXPECT_FALSE(black(two[69], 120) || black(two[90], 120) || black(two[80], 99));

    // Margins of 20 pixels and 60 lines: every page starts at its line 60,
    // every line at its pixel 20; the vacated bits at the right are white.
    FILE* f = fopen(path.c_str(), "rb");
    Bitmap* b = Bitmap_Open(f, 0, nullptr, 20, 60);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Bitmap_GetWidth(b), 180);
    EXPECT_EQ(Bitmap_GetHeight(b), 40);
    fclose(f);
    Bitmap_Free(b);
    auto cut = read_bitmap_pages(path, 0, 20, 60);
    ASSERT_EQ(cut.size(), 2u);
    ASSERT_EQ(cut[0].size(), 40u);
    ASSERT_EQ(cut[1].size(), 40u);
    EXPECT_TRUE(black(cut[0][0], 0) && black(cut[0][9], 39));
    EXPECT_FALSE(black(cut[0][0], 40));
    EXPECT_TRUE(black(cut[1][10], 80) && black(cut[1][29], 139));
    for (const auto& page : cut)
        for (const auto& line : page)
            for (int x = 180; x < 200; x++)
                ASSERT_FALSE(black(line, x));
}

TEST(GhostscriptPages, CupsRasterReadsLikePbmraw)
{
    OVK_REQUIRE_GHOSTSCRIPT();
    ovk_test::TempDir dir;
    GsJob job{raster_fixture("shapes.ps"), "pbmraw", 72, 200, 100, {}};
    std::string pbm = render(dir, job, "shapes.pbm");
    job.device = "cups";  // 1-bit black by default
    std::string ras = render(dir, job, "shapes.ras");
    auto from_pbm = read_bitmap_pages(pbm, 0, 0, 5);
    auto from_raster = read_bitmap_pages(ras, 1, 0, 5);
    ASSERT_EQ(from_pbm.size(), 2u);
    EXPECT_TRUE(from_raster == from_pbm);

    FILE* f = fopen(ras.c_str(), "rb");
    Bitmap* b = Bitmap_Open(f, 1, nullptr, 0, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(Bitmap_IsMonochrome(b));
    EXPECT_EQ(b->dpi, 72);
    EXPECT_EQ(Bitmap_GetCopies(b), 1);
    Bitmap_Free(b);
    fclose(f);

    // 8-bit RGB raster against ppmraw.
    job.device = "ppmraw";
    std::string ppm = render(dir, job, "shapes.ppm");
    job.device = "cups";
    job.options = {"-dcupsColorSpace=1", "-dcupsBitsPerColor=8"};
    std::string rgb = render(dir, job, "shapes-rgb.ras");
    auto from_ppm = read_bitmap_pages(ppm, 0);
    auto from_rgb = read_bitmap_pages(rgb, 1);
    ASSERT_EQ(from_ppm.size(), 2u);
    ASSERT_EQ(from_ppm[0][0].size(), 600u);
    EXPECT_TRUE(from_rgb == from_ppm);
}

TEST(GhostscriptPages, AsciiAndRawPnmReadAlike)
{
    OVK_REQUIRE_GHOSTSCRIPT();
    ovk_test::TempDir dir;
    struct Pair {
        const char *ascii, *raw, *fixture;
    } pairs[] = {
        {"pbm", "pbmraw", "shapes.ps"},
        {"pgm", "pgmraw", "halftone.ps"},
        {"ppm", "ppmraw", "colour.ps"},
    };
    for (const auto& p : pairs) {
        GsJob job{raster_fixture(p.fixture), p.ascii, 36, 300, 420, {}};
        std::string ascii = render(dir, job, std::string("page.") + p.ascii);
        job.device = p.raw;
        std::string raw = render(dir, job, std::string("page.") + p.raw);
        EXPECT_EQ(ovk_test::read_file(ascii)[1], p.ascii[1] == 'b' ? '1' : p.ascii[1] == 'g' ? '2' : '3');
        for (auto [x, y] : {std::pair{0, 0}, std::pair{3, 2}}) {
            auto from_ascii = read_bitmap_pages(ascii, 0, x, y);
            auto from_raw = read_bitmap_pages(raw, 0, x, y);
            ASSERT_FALSE(from_raw.empty()) << p.raw;
            EXPECT_EQ(from_raw[0].size(), size_t(210 - y)) << p.raw;
            // Bytes after the visible part of grey lines keep older values:
            // compare the visible part only.
            size_t visible = p.ascii[1] == 'g' ? size_t(150 - x) : from_raw[0][0].size();
            for (auto* pages : {&from_ascii, &from_raw})
                for (auto& page : *pages)
                    for (auto& line : page)
                        line.resize(visible);
            ASSERT_EQ(from_ascii.size(), from_raw.size()) << p.ascii;
            for (size_t page = 0; page < from_raw.size(); page++) {
                ASSERT_EQ(from_ascii[page].size(), from_raw[page].size()) << p.ascii << " page " << page;
                for (size_t row = 0; row < from_raw[page].size(); row++)
                    ASSERT_TRUE(from_ascii[page][row] == from_raw[page][row])
                        << p.ascii << " page " << page << " row " << row << " offsets " << x << "," << y;
            }
        }
    }
}

TEST(GhostscriptPages, BitcmykPagesAtTheSizeGhostscriptRenders)
{
    OVK_REQUIRE_GHOSTSCRIPT();
    ovk_test::TempDir dir;
    // A4 at 200 dpi: 1653 x 2339 pixels; cutting the sizes would give 1652 x 2338.
    const int dpi = 200, width = CMYKImage_PagePixels(595, dpi), height = CMYKImage_PagePixels(842, dpi);
    ASSERT_EQ(width, 1653);
    ASSERT_EQ(height, 2339);
    std::string path = render(dir, {raster_fixture("colour.ps"), "bitcmyk", dpi, 595, 842, {}}, "colour.cmyk");
    ASSERT_EQ(ovk_test::read_file(path).size(), size_t(2) * height * ((width + 1) / 2));

    FILE* f = fopen(path.c_str(), "rb");
    CMYKImage* img = CMYKImage_Open(f, nullptr, 0, 0, dpi, width, height);
    ASSERT_NE(img, nullptr);
    std::vector<std::vector<Bytes>> lines;  // per line: C, M, Y, K
    while (CMYKLine* line = CMYKImage_ReadLine(img)) {
        std::vector<Bytes> planes;
        for (auto* p : line->planes)
            planes.emplace_back(p, p + CMYKImage_PlaneBytes(line->bytes_per_line));
        lines.push_back(planes);
    }
    CMYKImage_Free(img);
    fclose(f);
    ASSERT_EQ(lines.size(), size_t(2 * height));

    // Page 1, a line through the four boxes of one colourant each (100
    // points wide: pixels 0 ... 277, 278 ... 555, ...).
    const auto& boxes = lines[size_t(height) - 139];
    struct Probe {
        int x;
        bool c, m, y, k;
    } probes[] = {{100, true, false, false, false}, {400, false, true, false, false},
                  {700, false, false, true, false}, {1000, false, false, false, true},
                  {1400, false, false, false, false}};
    for (const auto& p : probes) {
        EXPECT_EQ(inked(boxes[0].data(), p.x), p.c) << "cyan at " << p.x;
        EXPECT_EQ(inked(boxes[1].data(), p.x), p.m) << "magenta at " << p.x;
        EXPECT_EQ(inked(boxes[2].data(), p.x), p.y) << "yellow at " << p.x;
        EXPECT_EQ(inked(boxes[3].data(), p.x), p.k) << "black at " << p.x;
    }
    // The box with all four colourants has no yellow.
    const auto& rich = lines[size_t(height) - 700];
    EXPECT_TRUE(inked(rich[0].data(), 100) && inked(rich[1].data(), 100) && inked(rich[3].data(), 100));
    EXPECT_FALSE(inked(rich[2].data(), 100));
    // Page 1 starts white; page 2 starts with its black bar, right where
    // page 1 ended.
    EXPECT_FALSE(inked(lines[0][3].data(), 800));
    EXPECT_TRUE(inked(lines[size_t(height)][3].data(), 0));
    EXPECT_TRUE(inked(lines[size_t(height)][3].data(), 1652));
    EXPECT_FALSE(inked(lines[size_t(height) - 1][3].data(), 800));

    // A page one line short drifts: its second page begins a line early.
    f = fopen(path.c_str(), "rb");
    img = CMYKImage_Open(f, nullptr, 0, 0, dpi, width, height - 1);
    for (int i = 0; i < height - 1; i++)
        CMYKImage_ReadLine(img);
    CMYKLine* early = CMYKImage_ReadLine(img);
    ASSERT_NE(early, nullptr);
    EXPECT_FALSE(inked(early->planes[3], 800));
    CMYKImage_Free(img);
    fclose(f);

    // Margins: 100 pixels and 10 lines; the cyan box now begins at pixel 0
    // and the black bar of page 2 is skipped with the top lines (it is 28 high).
    f = fopen(path.c_str(), "rb");
    img = CMYKImage_Open(f, nullptr, 100, 10, dpi, width, height);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(CMYKImage_GetWidth(img), width - 100);
    EXPECT_EQ(CMYKImage_GetHeight(img), height - 10);
    int n = 0;
    while (CMYKLine* line = CMYKImage_ReadLine(img)) {
        if (n == height - 10 - 139) {
            EXPECT_TRUE(inked(line->planes[0], 0));
            EXPECT_FALSE(inked(line->planes[0], 178));
        }
        if (n == height - 10) {
            EXPECT_TRUE(inked(line->planes[3], 0));
        }
        n++;
    }
    EXPECT_EQ(n, 2 * (height - 10));
    CMYKImage_Free(img);
    fclose(f);
}
