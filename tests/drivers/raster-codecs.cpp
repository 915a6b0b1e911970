// Every band encoder on bands cut from real Ghostscript pages (text, halftone,
// noise, shapes, CMYK planes), checked by decoding what it wrote.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "band-decoders.h"
#include "ghostscript.h"
#include "page-bands.h"
#include "raster.h"
#include "spooler-sandbox.h"

using namespace ovk;
using ovk_test::Bytes;
using ovk_test::GsJob;

namespace {

// The QRL band of 600 dpi pages: 4928 pixels in 616 bytes, 128 rows.
constexpr int BAND_BYTES = 616, BAND_ROWS = 128;

// Totals over the bands of one document. The sizes are in bytes, and runs_given_up counts only the
// pass without the invert flag, so it can be compared directly with bands.
struct Tally {
    int bands = 0, lz_stored = 0, runs_given_up = 0;
    size_t raw = 0, lz = 0, rle = 0;
};

// Codes one band with every encoder and decodes each result.
void check_band(const Bytes& band, Tally& tally, const std::string& where)
{
    SCOPED_TRACE(where);
    const size_t size = band.size();
    Bytes work(size), out;
    tally.bands++;
    tally.raw += size;

    // Sized for the worst case, since noise bands do not shrink and must still fit.
    Bytes lz(LZ_MaxSize(BAND_BYTES, BAND_ROWS));
    int n = LZ_CompressBand(lz.data(), lz.size(), band.data(), BAND_BYTES, BAND_ROWS, work.data(), 50);
    ASSERT_GT(n, 0);
    tally.lz += size_t(n);
    // A fifth byte of 0xFF marks a band that was stored instead of compressed.
    tally.lz_stored += lz[4] == 0xFF;
    ASSERT_EQ(ovk_test::decode_band(BAND_MODE_LZ, lz.data(), size_t(n), BAND_ROWS, BAND_BYTES, out), "");
    ASSERT_TRUE(out == band);

    Bytes rle(RLE_MaxSize(BAND_ROWS, BAND_BYTES));
    n = RLE_CompressBand(rle.data(), rle.size(), band.data(), BAND_ROWS, BAND_BYTES, 0);
    ASSERT_GT(n, 0);
    // Measuring takes no buffer and must predict exactly the length that the real run wrote.
    EXPECT_EQ(n, RLE_CompressBand(nullptr, 0, band.data(), BAND_ROWS, BAND_BYTES, BAND_FLAG_MEASURE));
    tally.rle += size_t(n);
    ASSERT_EQ(ovk_test::decode_band(BAND_MODE_RLE, rle.data(), size_t(n), BAND_ROWS, BAND_BYTES, out), "");
    ASSERT_TRUE(out == band);

    // Run vectors code the 1 bits; with the invert flag the 0 bits.
    for (int flags : {0, int(BAND_FLAG_INVERT)}) {
        // This buffer is only as large as the raw band. A negative result means the encoder gave
        // up, which is an accepted outcome and not a failure.
        Bytes runs(size);
        n = Runs_CompressBand(runs.data(), runs.size(), band.data(), BAND_ROWS, BAND_BYTES, flags);
        // Measuring has to agree on giving up too, so this comes before the test for a negative
        // result.
        EXPECT_EQ(n, Runs_CompressBand(nullptr, 0, band.data(), BAND_ROWS, BAND_BYTES, flags | BAND_FLAG_MEASURE));
        if (n < 0) {
            tally.runs_given_up += flags == 0;
            continue;
        }
        ASSERT_LT(size_t(n), size);
        ASSERT_EQ(ovk_test::decode_band(BAND_MODE_RUNS, runs.data(), size_t(n), BAND_ROWS, BAND_BYTES, out), "");
        // Coding the 0 bits makes the decoder return the complement: a byte 0xF0 comes back as
        // 0x0F and is flipped again before the comparison.
        if (flags)
            for (auto& b : out)
                b = static_cast<unsigned char>(~b);
        ASSERT_TRUE(out == band);
    }
}

}  // namespace

