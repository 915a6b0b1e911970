// Band checksum, line RLE and run-vector codes: the exact bytes of the worked
// examples, the record forms, giving up, destination capacity, and round trips
// through independent decoders.
#include <gtest/gtest.h>

#include <random>

#include "band-decoders.h"
#include "raster.h"

using namespace ovk;
using ovk_test::Bytes;

namespace {

// Checks the band codecs in two ways: against byte sequences worked out by hand, and by coding
// generated bands and decoding them with separate test decoders. Destinations come from a helper
// that puts a known pattern behind the usable capacity, so a write just past the end shows up as a
// changed byte. Measuring calls with a null destination are compared with real ones, since both
// must report the same size. The random generators have fixed seeds, so a failing iteration comes
// back on every run.
constexpr unsigned char GUARD = 0xA5;

// A destination of capacity bytes followed by guard bytes.
struct Dest {
    Bytes buf;
    size_t capacity;
    // The whole buffer starts as GUARD, of which the last 16 bytes lie beyond capacity. Only an
    // overrun that lands in those 16 bytes and changes their value is noticed.
    explicit Dest(size_t cap) : buf(cap + 16, GUARD), capacity(cap) {}
    unsigned char* data() { return buf.data(); }
    bool guard_intact() const
    {
        for (size_t i = capacity; i < buf.size(); i++)
            if (buf[i] != GUARD)
                return false;
        return true;
    }
    Bytes first(size_t n) const { return Bytes(buf.begin(), buf.begin() + long(n)); }
};

// Codes one line into a worst-case buffer and checks on the way that RLE_LineSize predicts the
// size really written. A failure comes back as an empty result, the same as for an empty line, but
// a size mismatch is still reported here.
Bytes rle_line(const Bytes& in)
{
    Dest d(RLE_MaxSize(1, int(in.size())));
    int n = RLE_CompressLine(in.data(), d.data(), d.capacity, int(in.size()));
    EXPECT_EQ(n, RLE_LineSize(in.data(), int(in.size())));
    return n < 0 ? Bytes{} : d.first(size_t(n));
}

Bytes repeat(size_t n, unsigned char v)
{
    return Bytes(n, v);
}

// Values wrap after 255, yet neighbours always differ, so the result holds no repeats at any
// length.
Bytes counting(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<unsigned char>(i);
    return b;
}

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

// The first sum, 0xFF + 0xFF + 0x01 = 0x1FF, does not fit in a byte, so it shows that carries are
// kept; length 0 must give 0.
TEST(BandChecksum, SumsBytesAndWraps)
{
    const unsigned char bytes[] = {0xFF, 0xFF, 0x01};
    EXPECT_EQ(Band_Checksum(bytes, 3), 0x1FFu);
    EXPECT_EQ(Band_Checksum(bytes, 0), 0u);
    // 2^24 + 1 bytes of 0xFF: the sum passes 2^32 and wraps.
    Bytes big((1u << 24) + 1, 0xFF);
    EXPECT_EQ(Band_Checksum(big.data(), big.size()), uint32_t(0xFFull * big.size()));
}

// The numbers are spelled out because they are part of the coded output; 5 stands for a mode
// without a wire value and must give -1.
TEST(BandModes, QRLCWireValues)
{
    EXPECT_EQ(Band_QRLCMode(BAND_MODE_RAW), 10);
    EXPECT_EQ(Band_QRLCMode(BAND_MODE_RUNS), 13);
    EXPECT_EQ(Band_QRLCMode(BAND_MODE_RLE), 14);
    EXPECT_EQ(Band_QRLCMode(BAND_MODE_LZ), 17);
    EXPECT_EQ(Band_QRLCMode(5), -1);
}

// The expected bytes show four headers. A literal of up to 64 bytes starts with count - 1, so 64
// gives 0x3F; a longer one with 0x8000 + count - 1 in two bytes, so 65 gives 0x80 0x40. A repeat
// of 2 to 65 is 0x81 - count, so 65 gives 0x40; a longer one is 0x10001 - count, so 66 gives 0xFF
// 0xBF. A pair interrupts a literal only in some positions, as the first two cases show.
TEST(LineRLE, WorkedExamples)
{
    struct Case {
        const char* what;
        Bytes in, out;
    } cases[] = {
        {"pair with one byte after it ends the literal", {0x11, 0x22, 0x22, 0x33},
         {0x00, 0x11, 0x7F, 0x22, 0x00, 0x33}},
        {"pair followed by a different byte stays inside", {0x11, 0x22, 0x22, 0x33, 0x44},
         {0x04, 0x11, 0x22, 0x22, 0x33, 0x44}},
        {"66 equal bytes", repeat(66, 0x5A), {0xFF, 0xBF, 0x5A}},
        {"65 equal bytes", repeat(65, 0x5A), {0x40, 0x5A}},
        {"2 equal bytes", repeat(2, 0x01), {0x7F, 0x01}},
        {"64 different bytes", counting(64), concat({0x3F}, counting(64))},
        {"65 different bytes", counting(65), concat({0x80, 0x40}, counting(65))},
        {"one byte", {0x42}, {0x00, 0x42}},
        {"empty line", {}, {}},
        {"literal ends before three equal bytes", {0x01, 0x02, 0x03, 0x03, 0x03},
         {0x01, 0x01, 0x02, 0x7E, 0x03}},
        {"largest repeat", repeat(16385, 0x00), {0xC0, 0x00, 0x00}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rle_line(c.in), c.out) << c.what;
}

// A repeat record ends at 16385 bytes, so 16390 leaves 5, coded as 0x81 - 5 = 0x7C. A literal
// record ends at 16384, whose header is 0xBF 0xFF, and the 20000-byte row goes on with a second
// record of 3616.
TEST(LineRLE, LongRowsSplitIntoRecords)
{
    // Rows longer than the 14-bit counts: records are split, never overflowed.
    EXPECT_EQ(rle_line(repeat(16390, 0x07)), (Bytes{0xC0, 0x00, 0x07, 0x7C, 0x07}));
    Bytes literal = counting(20000);
    Dest d(RLE_MaxSize(1, 20000));
    int n = RLE_CompressBand(d.data(), d.capacity, literal.data(), 1, 20000, 0);
    ASSERT_GT(n, 0);
    EXPECT_EQ(d.first(2), (Bytes{0xBF, 0xFF}));
    Bytes decoded;
    EXPECT_EQ(ovk_test::decode_rle_band(d.data(), size_t(n), 1, 20000, decoded), "");
    EXPECT_EQ(decoded, literal);
}

// Padding applies to the band as a whole, not to each line: three lines of 2 bytes make 6 and then
// 8, where padding every line would give 12.
TEST(BandRLE, PadsToFourAndMeasures)
{
    // Two rows of 3 bytes: 0x7E 0x00 and 0x7E 0x00 -> 4 bytes, no padding;
    // three rows give 6 bytes padded to 8.
    Bytes band(9, 0x00);
    Dest d(RLE_MaxSize(3, 3));
    EXPECT_EQ(RLE_CompressBand(d.data(), d.capacity, band.data(), 2, 3, 0), 4);
    EXPECT_EQ(RLE_CompressBand(d.data(), d.capacity, band.data(), 3, 3, 0), 8);
    EXPECT_EQ(d.first(8), (Bytes{0x7E, 0x00, 0x7E, 0x00, 0x7E, 0x00, 0x00, 0x00}));
    EXPECT_EQ(RLE_CompressBand(nullptr, 0, band.data(), 3, 3, BAND_FLAG_MEASURE), 8);
    EXPECT_TRUE(d.guard_intact());
}

TEST(BandRLE, NeverWritesPastItsCapacity)
{
    std::mt19937 rng(7);
    Bytes band(616 * 16);
    for (auto& b : band)
        b = static_cast<unsigned char>(rng());
    // Random bytes hardly repeat, so the record headers make the result larger than the input.
    // That makes band.size() one of the capacities that are too small in the loop below.
    int full = RLE_CompressBand(nullptr, 0, band.data(), 16, 616, BAND_FLAG_MEASURE);
    ASSERT_GT(full, int(band.size()));
    ASSERT_LE(size_t(full), RLE_MaxSize(16, 616));
    for (size_t cap : {size_t(full), size_t(full) - 1, size_t(full) - 3, band.size(), size_t(5)}) {
        Dest d(cap);
        int n = RLE_CompressBand(d.data(), d.capacity, band.data(), 16, 616, 0);
        // Being even one byte short must give -1, never a truncated band with a positive size.
        EXPECT_EQ(n, cap >= size_t(full) ? full : -1) << "capacity " << cap;
        EXPECT_TRUE(d.guard_intact()) << "capacity " << cap;
    }
    Dest d(3);
    // Three different bytes need a header and 3 literals, 4 bytes in all, one more than the
    // capacity.
    const unsigned char line[] = {1, 2, 3};
    EXPECT_EQ(RLE_CompressLine(line, d.data(), d.capacity, 3), -1);
    EXPECT_TRUE(d.guard_intact());
}

// Every fifth iteration uses a costly pattern of 65 literals and 3 equal bytes. The literal needs
// a two-byte header and the triple takes two bytes, so 68 bytes become 2 + 65 + 2 = 69, unless a
// literal next to the triple happens to be 0xEE. RLE_MaxSize has to leave room for that growth.
TEST(BandRLE, RoundTripsAndStaysWithinTheWorstCase)
{
    // Lines from small alphabets hit every record kind and their borders.
    std::mt19937 rng(11);
    for (int iter = 0; iter < 400; iter++) {
        int bpr = 1 + int(rng() % 300);
        int lines = 1 + int(rng() % 4);
        unsigned alphabet = 1 + rng() % 4;
        Bytes band(size_t(bpr) * size_t(lines));
        for (auto& b : band)
            b = static_cast<unsigned char>(rng() % alphabet);
        // Adversarial: long literals separated by triples.
        if (iter % 5 == 0)
            for (size_t i = 0; i < band.size(); i++)
                band[i] = i % 68 < 65 ? static_cast<unsigned char>(i % 2 ? i : i + 100) : 0xEE;
        Dest d(RLE_MaxSize(lines, bpr));
        int n = RLE_CompressBand(d.data(), d.capacity, band.data(), lines, bpr, 0);
        // This has to stop the test, because a negative n cast to size_t below would send the
        // decoder far past the buffer.
        ASSERT_GT(n, 0);
        EXPECT_TRUE(d.guard_intact());
        Bytes decoded;
        EXPECT_EQ(ovk_test::decode_rle_band(d.data(), size_t(n), lines, bpr, decoded), "");
        EXPECT_EQ(decoded, band) << "iteration " << iter;
    }
}

// The byte 0x3C is 00111100, a run of 4 pixels starting at pixel 2, which gives the record 0x04
// 0x02. The zeros after it are the end marker and the padding to 4 bytes.
TEST(RunVectors, WorkedExamples)
{
    // One row of 64 bytes whose first byte is 0x3C: one short record, end marker.
    Bytes row(64, 0x00);
    row[0] = 0x3C;
    Dest d(64);
    ASSERT_EQ(Runs_CompressBand(d.data(), d.capacity, row.data(), 1, 64, 0), 4);
    EXPECT_EQ(d.first(4), (Bytes{0x04, 0x02, 0x00, 0x00}));
    // The same row of 1 byte does not pay.
    EXPECT_EQ(Runs_CompressBand(d.data(), d.capacity, row.data(), 1, 1, 0), -1);
    // All white: 4 bytes once the band has at least 5.
    Bytes white(5, 0x00);
    EXPECT_EQ(Runs_CompressBand(d.data(), d.capacity, white.data(), 1, 5, 0), 4);
    EXPECT_EQ(d.first(4), (Bytes{0x00, 0x00, 0x00, 0x00}));
    // The coded form must be strictly smaller than the raw band: 4 bytes against 4 do not pay,
    // whether the band is one row of 4 or two rows of 2.
    EXPECT_EQ(Runs_CompressBand(d.data(), d.capacity, white.data(), 1, 4, 0), -1);
    EXPECT_EQ(Runs_CompressBand(d.data(), d.capacity, white.data(), 2, 2, 0), -1);
    // Inverted input: 0xC3 holds the run 0x3C.
    row[0] = 0xC3;
    for (size_t i = 1; i < row.size(); i++)
        row[i] = 0xFF;
    EXPECT_EQ(Runs_CompressBand(d.data(), d.capacity, row.data(), 1, 64, BAND_FLAG_INVERT), 4);
    EXPECT_EQ(d.first(4), (Bytes{0x04, 0x02, 0x00, 0x00}));
    EXPECT_TRUE(d.guard_intact());
}

// A short record holds a length up to 63, with 0x40 added for the next row, and a signed byte for
// the shift of the start: 63 + 0x40 = 0x7F, and -100 = 0x9C. A medium one has a 14-bit signed
// shift, then rows on and a 12-bit length: 2 rows and length 10 give 0xA00A. A long one counts the
// distance in pixels across rows: 4 rows of 616 bytes less 5 is 4 * 4928 - 5 = 0x4CFB.
TEST(RunVectors, RecordForms)
{
    struct Case {
        const char* what;
        int length, rows, prev_start, start, bpr;
        Bytes bytes;
    } cases[] = {
        {"short, same row", 4, 0, 0, 2, 64, {0x04, 0x02}},
        {"short, next row, delta -100", 63, 1, 100, 0, 64, {0x7F, 0x9C}},
        {"short, delta 127", 1, 0, 0, 127, 64, {0x01, 0x7F}},
        {"medium: length 64", 64, 0, 0, 5, 64, {0x80, 0x05, 0x80, 0x40}},
        {"medium: delta 128", 1, 0, 0, 128, 64, {0x80, 0x80, 0x80, 0x01}},
        {"medium: two rows on, delta -3", 10, 2, 3, 0, 64, {0xBF, 0xFD, 0xA0, 0x0A}},
        {"medium: largest length", 4095, 3, 0, 0, 616, {0x80, 0x00, 0xBF, 0xFF}},
        {"long: four rows on", 100, 4, 5, 0, 616, {0xC0, 0x00, 0x4C, 0xFB, 0xC0, 0x64}},
        {"long: length 4096", 4096, 0, 0, 8, 616, {0xC0, 0x00, 0x00, 0x08, 0xD0, 0x00}},
        {"long: delta beyond the medium range", 5, 1, 0, 9000, 2048,
         {0xC0, 0x00, 0x63, 0x28, 0xC0, 0x05}},
    };
    for (const auto& c : cases) {
        unsigned char out[8] = {};
        int n = Runs_PutRecord(out, c.length, c.rows, c.prev_start, c.start, c.bpr);
        EXPECT_EQ(n, Runs_RecordSize(c.length, c.rows, c.prev_start, c.start, c.bpr)) << c.what;
        // Stops before out + n is used as the end of a range, which a negative or too large n
        // would put outside out.
        ASSERT_EQ(n, int(c.bytes.size())) << c.what;
        EXPECT_EQ(Bytes(out, out + n), c.bytes) << c.what;
    }
    // A run too long for any form cannot be coded.
    EXPECT_EQ(Runs_RecordSize(16384, 0, 0, 0, 4096), -1);
}

// The coder compares bytes written with bytes read at intervals, so the place of a noisy row
// decides the outcome. Early on it has little white before it to make up for its cost; later the
// same row passes.
TEST(RunVectors, GivesUpAtEveryFifthRow)
{
    // 0xAA rows hold 4 runs per byte: 512 bytes of records for a 64-byte row.
    const int bpr = 64, lines = 100;
    Bytes band(size_t(bpr) * lines, 0x00);
    std::fill(band.begin(), band.begin() + bpr, 0xAA);
    // Row 0 is noisy: after row 5, 512 bytes written for 320 read.
    EXPECT_EQ(Runs_CompressBand(nullptr, 0, band.data(), lines, bpr, BAND_FLAG_MEASURE), -1);
    // The same row as row 9: after row 10, 518 bytes for 640 read, and the
    // band pays in the end.
    std::fill(band.begin(), band.begin() + bpr, 0x00);
    std::fill(band.begin() + 9 * bpr, band.begin() + 10 * bpr, 0xAA);
    int measured = Runs_CompressBand(nullptr, 0, band.data(), lines, bpr, BAND_FLAG_MEASURE);
    // The noisy row has 256 runs. The first lies nine rows on, too far for a short or medium
    // record, and takes 6 bytes; the other 255 are short ones of 2 bytes. That makes 516, and the
    // end marker with its padding brings 520.
    EXPECT_EQ(measured, 6 + 255 * 2 + 2 + 2);
    Dest d(band.size());
    ASSERT_EQ(Runs_CompressBand(d.data(), d.capacity, band.data(), lines, bpr, 0), measured);
    Bytes decoded;
    EXPECT_EQ(ovk_test::decode_runs_band(d.data(), size_t(measured), lines, bpr, decoded), "");
    EXPECT_EQ(decoded, band);
    // A destination too small for the records gives -1 and stays within it.
    Dest small(100);
    // The same band paid off above, so this -1 comes from the capacity alone.
    EXPECT_EQ(Runs_CompressBand(small.data(), small.capacity, band.data(), lines, bpr, 0), -1);
    EXPECT_TRUE(small.guard_intact());
}

TEST(RunVectors, RoundTripsRandomShapes)
{
    std::mt19937 rng(3);
    for (int iter = 0; iter < 300; iter++) {
        // Rows of up to 700 bytes allow runs of 5600 pixels, beyond the 4095 of a medium record
        // but still within what a long one can hold.
        int bpr = 1 + int(rng() % 700);
        int lines = 1 + int(rng() % 40);
        Bytes band(size_t(bpr) * size_t(lines), 0x00);
        // Rectangles and a few stray pixels.
        int shapes = int(rng() % 6);
        for (int s = 0; s < shapes; s++) {
            // Width and height are limited by what is left after the corner, so a rectangle never
            // runs into the next row or past the band. Pixel 0 is the top bit of its byte.
            int x0 = int(rng() % (8 * bpr)), w = 1 + int(rng() % (8 * bpr - x0));
            int y0 = int(rng() % lines), h = 1 + int(rng() % (lines - y0));
            for (int y = y0; y < y0 + h; y++)
                for (int x = x0; x < x0 + w; x++)
                    band[size_t(y) * bpr + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
        }
        for (int s = int(rng() % 20); s > 0; s--)
            band[rng() % band.size()] ^= static_cast<unsigned char>(1u << (rng() % 8));
        bool invert = iter % 3 == 0;
        // The band keeps the pixels as drawn and only input is inverted, since the decoder is
        // expected to return the uninverted picture.
        Bytes input = band;
        if (invert)
            for (auto& b : input)
                b = static_cast<unsigned char>(~b);
        int flags = invert ? BAND_FLAG_INVERT : 0;
        Dest d(band.size());
        int n = Runs_CompressBand(d.data(), d.capacity, input.data(), lines, bpr, flags);
        // This comes before the early exit below, so both modes must also agree on giving up.
        EXPECT_EQ(n, Runs_CompressBand(nullptr, 0, input.data(), lines, bpr, flags | BAND_FLAG_MEASURE));
        EXPECT_TRUE(d.guard_intact());
        // Giving up is a valid result for a band that does not pay, so there is nothing to decode.
        if (n < 0)
            continue;
        EXPECT_LT(size_t(n), band.size());
        EXPECT_EQ(n % 4, 0);
        Bytes decoded;
        EXPECT_EQ(ovk_test::decode_runs_band(d.data(), size_t(n), lines, bpr, decoded), "");
        EXPECT_EQ(decoded, band) << "iteration " << iter << " bpr " << bpr << " lines " << lines;
    }
}
