// LZ band codec: the exact bytes of the worked examples, the stored form,
// literal runs, the kept distance table, destination capacity, round trips,
// damaged input, and the transposition.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <tuple>

#include "band-decoders.h"
#include "raster.h"

using namespace ovk;
using ovk_test::Bytes;

namespace {

// One decoded token. A literal run has slot -1, as it copies from no earlier position. For a
// match, header holds just the first of its two bytes, so the upper length bits can't be read from
// it alone.
struct Token {
    bool literal;
    int length;    // bytes produced
    int slot;      // match slot
    int header;    // first byte of the token
};

// The tokens of a compressed band (behind header, table and lead bytes).
std::vector<Token> tokens(const Bytes& enc, size_t decoded_size)
{
    // Walks the token stream without rebuilding the data: just the number of bytes each token
    // stands for is added up, to know when the band is complete. It suits coded bands only. In the
    // stored form the lead field is all ones and no tokens follow.
    std::vector<Token> out;
    size_t lead = enc[4] | enc[5] << 8;
    // Tokens start behind 8 header bytes, 128 table bytes and the lead bytes. The lead bytes
    // already count as produced, since they are the plain start of the data.
    size_t ip = 136 + lead, produced = lead;
    while (produced < decoded_size && ip < enc.size()) {
        int t = enc[ip++];
        // A first byte below 0x80 opens a literal run of t + 1 bytes, 1 to 128, whose data follows
        // and has to be skipped to reach the next token.
        if (t < 0x80) {
            out.push_back({true, t + 1, -1, t});
            ip += size_t(t + 1);
            produced += size_t(t + 1);
        } else {
            int t2 = enc[ip++];
            // Nine bits of length less 3: the low seven come from the first byte, the high two
            // from the top of the second. FF C0 gives 3 + (3 << 7) + 127 = 514, the longest match,
            // in slot 0; 8B 40 gives 3 + 128 + 11 = 142.
            int len = 3 + (((t2 >> 6) << 7) | (t & 0x7F));
            out.push_back({false, len, t2 & 0x3F, t});
            produced += size_t(len);
        }
    }
    return out;
}

int distance_of(const Bytes& enc, int slot)
{
    // The table starts at byte 8 with two bytes per slot, low byte first, so slot 63 lies in bytes
    // 134 and 135, just before the lead bytes.
    return enc[size_t(8 + 2 * slot)] | enc[size_t(9 + 2 * slot)] << 8;
}

// Passing no work buffer is how a test asks for coding without transposition, so use_work selects
// the byte order of the coded data.
Bytes compress(const Bytes& band, int width, int height, bool use_work, int quality = 50)
{
    Bytes out(LZ_MaxSize(width, height));
    Bytes work(band.size());
    int n = LZ_CompressBand(out.data(), out.size(), band.data(), width, height,
                            use_work ? work.data() : nullptr, quality);
    // EXPECT_GT lets the function go on after a failure, so a result of -1 is raised to 0 before
    // the resize; as a size_t it would be a huge length.
    EXPECT_GT(n, 0);
    out.resize(size_t(std::max(n, 0)));
    return out;
}

// The output is filled with 0xEE first, so that bytes the decoder leaves out show up in a
// comparison. The decoder must also report having consumed the input to its last byte.
Bytes decompress(const Bytes& enc, int width, int height, bool use_work)
{
    Bytes out(size_t(width) * size_t(height), 0xEE);
    Bytes work(out.size());
    int used = LZ_DecompressBand(enc.data(), enc.size(), out.data(), width, height,
                                 use_work ? work.data() : nullptr);
    EXPECT_EQ(used, int(enc.size()));
    return out;
}

// The fixed seed makes the bytes the same on every run, so a failure can be repeated.
Bytes noise(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<unsigned char>(rng());
    return b;
}

// The encoder written plainly, step by step from the format's description,
// without any of the shortcuts of the codec: the two must give the same bytes.
Bytes plain_lz(const Bytes& band, int width, int height, bool use_work, int quality)
{
    Bytes data = band;
    int row_length = width, rows = height;
    // Columns become rows here, which puts vertically neighbouring pixels side by side. A band one
    // byte wide or one row high would come out unchanged, so it is left as it is.
    if (use_work && width != 1 && height != 1) {
        for (int j = 0; j < height; j++)
            for (int i = 0; i < width; i++)
                data[size_t(i) * height + j] = band[size_t(j) * width + i];
        row_length = height;
        rows = width;
    }
    const size_t size = data.size();
    std::vector<int> counts(2049, 0);
    // The number of samples follows the row count after transposition and falls back to 1024
    // outside 1 to 1024; a single row gives 0, which would otherwise divide by zero below.
    int n = rows - 1;
    if (n > 1024 || n < 1)
        n = 1024;
    // Samples begin at 2048 so that even the longest distance stays inside the data. A 616 x 128
    // band, transposed, has 616 rows, hence n = 615 and a step of 76800 / 615 = 124. Bands of up
    // to 2048 bytes take no samples: all counts stay zero and the table becomes 1 to 64.
    if (size > 2048) {
        size_t step = std::max<size_t>((size - 2048) / size_t(n), 1);
        for (size_t p = 2048; p < size; p += step)
            for (int d = 1; d <= 2048; d++)
                counts[size_t(d)] += data[p] == data[p - size_t(d)];
    }
    std::vector<std::pair<int, int>> pairs;  // (count, distance)
    for (int d = 1; d <= 2048; d++)
        pairs.push_back({counts[size_t(d)], d});
    int dist[64], limit[64];
    // A partial selection sort whose order among equal counts matters to the output bytes. Each
    // larger entry trades places with the best so far, which moves the loser further back. Counts
    // 1, 1, 2 for distances 1, 2, 3 give the order 3, 2, 1, where a stable sort would give 3, 1,
    // 2.
    for (int k = 0; k < 64; k++) {
        auto best = pairs[size_t(k)];
        for (size_t i = size_t(k) + 1; i < 2048; i++)
            if (pairs[i].first > best.first)
                std::swap(pairs[i], best);
        pairs[size_t(k)] = best;
        dist[k] = best.second;
    }
    // How fast the search gets content with a shorter match as it goes down the slots. Quality 50
    // gives s = 8, so the limits fall from 514 to 10 at slot 63. Quality 1 gives 401 % 256 = 145:
    // 514, 369, 224, 79, then 3. Quality 100 gives 0, so only a match of 514 ends the search
    // early.
    int s = quality >= 1 && quality <= 99 ? (25700 / (64 * quality)) % 256 : 0;
    for (int k = 0; k < 64; k++)
        limit[k] = std::max(514 - s * k, 3);
    (void)row_length;

    Bytes out = {0xEF, 0xCD, 0xAB, 0x09, 0, 0, 0, 0};
    for (int k = 0; k < 64; k++) {
        out.push_back(static_cast<unsigned char>(dist[k]));
        out.push_back(static_cast<unsigned char>(dist[k] >> 8));
    }
    // The first bytes go out uncoded, as many as the largest distance but at most 128. The value
    // therefore fits in out[4] and the other three length bytes stay zero. The band must hold at
    // least that many bytes.
    int lead = std::min(*std::max_element(dist, dist + 64), 128);
    out[4] = static_cast<unsigned char>(lead);
    out.insert(out.end(), data.begin(), data.begin() + lead);
    // Position in out of the open literal run's header, or -1 when no run is open. The header is
    // written as 0 and filled in once the run's length is known.
    long literal_head = -1;
    int literal_count = 0;
    bool gave_up = false;
    for (size_t p = size_t(lead); p < size && !gave_up;) {
        size_t r = size - p;
        int best = 0, slot = 0;
        // A match takes at least 3 bytes, so the last two positions can't start one and become
        // literals.
        if (r > 2) {
            size_t m = std::min<size_t>(r, 514);
            for (int k = 0; k < 64; k++) {
                // A distance can exceed p because the lead is capped at 128 while distances go up
                // to 2048; such a slot would point before the start of the data.
                if (size_t(dist[k]) > p || data[p - size_t(dist[k])] != data[p])
                    continue;
                size_t q = p - size_t(dist[k]), len = 0;
                // The source may run into the bytes being matched: with distance 1, a run of equal
                // bytes matches itself up to the full length.
                while (len < m && data[p + len] == data[q + len])
                    len++;
                // Strictly greater, so of equally long matches the lowest slot wins. The limit is
                // tested only when a slot improves the match, against that slot's own limit.
                if (int(len) > best) {
                    best = int(len);
                    slot = k;
                    if (best >= limit[k])
                        break;
                }
            }
        }
        if (best >= 3) {
            // A match ends the open literal run, so its header gets the final count less 1 before
            // the match's two bytes are appended.
            if (literal_head >= 0)
                out[size_t(literal_head)] = static_cast<unsigned char>(literal_count - 1);
            literal_head = -1;
            out.push_back(static_cast<unsigned char>(0x80 | ((best - 3) & 0x7F)));
            out.push_back(static_cast<unsigned char>((((best - 3) >> 7) << 6) | slot));
            p += size_t(best);
        } else {
            if (literal_head < 0) {
                literal_head = long(out.size());
                out.push_back(0);
                literal_count = 0;
            }
            out.push_back(data[p++]);
            // A full run is closed at once with header 127, and the next literal opens a new one.
            // 300 literals become runs of 128, 128 and 44.
            if (++literal_count == 128) {
                out[size_t(literal_head)] = 127;
                literal_head = -1;
            }
            // Coding is abandoned once table, lead and tokens exceed three quarters of the band,
            // 59136 bytes for 616 x 128. The test follows literals only, so a match never triggers
            // it, and it applies even if the last byte has just been coded.
            gave_up = out.size() - 8 > size * 3 / 4;
        }
    }
    if (literal_head >= 0)
        out[size_t(literal_head)] = static_cast<unsigned char>(literal_count - 1);
    if (gave_up) {
        // The stored form replaces everything written so far and takes band, not data: its bytes
        // are in the original order even when the coding was transposed.
        out = {0xEF, 0xCD, 0xAB, 0x09, 0xFF, 0xFF, 0xFF, 0xFF};
        out.insert(out.end(), band.begin(), band.end());
    }
    return out;
}

}  // namespace

