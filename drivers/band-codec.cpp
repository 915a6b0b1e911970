// Band codecs: the band checksum, the line run-length code and the run-vector
// code of 1-bit bands. The encoders write into the caller's buffer, never past
// the capacity they are given, and do no input or output.
#include "raster.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__) && !defined(OVK_PORTABLE_VECTORS)
#include <emmintrin.h>
#endif

namespace ovk {
namespace {

// Longest literal and repeat records of the line code (14-bit counts).
constexpr int RLE_MAX_LITERAL = 16384;
constexpr int RLE_MAX_REPEAT = 16385;

// Length of the run of bytes equal to value from s[i] on, ending at most at max.
int repeat_end(const unsigned char* s, int i, int max, unsigned char value)
{
    const uint64_t pattern = 0x0101010101010101ull * value;
    while (i + 8 <= max) {
        uint64_t w;
        memcpy(&w, s + i, 8);
        uint64_t diff = w ^ pattern;
        if (diff) {
            int skip = std::endian::native == std::endian::little ? std::countr_zero(diff) / 8
                                                                   : std::countl_zero(diff) / 8;
            return i + skip;
        }
        i += 8;
    }
    while (i < max && s[i] == value)
        i++;
    return i;
}

// End of the literal record that starts at s[i] with two different bytes.
int literal_end(const unsigned char* s, int i, int n)
{
    int max = std::min(n, i + RLE_MAX_LITERAL);
    int j = i + 2;
    while (j < max) {
        if (s[j] != s[j - 1]) {
            j++;
            continue;
        }
        // A pair of equal bytes ends the literal when at most one byte
        // follows it or when the byte after it repeats them too.
        if (n - (j + 1) <= 1 || s[j + 1] == s[j])
            return j - 1;
        j += 2;
    }
    return max;
}

// Encodes one line; with dst null it only counts. -1 when capacity is short.
int rle_line(const unsigned char* s, int n, unsigned char* dst, size_t capacity)
{
    size_t out = 0;
    int i = 0;
    while (i < n) {
        unsigned char head[2];
        int head_len, data_len, next;
        if (n - i == 1) {
            head[0] = 0x00;
            head_len = 1;
            data_len = 1;
            next = n;
        } else if (s[i] == s[i + 1]) {
            next = repeat_end(s, i + 2, std::min(n, i + RLE_MAX_REPEAT), s[i]);
            int len = next - i;
            if (len <= 65) {
                head[0] = static_cast<unsigned char>(0x40 | (65 - len));
                head_len = 1;
            } else {
                unsigned v = 0xC000u | unsigned(16385 - len);
                head[0] = static_cast<unsigned char>(v >> 8);
                head[1] = static_cast<unsigned char>(v);
                head_len = 2;
            }
            data_len = 1;
        } else {
            next = literal_end(s, i, n);
            int len = next - i;
            if (len <= 64) {
                head[0] = static_cast<unsigned char>(len - 1);
                head_len = 1;
            } else {
                unsigned v = 0x8000u | unsigned(len - 1);
                head[0] = static_cast<unsigned char>(v >> 8);
                head[1] = static_cast<unsigned char>(v);
                head_len = 2;
            }
            data_len = len;
        }
        size_t record = size_t(head_len + data_len);
        if (dst) {
            if (capacity - out < record)
                return -1;
            memcpy(dst + out, head, size_t(head_len));
            memcpy(dst + out + size_t(head_len), s + i, size_t(data_len));
        }
        out += record;
        i = next;
    }
    return int(out);
}

// Run-vector encoder state for one band.
struct RunsEncoder {
    unsigned char* dst;      // null when measuring
    size_t capacity;
    size_t out;
    int bytes_per_row;
    int prev_row;
    int prev_start;
};

// Adds the record of a run; false when it cannot be coded or does not fit.
bool put_run(RunsEncoder& e, int row, int start, int length)
{
    int rows = row - e.prev_row;
    int size = Runs_RecordSize(length, rows, e.prev_start, start, e.bytes_per_row);
    if (size < 0)
        return false;
    if (e.dst) {
        if (e.capacity - e.out < size_t(size))
            return false;
        Runs_PutRecord(e.dst + e.out, length, rows, e.prev_start, start, e.bytes_per_row);
    }
    e.out += size_t(size);
    e.prev_row = row;
    e.prev_start = start;
    return true;
}

// Codes the runs of one row (bytes already in the band's polarity after
// XOR with invert); false when a record cannot be written.
bool encode_row(RunsEncoder& e, const unsigned char* s, int row, unsigned char invert)
{
    const int n = e.bytes_per_row;
    const uint64_t zero_word = invert ? ~0ull : 0ull;
    bool open = false;
    int start = 0;
    int x = 0;
    while (x < n) {
        // Whole words of white, or of black inside an open run, pass at once.
        if (x + 8 <= n) {
            uint64_t w;
            memcpy(&w, s + x, 8);
            if (w == (open ? ~zero_word : zero_word)) {
                x += 8;
                continue;
            }
        }
        unsigned b = unsigned(s[x] ^ invert);
        int base = 8 * x;
        if (b == 0x00) {
            if (open) {
                if (!put_run(e, row, start, base - start))
                    return false;
                open = false;
            }
        } else if (b == 0xFF) {
            if (!open) {
                open = true;
                start = base;
            }
        } else {
            int pos = 0;
            while (pos < 8) {
                unsigned rest = (b << pos) & 0xFF;  // bits from pos on, at the top
                if (rest & 0x80) {
                    if (!open) {
                        open = true;
                        start = base + pos;
                    }
                    pos += std::countl_one(static_cast<unsigned char>(rest));
                } else {
                    if (open) {
                        if (!put_run(e, row, start, base + pos - start))
                            return false;
                        open = false;
                    }
                    pos += rest ? std::countl_zero(static_cast<unsigned char>(rest)) : 8 - pos;
                }
            }
        }
        x++;
    }
    return !open || put_run(e, row, start, 8 * n - start);
}

// The run records of a band; -1 when the code does not pay or does not fit.
int runs_encode_band(const unsigned char* src, unsigned char* dst, size_t capacity,
                     int bytes_per_row, int lines, int flags)
{
    RunsEncoder e{(flags & BAND_FLAG_MEASURE) ? nullptr : dst, capacity, 0, bytes_per_row, 0, 0};
    const unsigned char invert = (flags & BAND_FLAG_INVERT) ? 0xFF : 0x00;
    for (int row = 0; row < lines; row++) {
        if (!encode_row(e, src + size_t(row) * size_t(bytes_per_row), row, invert))
            return -1;
        int done = row + 1;
        if (done % 5 == 0 && e.out >= size_t(bytes_per_row) * size_t(done))
            return -1;
    }
    if (e.out + 4 >= size_t(bytes_per_row) * size_t(lines))
        return -1;
    return int(e.out);
}

}  // namespace

int Band_QRLCMode(int mode)
{
    switch (mode) {
    case BAND_MODE_RAW: return 10;
    case BAND_MODE_RUNS: return 13;
    case BAND_MODE_RLE: return 14;
    case BAND_MODE_LZ: return 17;
    default: return -1;
    }
}

uint32_t Band_Checksum(const unsigned char* data, size_t length)
{
    uint32_t sum = 0;
    size_t i = 0;
#if defined(__SSE2__) && !defined(OVK_PORTABLE_VECTORS)
    // Sums of 8 bytes at a time in 64-bit lanes; the sum is kept modulo 2^32.
    const __m128i zero = _mm_setzero_si128();
    __m128i total = zero;
    for (; i + 16 <= length; i += 16)
        total = _mm_add_epi64(total, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)), zero));
    sum = static_cast<uint32_t>(_mm_cvtsi128_si32(total)) +
          static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(total, total)));
