// The four search paths of the LZ codec write the same bytes: the portable
// one (64-bit word comparisons and transposition, as hosts without SSE2
// build it), the SSE2, the AVX2 and the AVX-512 one, on text, halftone,
// colour and noise bands; each decodes what the others wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "raster.h"

// A second copy of the codec, compiled here with the portable code paths,
// in a namespace of its own so that both can be called side by side.
#define OVK_PORTABLE_VECTORS
namespace portable::ovk {
using ::ovk::LzSearch, ::ovk::LZ_SEARCH_BEST, ::ovk::LZ_SEARCH_PORTABLE, ::ovk::LZ_SEARCH_SSE2,
    ::ovk::LZ_SEARCH_AVX2, ::ovk::LZ_SEARCH_AVX512;
}
namespace portable {
#include "lz-codec.cpp"
}

namespace {

using Bytes = std::vector<unsigned char>;

Bytes encode(int (*compress)(unsigned char*, size_t, const unsigned char*, int, int, unsigned char*, int),
             const Bytes& band, int width, int height, int quality)
{
    Bytes out(ovk::LZ_MaxSize(width, height)), work(band.size());
    int n = compress(out.data(), out.size(), band.data(), width, height, work.data(), quality);
    EXPECT_GT(n, 0);
    out.resize(size_t(std::max(n, 0)));
    return out;
}

}  // namespace

// Bands of the kinds the drivers code: white, sparse marks as of text, a
// regular halftone with noise, a halftoned colour picture (a rotated screen
// over a smooth picture: many distances far apart), noise, and pieces
// repeated at many distances.
Bytes test_band(int kind, int width, int height, std::mt19937& rng)
{
    Bytes band(size_t(width) * size_t(height), 0xFF);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            unsigned char& b = band[size_t(y) * size_t(width) + size_t(x)];
            const unsigned r = rng();
            if (kind == 1 && r % 23 == 0)
                b = static_cast<unsigned char>(r >> 8 & 0xC3);
            if (kind == 2)
                b = static_cast<unsigned char>(r % 5 ? 0xAA : r >> 8);
            if (kind == 3) {
                unsigned char bits = 0;
                for (int i = 0; i < 8; i++) {
                    const double px = 8 * x + i, level = 0.5 + 0.4 * std::sin(px / 97) * std::cos(y / 41.0);
                    const double screen = 0.5 + 0.25 * (std::sin(px * 0.61 + y * 0.35) + std::sin(px * 0.35 - y * 0.61));
                    bits = static_cast<unsigned char>(bits << 1 | (level + (r >> i & 1) * 0.05 < screen));
                }
                b = bits;
            }
            if (kind == 4)
                b = static_cast<unsigned char>(r >> 8);
        }
    if (kind == 5) {
        // Pieces copied from a few distances back, of any length up to
        // beyond the longest match, between bytes of a small alphabet: many
        // slots match at once, over lengths of every size.
        const size_t reach[] = {1, 2, 8, 127, 128, 129, 616, 1000, 2047, 2048};
        for (size_t i = 0; i < band.size();) {
            const unsigned r = rng();
            const size_t d = reach[r % 10], n = 1 + (r >> 8) % 600;
            if (r >> 20 & 1 && d <= i) {
                for (size_t j = 0; j < n && i < band.size(); j++, i++)
                    band[i] = band[i - d];
            } else {
                band[i++] = static_cast<unsigned char>(0xF00FFF00u >> (8 * (r >> 24 & 3)));
            }
        }
    }
    return band;
}

TEST(LZPortable, EverySearchPathWritesTheSameBytes)
{
    std::vector<std::pair<ovk::LzSearch, const char*>> paths;
    for (auto [path, name] : {std::pair{ovk::LZ_SEARCH_SSE2, "SSE2"}, std::pair{ovk::LZ_SEARCH_AVX2, "AVX2"},
                              std::pair{ovk::LZ_SEARCH_AVX512, "AVX-512"}})
        if (ovk::LZ_SetSearch(path))
            paths.emplace_back(path, name);
        else
            printf("This host has no %s path; it is not compared.\n", name);
    ASSERT_FALSE(paths.empty());
    ASSERT_TRUE(portable::ovk::LZ_SetSearch(ovk::LZ_SEARCH_PORTABLE));
    EXPECT_FALSE(portable::ovk::LZ_SetSearch(ovk::LZ_SEARCH_SSE2));
    EXPECT_FALSE(ovk::LZ_SetSearch(ovk::LZ_SEARCH_PORTABLE));

    std::mt19937 rng(41);
    struct Shape {
        int width, height;
    } shapes[] = {{616, 128}, {1232, 128}, {616, 64}, {77, 53}, {1025, 2}, {3000, 1}, {9, 9}};
    for (const auto& s : shapes) {
        const size_t size = size_t(s.width) * size_t(s.height);
        for (int kind = 0; kind < 6; kind++) {
            const Bytes band = test_band(kind, s.width, s.height, rng);
            for (int quality : {50, 1}) {
                SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + " kind " +
                             std::to_string(kind) + " quality " + std::to_string(quality));
                const Bytes words = encode(portable::ovk::LZ_CompressBand, band, s.width, s.height, quality);
                Bytes a(size), work(size);
                for (auto [path, name] : paths) {
                    ovk::LZ_SetSearch(path);
                    const Bytes vector = encode(ovk::LZ_CompressBand, band, s.width, s.height, quality);
                    ASSERT_TRUE(vector == words) << name;
                    EXPECT_EQ(portable::ovk::LZ_DecompressBand(vector.data(), vector.size(), a.data(), s.width,
                                                               s.height, work.data()),
                              int(vector.size()));
                    EXPECT_TRUE(a == band) << name;
                }
                EXPECT_EQ(ovk::LZ_DecompressBand(words.data(), words.size(), a.data(), s.width, s.height,
                                                 work.data()),
                          int(words.size()));
                EXPECT_TRUE(a == band);
            }
        }
    }
    ovk::LZ_SetSearch(ovk::LZ_SEARCH_BEST);
}

TEST(LZPortable, TranspositionMatchesTheVectorCode)
{
    std::mt19937 rng(43);
    for (auto [row_length, rows] : std::vector<std::pair<int, int>>{{616, 128}, {13, 7}, {8, 8}, {33, 17}}) {
        Bytes src(size_t(row_length) * size_t(rows));
        for (auto& b : src)
            b = static_cast<unsigned char>(rng());
        Bytes a(src.size()), b(src.size());
        ovk::LZ_Transpose(src.data(), row_length, rows, a.data());
        portable::ovk::LZ_Transpose(src.data(), row_length, rows, b.data());
        EXPECT_TRUE(a == b) << row_length << "x" << rows;
    }
}