TEST(LZCodec, AllZeroBandOfTheQRLRenderer)
{
    const int width = 616, height = 128;
    Bytes band(size_t(width) * height, 0);
    Bytes enc = compress(band, width, height, true);
    ASSERT_EQ(enc.size(), 508u);
    EXPECT_EQ(Bytes(enc.begin(), enc.begin() + 8), (Bytes{0xEF, 0xCD, 0xAB, 0x09, 64, 0, 0, 0}));
    // With all counts equal no entry displaces another, so the table is 1 to 64 in order and the
    // lead is 64.
    for (int k = 0; k < 64; k++)
        EXPECT_EQ(distance_of(enc, k), k + 1);
    for (size_t i = 136; i < 200; i++)
        EXPECT_EQ(enc[i], 0);
    auto t = tokens(enc, band.size());
    // Behind the lead, 78848 - 64 = 78784 bytes remain: 153 matches of 514 and one of 142. At two
    // bytes each they add 308 to the 200 in front, which makes 508.
    ASSERT_EQ(t.size(), 154u);
    for (size_t i = 0; i < 153; i++) {
        EXPECT_FALSE(t[i].literal);
        EXPECT_EQ(t[i].length, 514);
        EXPECT_EQ(t[i].slot, 0);
    }
    EXPECT_EQ(t[153].length, 142);
    EXPECT_EQ(Bytes(enc.end() - 4, enc.end()), (Bytes{0xFF, 0xC0, 0x8B, 0x40}));
    EXPECT_EQ(decompress(enc, width, height, true), band);
}