#endif
    for (; i < length; i++)
        sum += data[i];
    return sum;
}

int RLE_CompressLine(const unsigned char* src, unsigned char* dst, size_t capacity, int length)
{
    if (!src || !dst || length < 0)
        return -1;
    return rle_line(src, length, dst, capacity);
}

int RLE_LineSize(const unsigned char* src, int length)
{
    if (!src || length < 0)
        return -1;
    return rle_line(src, length, nullptr, 0);
}

int RLE_CompressBand(unsigned char* dst, size_t capacity, const unsigned char* src, int lines,
                     int bytes_per_row, int flags)
{
    if (!src || lines < 0 || bytes_per_row < 0 || (!dst && !(flags & BAND_FLAG_MEASURE)))
        return -1;
    bool measure = flags & BAND_FLAG_MEASURE;
    size_t out = 0;
    for (int row = 0; row < lines; row++) {
        const unsigned char* line = src + size_t(row) * size_t(bytes_per_row);
        int n = measure ? rle_line(line, bytes_per_row, nullptr, 0)
                        : rle_line(line, bytes_per_row, dst + out, capacity - out);
        if (n < 0)
            return -1;
        out += size_t(n);
    }
    size_t padded = (out + 3) & ~size_t(3);
    if (!measure) {
        if (padded > capacity)
            return -1;
        memset(dst + out, 0, padded - out);
    }
    return int(padded);
}

