// libFuzzer target for the LZ band codec: the first bytes of an input give
// the band's size, whether a work buffer is used and whether the rest is an
// encoded band or a band to code. An encoded band is decoded, which must
// never read or write outside its buffers; a band that decodes, or a band
// given as such, is then coded and must decode to itself.
#include <cstdint>
#include <cstring>
#include <vector>

#include "raster.h"

using namespace ovk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const int width = 1 + ((data[0] | (data[1] & 0x03) << 8) % 1232);
    const int height = 1 + (data[1] >> 2) % 128;
    const bool use_work = data[2] & 1, plain = data[2] & 2;
    data += 3;
    size -= 3;
    const size_t band = size_t(width) * size_t(height);
    std::vector<unsigned char> out(band), work(band);
    if (plain) {
        for (size_t i = 0; i < band; i++)
            out[i] = size ? data[i % size] : 0;
    } else {
        int used = LZ_DecompressBand(data, size, out.data(), width, height, use_work ? work.data() : nullptr);
        if (used < 0)
            return 0;
        if (size_t(used) > size)
            __builtin_trap();
    }

    std::vector<unsigned char> encoded(LZ_MaxSize(width, height)), again(band);
    int n = LZ_CompressBand(encoded.data(), encoded.size(), out.data(), width, height,
                            use_work ? work.data() : nullptr, 50);
    if (n <= 0 ||
        LZ_DecompressBand(encoded.data(), size_t(n), again.data(), width, height,
                          use_work ? work.data() : nullptr) != n ||
        again != out)
        __builtin_trap();
    return 0;
}