TEST(LZCodec, NoiseIsStoredUnchanged)
{
    const int width = 616, height = 128;
    Bytes band = noise(size_t(width) * height, 1);
    Bytes enc = compress(band, width, height, true);
    ASSERT_EQ(enc.size(), 8 + band.size());
    EXPECT_EQ(Bytes(enc.begin(), enc.begin() + 8), (Bytes{0xEF, 0xCD, 0xAB, 0x09, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_TRUE(std::equal(band.begin(), band.end(), enc.begin() + 8));  // untransposed
    EXPECT_EQ(decompress(enc, width, height, true), band);
    // Decoding without a work buffer gives the same band, since stored data is never transposed.
    EXPECT_EQ(decompress(enc, width, height, false), band);
}

TEST(LZCodec, LiteralRunsSplitAt128)
{
    // Zeros around 299 bytes whose 3-byte groups are all different and
    // nonzero: with the zero byte behind them, 300 literals in a row.
    const int size = 4096;
    Bytes band(size, 0);
    std::mt19937 rng(5);
    std::set<std::tuple<int, int, int>> groups;
    for (int i = 1000; i < 1299; i++)
        band[size_t(i)] = static_cast<unsigned char>(1 + rng() % 255);
    // A repeated group of three could be coded as a match and would split the run, so the seed's
    // bytes are checked before anything is concluded from them.
    for (int i = 1000; i + 2 < 1299; i++)
        ASSERT_TRUE(groups.insert({band[size_t(i)], band[size_t(i) + 1], band[size_t(i) + 2]}).second);
    // The samples from 2048 on see zeros at all short distances, so the table is 1 to 64. The zero
    // at 1299 has only nonzero bytes within those distances and stays a literal; the next zero
    // matches at distance 1.
    Bytes enc = compress(band, size, 1, false);
    std::vector<int> runs, heads;
    for (const auto& t : tokens(enc, band.size()))
        if (t.literal) {
            runs.push_back(t.length);
            heads.push_back(t.header);
        }
    EXPECT_EQ(runs, (std::vector<int>{128, 128, 44}));
    EXPECT_EQ(heads, (std::vector<int>{0x7F, 0x7F, 0x2B}));
    EXPECT_EQ(decompress(enc, size, 1, false), band);
}

TEST(LZCodec, SameBytesAsThePlainEncoder)
{
    const int width = 616, height = 128;
    const size_t size = size_t(width) * height;
    std::mt19937 rng(29);
    std::vector<std::pair<const char*, Bytes>> bands;
    Bytes text(size, 0xFF);  // short dark marks repeated across the band
    for (int mark = 0; mark < 300; mark++) {
        // Leaves 8 bytes before the end of the band; marks are at most 7 long, so they never run
        // past it.
        size_t at = rng() % (size - 8);
        for (int j = 0; j < 1 + int(rng() % 7); j++)
            text[at + size_t(j)] = static_cast<unsigned char>(rng() % 3 ? 0x00 : 0x81);
    }
    bands.push_back({"text", text});
    Bytes halftone(size);
    for (size_t i = 0; i < size; i++)
        halftone[i] = static_cast<unsigned char>(((i / width) % 4 < 2 ? 0xAA : 0x55) ^ (i % 97 == 0));
    bands.push_back({"halftone", halftone});
    Bytes sparse_noise(size, 0);
    for (auto& b : sparse_noise)
        b = rng() % 8 ? 0 : static_cast<unsigned char>(rng());
    bands.push_back({"sparse noise", sparse_noise});
    bands.push_back({"noise", noise(size, 31)});
    // Quality 50 and 1 exercise falling limits, 100 the search without an early stop; each is run
    // with and without transposition.
    for (const auto& [name, band] : bands)
        for (int quality : {50, 1, 100})
            for (bool use_work : {true, false}) {
                Bytes fast = compress(band, width, height, use_work, quality);
                EXPECT_EQ(fast, plain_lz(band, width, height, use_work, quality))
                    << name << ", quality " << quality << (use_work ? ", transposed" : "");
            }
    // A band with fewer samples than the step would allow (1025 x 2 transposed).
    Bytes narrow(1025 * 2);
    for (size_t i = 0; i < narrow.size(); i++)
        narrow[i] = static_cast<unsigned char>(i % 7 ? 0 : i);
    // Transposed, this has 1025 rows, so n = 1024 with just 2 bytes behind the first 2048. The
    // quotient is 0 and the step is raised to 1, which leaves two samples.
    EXPECT_EQ(compress(narrow, 1025, 2, true), plain_lz(narrow, 1025, 2, true, 50));
}

TEST(LZCodec, QualityZeroKeepsTheDistanceTable)
{
    const int width = 616, height = 128;
    // Two bands whose tables differ: vertical stripes 3 and 5 columns apart.
    Bytes a(size_t(width) * height), b(a.size());
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            a[size_t(y) * width + x] = static_cast<unsigned char>(x % 3 ? 0 : y * 7);
            b[size_t(y) * width + x] = static_cast<unsigned char>(x % 5 ? 0 : y * 11 + x);
        }
    Bytes ea = compress(a, width, height, true, 50);
    Bytes eb = compress(b, width, height, true, 50);
    Bytes table_a(ea.begin() + 8, ea.begin() + 136), table_b(eb.begin() + 8, eb.begin() + 136);
    ASSERT_NE(table_a, table_b);
    // Coding b has replaced the kept table, so a is coded once more to make its table the current
    // one before b is coded with quality 0.
    compress(a, width, height, true, 50);
    Bytes kept = compress(b, width, height, true, 0);
    EXPECT_EQ(Bytes(kept.begin() + 8, kept.begin() + 136), table_a);
    // Decoding needs no kept state: the table travels inside the band, so b comes back even with
    // distances chosen for a.
    EXPECT_EQ(decompress(kept, width, height, true), b);

}

// Codes a band with quality 0 as the first band of the process: the table
// is built from it, as quality 50 builds it. Exit status 0 when so.
[[noreturn]] void code_first_band_with_quality_zero()
{
    const int width = 616, height = 128;
    Bytes band(size_t(width) * height, 0);
    for (size_t i = 0; i < band.size(); i += 3)
        band[i] = static_cast<unsigned char>(i);
    // This has to be the first compression in the process; with quality 50 ahead of it, the table
    // would merely be kept and the comparison would prove nothing.
    Bytes first = compress(band, width, height, true, 0);
    Bytes again = compress(band, width, height, true, 50);
    bool same = std::equal(first.begin() + 8, first.begin() + 136, again.begin() + 8);
    bool decodes = decompress(first, width, height, true) == band;
    exit(same && decodes ? 0 : 1);
}

TEST(LZCodec, QualityZeroBuildsTheTableOnTheFirstBand)
{
    // The threadsafe style runs the statement in a new process of this
    // program, where no band has been coded yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(code_first_band_with_quality_zero(), testing::ExitedWithCode(0), "");
}

TEST(LZCodec, NeverWritesPastItsCapacity)
{
    const int width = 616, height = 128;
    Bytes text(size_t(width) * height, 0);
    for (size_t i = 0; i < text.size(); i += 37)
        text[i] = static_cast<unsigned char>(i);
    Bytes random = noise(text.size(), 9);
    for (const Bytes* band : {&text, &random}) {
        Bytes work(band->size());
        Bytes full(LZ_MaxSize(width, height));
        int n = LZ_CompressBand(full.data(), full.size(), band->data(), width, height, work.data(), 50);
        ASSERT_GT(n, 0);
        // The exact size must succeed, and one byte less must fail. 7 and 0 can't even hold the
        // 8-byte header.
        for (size_t cap : {size_t(n), size_t(n) - 1, size_t(7), size_t(0)}) {
            Bytes out(cap + 32, 0xA5);
            int m = LZ_CompressBand(out.data(), cap, band->data(), width, height, work.data(), 50);
            EXPECT_EQ(m, cap >= size_t(n) ? n : -1) << "capacity " << cap;
            // The 32 marker bytes behind the capacity must survive failed calls too; what lies
            // below the capacity after a failure is not checked.
            EXPECT_TRUE(std::all_of(out.begin() + long(cap), out.end(), [](unsigned char c) { return c == 0xA5; }))
                << "capacity " << cap;
            if (m > 0) {
                EXPECT_TRUE(std::equal(out.begin(), out.begin() + m, full.begin()));
            }
        }
    }
}

TEST(LZCodec, RoundTripsEveryShape)
{
    struct Case {
        int width, height;
        bool work;
    } cases[] = {
        {616, 128, true}, {616, 128, false}, {1232, 128, true}, {616, 64, true}, {4096, 1, true},
        {1, 4096, true},  {77, 53, true},    {2, 2, true},      {1, 1, false}, {40, 60, true},
        {1025, 2, true},  // fewer bytes behind the first 2048 than samples
    };
    std::mt19937 rng(17);
    for (const auto& c : cases) {
        size_t size = size_t(c.width) * size_t(c.height);
        // Text-like content: white with short marks, some repeated.
        Bytes band(size, 0xFF);
        for (size_t i = 0; i < size / 40; i++) {
            size_t at = rng() % size;
            // The length is drawn anew at each step of the loop, and the second condition cuts off
            // marks that begin near the end of the band.
            for (size_t j = 0; j < 1 + rng() % 6 && at + j < size; j++)
                band[at + j] = static_cast<unsigned char>(rng() % 4 ? 0x00 : rng());
        }
        Bytes enc = compress(band, c.width, c.height, c.work);
        EXPECT_LE(enc.size(), LZ_MaxSize(c.width, c.height)) << c.width << "x" << c.height;
        EXPECT_EQ(decompress(enc, c.width, c.height, c.work), band) << c.width << "x" << c.height;
        // The other way of decoding gives the transposed band, or the same
        // one where no transposition happens.
        Bytes other = decompress(enc, c.width, c.height, !c.work);
        // The lead is at most 128, so 0xFF in its low byte can only mean the stored form.
        bool transposes = c.width != 1 && c.height != 1 && enc[4] != 0xFF;
        if (!transposes) {
            EXPECT_EQ(other, band) << c.width << "x" << c.height;
        }
    }
}

TEST(LZCodec, DamagedBandsAreRefused)
{
    const int width = 616, height = 128;
    Bytes band(size_t(width) * height, 0);
    for (size_t i = 0; i < band.size(); i += 101)
        band[i] = static_cast<unsigned char>(i >> 3);
    Bytes enc = compress(band, width, height, true);
    Bytes out(band.size(), 0xEE), work(band.size());
    auto decode = [&](const Bytes& e) {
        return LZ_DecompressBand(e.data(), e.size(), out.data(), width, height, work.data());
    };

    Bytes bad_magic = enc;
    bad_magic[0] = 0xEE;
    // This case comes first because the next line expects out to be still untouched, and all cases
    // share that buffer.
    EXPECT_EQ(decode(bad_magic), -1);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](unsigned char c) { return c == 0xEE; }));

    EXPECT_EQ(decode(Bytes(enc.begin(), enc.end() - 1)), -1);
    // 100 bytes end in the middle of the distance table, which reaches to byte 136.
    EXPECT_EQ(decode(Bytes(enc.begin(), enc.begin() + 100)), -1);

    Bytes zero_distance = enc;
    for (int k = 0; k < 64; k++)
        zero_distance[size_t(8 + 2 * k)] = zero_distance[size_t(9 + 2 * k)] = 0;
    EXPECT_EQ(decode(zero_distance), -1);

    Bytes long_lead = enc;
    // The third byte of the lead counts in units of 65536, so 0x10 adds 1048576 to it, far more
    // than the band's 78848 bytes.
    long_lead[6] = 0x10;  // a lead longer than the band
    EXPECT_EQ(decode(long_lead), -1);

    Bytes short_stored = {0xEF, 0xCD, 0xAB, 0x09, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3};
    EXPECT_EQ(decode(short_stored), -1);

    // A match reaching behind the start of the data.
    Bytes early(136 + 2, 0);
    std::copy_n(enc.begin(), 4, early.begin());
    early[8] = 100;  // slot 0: distance 100, nothing decoded yet
    // With a lead of 0 this match of 3 bytes from slot 0 is the first token, at position 0.
    early[136] = 0x80;
    early[137] = 0x00;
    EXPECT_EQ(decode(early), -1);

    // The intact band still decodes into the same buffers after all the refusals.
    EXPECT_EQ(decode(enc), int(enc.size()));
    EXPECT_EQ(out, band);
}