size_t RLE_MaxSize(int lines, int bytes_per_row)
{
    // A literal record costs at most 2 header bytes; each line can add a
    // short literal and a lone last byte besides.
    size_t row = size_t(bytes_per_row) + 2 * (size_t(bytes_per_row) / 64 + 1) + 2;
    return size_t(lines) * row + 3;
}

int Runs_RecordSize(int length, int rows, int prev_start, int start, int bytes_per_row)
{
    long long delta = (long long)start - prev_start;
    if (length < 1 || rows < 0)
        return -1;
    if (rows <= 1 && length <= 63 && delta >= -128 && delta <= 127)
        return 2;
    if (rows <= 3 && length <= 4095 && delta >= -8192 && delta <= 8191)
        return 4;
    long long distance = (long long)rows * 8 * bytes_per_row + delta;
    if (length > 0x3FFF || distance < -(1ll << 29) || distance >= (1ll << 29))
        return -1;
    return 6;
}

int Runs_PutRecord(unsigned char* dst, int length, int rows, int prev_start, int start,
                   int bytes_per_row)
{
    int size = Runs_RecordSize(length, rows, prev_start, start, bytes_per_row);
    int delta = start - prev_start;
    switch (size) {
    case 2:
        dst[0] = static_cast<unsigned char>((rows == 1 ? 0x40 : 0x00) | length);
        dst[1] = static_cast<unsigned char>(delta);
        break;
    case 4: {
        unsigned first = 0x8000u | (delta < 0 ? 0x2000u : 0u) | (unsigned(delta) & 0x1FFFu);
        unsigned second = 0x8000u | (unsigned(rows) << 12) | unsigned(length);
        dst[0] = static_cast<unsigned char>(first >> 8);
        dst[1] = static_cast<unsigned char>(first);
        dst[2] = static_cast<unsigned char>(second >> 8);
        dst[3] = static_cast<unsigned char>(second);
        break;
    }
    case 6: {
        long long distance = (long long)rows * 8 * bytes_per_row + delta;
        uint32_t first = (distance < 0 ? 0xE0000000u : 0xC0000000u) | (uint32_t(distance) & 0x1FFFFFFFu);
        unsigned second = 0xC000u | unsigned(length);
        dst[0] = static_cast<unsigned char>(first >> 24);
        dst[1] = static_cast<unsigned char>(first >> 16);
        dst[2] = static_cast<unsigned char>(first >> 8);
        dst[3] = static_cast<unsigned char>(first);
        dst[4] = static_cast<unsigned char>(second >> 8);
        dst[5] = static_cast<unsigned char>(second);
        break;
    }
    default:
        break;
    }
    return size;
}

int Runs_CompressBand(unsigned char* dst, size_t capacity, const unsigned char* src, int lines,
                      int bytes_per_row, int flags)
{
    bool measure = flags & BAND_FLAG_MEASURE;
    if (!src || lines < 0 || bytes_per_row < 0 || (!dst && !measure))
        return -1;
    int records = runs_encode_band(src, dst, capacity, bytes_per_row, lines, flags);
    if (records < 0)
        return -1;
    size_t total = size_t(records) + 2;
    size_t padded = total % 4 ? total + 2 : total;
    if (!measure) {
        if (padded > capacity)
            return -1;
        memset(dst + records, 0, padded - size_t(records));
    }
    return int(padded);
}

}  // namespace ovk