// Besides the round trip, the tallies check that compression pays on ordinary pages and that noise
// takes the fallback paths.
TEST(GhostscriptBands, MonochromePagesRoundTripThroughEveryEncoder)
{
    OVK_REQUIRE_GHOSTSCRIPT();
    ovk_test::TempDir dir;
    for (const char* name : {"text", "halftone", "noise", "shapes"}) {
        std::string path = dir / (std::string(name) + ".pbm");
        auto result = ovk_test::render_pages({ovk_test::raster_fixture(std::string(name) + ".ps"), "pbmraw", 600, 612, 792, {}}, path);
        ASSERT_EQ(result.status, 0) << result.err;
        auto pages = ovk_test::read_bitmap_pages(path);
        ASSERT_FALSE(pages.empty()) << name;
        // A fresh tally for each document, because the limits below differ between noise and the
        // others.
        Tally tally;
        for (size_t p = 0; p < pages.size(); p++) {
            // 792 points at 600 dpi are 6600 rows.
            ASSERT_EQ(pages[p].size(), 6600u);
            // QRL polarity: 0 = black, white below the page.
            auto bands = ovk_test::cut_bands(pages[p], BAND_BYTES, BAND_ROWS, 0xFF, true);
            for (size_t i = 0; i < bands.size(); i++)
                check_band(bands[i], tally, std::string(name) + " page " + std::to_string(p + 1) + " band " +
                                                std::to_string(i));
        }
        // 6600 rows need 52 bands of 128: 51 bands cover 6528 rows, and the last holds the other
        // 72 plus 56 rows of white.
        EXPECT_EQ(tally.bands, int(pages.size()) * 52) << name;
        if (std::string(name) == "noise") {
            // Noise never shrinks: every band is stored but the last, whose
            // rows below the page are white; no run code pays.
            EXPECT_EQ(tally.lz_stored, tally.bands - 1);
            EXPECT_EQ(tally.runs_given_up, tally.bands);
        } else {
            EXPECT_EQ(tally.lz_stored, 0) << name;
            // LZ must stay below a quarter of the raw size over the whole document, which is on
            // average less than 19712 of a band's 78848 bytes; a single band may exceed that.
            EXPECT_LT(tally.lz * 4, tally.raw) << name;
            EXPECT_LT(tally.rle, tally.raw) << name;
        }
    }
}

// Each ink plane is cut and coded like a monochrome page of its own, so the same check_band()
// serves both tests.
TEST(GhostscriptBands, CMYKPlanesRoundTripThroughEveryEncoder)
{
    OVK_REQUIRE_GHOSTSCRIPT();
    ovk_test::TempDir dir;
    // The reader needs these pixel sizes because bitcmyk output carries none. The height is also
    // the row count expected of each plane.
    const int dpi = 600, width = CMYKImage_PagePixels(595, dpi), height = CMYKImage_PagePixels(842, dpi);
    std::string path = dir / "colour.cmyk";
    auto result =
        ovk_test::render_pages({ovk_test::raster_fixture("colour.ps"), "bitcmyk", dpi, 595, 842, {}}, path);
    ASSERT_EQ(result.status, 0) << result.err;
    auto pages = ovk_test::read_cmyk_pages(path, dpi, width, height);
    ASSERT_EQ(pages.size(), 2u);
    // One tally spans both pages and all four planes, so a dense plane can be balanced by nearly
    // empty ones.
    Tally tally;
    const char* names = "CMYK";
    for (size_t p = 0; p < pages.size(); p++)
        for (int plane = 0; plane < 4; plane++) {
            ASSERT_EQ(pages[p][size_t(plane)].size(), size_t(height));
            auto bands = ovk_test::cut_bands(pages[p][size_t(plane)], BAND_BYTES, BAND_ROWS, 0xFF, false);
            for (size_t i = 0; i < bands.size(); i++)
                check_band(bands[i], tally, "page " + std::to_string(p + 1) + " plane " + names[plane] +
                                                " band " + std::to_string(i));
        }
    EXPECT_EQ(tally.lz_stored, 0);
    // Stricter than for the monochrome pages: all planes together must shrink below a twentieth of
    // their raw size.
    EXPECT_LT(tally.lz * 20, tally.raw);
}