TEST(LZTranspose, MatchesTheByteDefinition)
{
    std::mt19937 rng(23);
    // The shapes mix multiples of 8 and 16 with sides that leave a remainder or are shorter than
    // 8, so both whole blocks and edges are covered.
    for (auto [row_length, rows] : std::vector<std::pair<int, int>>{
             {1, 1}, {8, 8}, {16, 8}, {616, 128}, {13, 7}, {9, 17}, {3, 40}, {64, 1}, {1, 64}, {20, 20}}) {
        Bytes src = noise(size_t(row_length) * size_t(rows), rng());
        Bytes dst(src.size(), 0), back(src.size(), 0);
        LZ_Transpose(src.data(), row_length, rows, dst.data());
        for (int j = 0; j < rows; j++)
            for (int i = 0; i < row_length; i++)
                ASSERT_EQ(dst[size_t(i) * rows + j], src[size_t(j) * row_length + i])
                    << row_length << "x" << rows << " at " << i << "," << j;
        // Transposing again with the two sides exchanged must restore the source.
        LZ_Transpose(dst.data(), rows, row_length, back.data());
        EXPECT_EQ(back, src);
    }
}

TEST(LZHelpers, XorPreviousRowAndProduct)
{
    Bytes data = {1, 2, 3, 1, 2, 4, 0xFF, 0, 4};
    LZ_XorPreviousRow(data.data(), 3, 3);
    // Each row is combined with the original row above it, not the altered one: 0xFF ^ 1 = 0xFE,
    // whereas the altered 0 would leave 0xFF. The first row stays as it is.
    EXPECT_EQ(data, (Bytes{1, 2, 3, 0, 0, 7, 0xFE, 2, 0}));
    EXPECT_EQ(LZ_Product(6, 7), 42);
    // A factor of 1 gives 0 rather than the other factor, on either side.
    EXPECT_EQ(LZ_Product(1, 7), 0);
    EXPECT_EQ(LZ_Product(7, 1), 0);
    EXPECT_EQ(LZ_Product(0, 7), 0);
}
