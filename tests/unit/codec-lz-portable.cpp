// The LZ codec as hosts without SSE2 build it (64-bit word comparisons and
// transposition, as on PowerPC) gives the same bytes as the codec under
// test, and each decodes what the other wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <random>
#include <vector>

#include "raster.h"

// A second copy of the codec, compiled here with the portable code paths,
// in a namespace of its own so that both can be called side by side.
#define OVK_PORTABLE_VECTORS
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

TEST(LZPortable, SameBytesAsTheVectorCode)
{
    std::mt19937 rng(41);
    struct Shape {
        int width, height;
    } shapes[] = {{616, 128}, {1232, 128}, {616, 64}, {77, 53}, {1025, 2}, {3000, 1}, {9, 9}};
    for (const auto& s : shapes) {
        const size_t size = size_t(s.width) * size_t(s.height);
        for (int kind = 0; kind < 4; kind++) {
            Bytes band(size, 0xFF);
            for (auto& b : band) {
                unsigned r = rng();
                if (kind == 1 && r % 23 == 0)
                    b = static_cast<unsigned char>(r >> 8 & 0xC3);
                if (kind == 2)
                    b = static_cast<unsigned char>(r % 5 ? 0xAA : r >> 8);
                if (kind == 3)
                    b = static_cast<unsigned char>(r >> 8);
            }
            for (int quality : {50, 1}) {
                Bytes vector = encode(ovk::LZ_CompressBand, band, s.width, s.height, quality);
                Bytes words = encode(portable::ovk::LZ_CompressBand, band, s.width, s.height, quality);
                ASSERT_TRUE(vector == words) << s.width << "x" << s.height << " kind " << kind;
                Bytes a(size), b(size), work(size);
                EXPECT_EQ(portable::ovk::LZ_DecompressBand(vector.data(), vector.size(), a.data(), s.width,
                                                           s.height, work.data()),
                          int(vector.size()));
                EXPECT_EQ(ovk::LZ_DecompressBand(words.data(), words.size(), b.data(), s.width, s.height,
                                                 work.data()),
                          int(words.size()));
                EXPECT_TRUE(a == band && b == band) << s.width << "x" << s.height << " kind " << kind;
            }
        }
    }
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
