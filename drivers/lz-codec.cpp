// LZ band codec: an LZ77-style code whose matches point back by one of 64
// distances chosen per band by sampling, applied to the band transposed into
// byte columns; bands that do not shrink are stored unchanged.
#include "raster.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace ovk {
namespace {

constexpr unsigned char LZ_MAGIC[4] = {0xEF, 0xCD, 0xAB, 0x09};
constexpr uint32_t LZ_STORED = 0xFFFFFFFFu;
constexpr size_t LZ_HEADER = 8;
constexpr int LZ_SLOTS = 64;
constexpr size_t LZ_TABLE_BYTES = 2 * LZ_SLOTS;
constexpr int LZ_DISTANCES = 2048;   // distances 1 ... 2048 are sampled
constexpr int LZ_MAX_SAMPLES = 1024;
constexpr int LZ_MIN_MATCH = 3;
constexpr int LZ_MAX_MATCH = 514;
constexpr int LZ_MAX_LITERAL = 128;
constexpr int LZ_MAX_LEAD = 128;
constexpr int LZ_NO_GAIN = -3;

// Distance table and match-length limits, kept between bands.
struct LzTable {
    bool built;
    int distance[LZ_SLOTS];
    int limit[LZ_SLOTS];
};
LzTable lz_table;

// Output cursor of one encoded band; writes never pass end.
struct LzOutput {
    unsigned char* start;
    unsigned char* pos;
    unsigned char* end;
    unsigned char* header;
};

void LZ_InitOutput(LzOutput& out, unsigned char* dst, size_t capacity)
{
    out.start = out.pos = out.header = dst;
    out.end = dst + capacity;
}

// Reserves n bytes at the cursor; null when they do not fit.
unsigned char* LZ_Reserve(LzOutput& out, size_t n)
{
    if (size_t(out.end - out.pos) < n)
        return nullptr;
    unsigned char* p = out.pos;
    out.pos += n;
    return p;
}

size_t LZ_OutputSize(const LzOutput& out)
{
    return size_t(out.pos - out.start);
}

void put_le32(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

uint32_t get_le32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t load64(const unsigned char* p)
{
    uint64_t w;
    memcpy(&w, p, 8);
    return w;
}

// 64-bit word whose lowest byte is p[0], on any host.
uint64_t load_bytes64(const unsigned char* p)
{
    uint64_t w = load64(p);
    return std::endian::native == std::endian::little ? w : __builtin_bswap64(w);
}

void store_bytes64(unsigned char* p, uint64_t w)
{
    if (std::endian::native != std::endian::little)
        w = __builtin_bswap64(w);
    memcpy(p, &w, 8);
}

// Number of equal leading bytes of a and b, at most m.
int match_length(const unsigned char* a, const unsigned char* b, int m)
{
    int i = 0;
    while (i + 8 <= m) {
        uint64_t diff = load64(a + i) ^ load64(b + i);
        if (diff)
            return i + (std::endian::native == std::endian::little ? std::countr_zero(diff)
                                                                    : std::countl_zero(diff)) / 8;
        i += 8;
    }
    while (i < m && a[i] == b[i])
        i++;
    return i;
}

// Transposes the 8 x 8 byte block at src (rows src_stride apart) into dst.
void transpose8x8(const unsigned char* src, size_t src_stride, unsigned char* dst, size_t dst_stride)
{
    uint64_t x[8];
    for (int r = 0; r < 8; r++)
        x[r] = load_bytes64(src + r * src_stride);
    for (int r = 0; r < 4; r++) {
        uint64_t t = ((x[r] >> 32) ^ x[r + 4]) & 0x00000000FFFFFFFFull;
        x[r] ^= t << 32;
        x[r + 4] ^= t;
    }
    for (int r : {0, 1, 4, 5}) {
        uint64_t t = ((x[r] >> 16) ^ x[r + 2]) & 0x0000FFFF0000FFFFull;
        x[r] ^= t << 16;
        x[r + 2] ^= t;
    }
    for (int r = 0; r < 8; r += 2) {
        uint64_t t = ((x[r] >> 8) ^ x[r + 1]) & 0x00FF00FF00FF00FFull;
        x[r] ^= t << 8;
        x[r + 1] ^= t;
    }
    for (int r = 0; r < 8; r++)
        store_bytes64(dst + r * dst_stride, x[r]);
}

// Counts, for every distance d = 1 ... 2048, the sampled positions p with
// data[p] == data[p - d]; counts[d - 1] receives the count.
void count_repeats(const unsigned char* data, size_t size, size_t step, uint16_t* counts)
{
    alignas(64) unsigned char acc[LZ_DISTANCES];
    alignas(64) uint16_t total[LZ_DISTANCES];
    memset(acc, 0, sizeof acc);
    memset(total, 0, sizeof total);
    int pending = 0;
    for (size_t p = LZ_DISTANCES; p < size; p += step) {
        // acc[j] counts distance 2048 - j: the window holds data[p - 2048 ... p - 1].
        const unsigned char c = data[p];
        const unsigned char* window = data + p - LZ_DISTANCES;
        for (int j = 0; j < LZ_DISTANCES; j++)
            acc[j] = static_cast<unsigned char>(acc[j] + (window[j] == c));
        if (++pending == 255) {
            for (int j = 0; j < LZ_DISTANCES; j++)
                total[j] = static_cast<uint16_t>(total[j] + acc[j]);
            memset(acc, 0, sizeof acc);
            pending = 0;
        }
    }
    for (int j = 0; j < LZ_DISTANCES; j++)
        counts[LZ_DISTANCES - 1 - j] = static_cast<uint16_t>(total[j] + acc[j]);
}

// Largest of the 16 counts at c.
int block_max(const int16_t* c)
{
    int16_t m = c[0];
    for (int i = 1; i < 16; i++)
        m = std::max(m, c[i]);
    return m;
}

// Builds the distance table and the match-length limits from the data.
void LZ_BuildOffsetTable(const unsigned char* data, int row_length, int rows, int quality)
{
    const size_t size = size_t(row_length) * size_t(rows);
    alignas(64) uint16_t counts[LZ_DISTANCES] = {};
    int samples = rows - 1;
    if (samples > LZ_MAX_SAMPLES || samples < 1)
        samples = LZ_MAX_SAMPLES;
    if (size > size_t(LZ_DISTANCES))
        count_repeats(data, size, std::max<size_t>((size - LZ_DISTANCES) / size_t(samples), 1), counts);

    // Choose 64 (count, distance) pairs, held in distance order: for each slot
    // scan the pairs behind it, trading places with every strictly larger one.
    // Blocks of 16 holding nothing larger than the current best are passed whole.
    alignas(64) int16_t count[LZ_DISTANCES];
    int16_t distance[LZ_DISTANCES];
    for (int i = 0; i < LZ_DISTANCES; i++) {
        count[i] = int16_t(counts[i]);
        distance[i] = int16_t(i + 1);
    }
    for (int k = 0; k < LZ_SLOTS; k++) {
        int16_t best_count = count[k], best_distance = distance[k];
        int i = k + 1;
        while (i < LZ_DISTANCES) {
            if ((i & 15) == 0 && block_max(count + i) <= best_count) {
                i += 16;
                continue;
            }
            if (count[i] > best_count) {
                std::swap(count[i], best_count);
                std::swap(distance[i], best_distance);
            }
            i++;
        }
        count[k] = best_count;
        distance[k] = best_distance;
        lz_table.distance[k] = best_distance;
    }

    int step = quality >= 1 && quality <= 99 ? (25700 / (64 * quality)) % 256 : 0;
    for (int k = 0; k < LZ_SLOTS; k++)
        lz_table.limit[k] = std::max(LZ_MAX_MATCH - step * k, LZ_MIN_MATCH);
    lz_table.built = true;
}

// Codes size bytes of data behind the header with the current table;
// LZ_NO_GAIN when the code does not pay (or does not fit the output).
int LZ_Compress(LzOutput& out, const unsigned char* data, int row_length, int rows)
{
    const size_t size = size_t(row_length) * size_t(rows);
    const size_t limit = size * 3 / 4;
    unsigned char* table = LZ_Reserve(out, LZ_TABLE_BYTES);
    if (!table)
        return LZ_NO_GAIN;
    int dist[LZ_SLOTS], lim[LZ_SLOTS], lead = 0;
    for (int k = 0; k < LZ_SLOTS; k++) {
        dist[k] = lz_table.distance[k];
        lim[k] = lz_table.limit[k];
        table[2 * k] = static_cast<unsigned char>(dist[k]);
        table[2 * k + 1] = static_cast<unsigned char>(dist[k] >> 8);
        lead = std::max(lead, dist[k]);
    }
    lead = int(std::min<size_t>(size_t(std::min(lead, LZ_MAX_LEAD)), size));
    put_le32(out.header + 4, uint32_t(lead));
    unsigned char* w = LZ_Reserve(out, size_t(lead));
    if (!w)
        return LZ_NO_GAIN;
    memcpy(w, data, size_t(lead));

    unsigned char* literal_head = nullptr;
    int literal_count = 0;
    size_t p = size_t(lead);
    while (p < size) {
        const size_t r = size - p;
        int best = 0, best_slot = 0;
        if (r > 2) {
            const int m = int(std::min<size_t>(r, LZ_MAX_MATCH));
            const unsigned char* cur = data + p;
            for (int k = 0; k < LZ_SLOTS; k++) {
                if (size_t(dist[k]) > p)
                    continue;
                const unsigned char* ref = cur - dist[k];
                // A longer match than best must agree at byte best first.
                if (ref[best] != cur[best] || ref[0] != cur[0])
                    continue;
                int len = match_length(cur, ref, m);
                if (len > best) {
                    best = len;
                    best_slot = k;
                    if (len >= lim[k] || len == m)
                        break;
                }
            }
        }
        if (best >= LZ_MIN_MATCH) {
            if (literal_head) {
                *literal_head = static_cast<unsigned char>(literal_count - 1);
                literal_head = nullptr;
            }
            unsigned char* t = LZ_Reserve(out, 2);
            if (!t)
                return LZ_NO_GAIN;
            int code = best - LZ_MIN_MATCH;
            t[0] = static_cast<unsigned char>(0x80 | (code & 0x7F));
            t[1] = static_cast<unsigned char>(((code >> 7) << 6) | best_slot);
            p += size_t(best);
            continue;
        }
        if (!literal_head) {
            if (!(literal_head = LZ_Reserve(out, 1)))
                return LZ_NO_GAIN;
            literal_count = 0;
        }
        unsigned char* b = LZ_Reserve(out, 1);
        if (!b)
            return LZ_NO_GAIN;
        *b = data[p++];
        if (++literal_count == LZ_MAX_LITERAL) {
            *literal_head = LZ_MAX_LITERAL - 1;
            literal_head = nullptr;
        }
        if (size_t(out.pos - table) > limit)
            return LZ_NO_GAIN;
    }
    if (literal_head)
        *literal_head = static_cast<unsigned char>(literal_count - 1);
    return 0;
}

// Decodes the compressed form (distance table, lead bytes, tokens) into size
// bytes of out; bytes consumed, or -1 for damaged input.
long LZ_Decompress(const unsigned char* in, size_t length, unsigned char* out, size_t size,
                   uint32_t lead)
{
    if (length < LZ_TABLE_BYTES || lead > size || lead > length - LZ_TABLE_BYTES)
        return -1;
    size_t dist[LZ_SLOTS];
    for (int k = 0; k < LZ_SLOTS; k++)
        dist[k] = size_t(in[2 * k]) | size_t(in[2 * k + 1]) << 8;
    size_t ip = LZ_TABLE_BYTES;
    memcpy(out, in + ip, lead);
    ip += lead;
    size_t o = lead;
    while (o < size) {
        if (ip >= length)
            return -1;
        unsigned t = in[ip++];
        if (t < 0x80) {
            size_t n = t + 1;
            if (n > length - ip || n > size - o)
                return -1;
            memcpy(out + o, in + ip, n);
            ip += n;
            o += n;
            continue;
        }
        if (ip >= length)
            return -1;
        unsigned t2 = in[ip++];
        size_t n = LZ_MIN_MATCH + (((t2 >> 6) << 7) | (t & 0x7F));
        size_t d = dist[t2 & 0x3F];
        if (d == 0 || d > o || n > size - o)
            return -1;
        // The source may overlap the bytes being produced: copy d at a time.
        for (size_t done = 0; done < n; done += d)
            memcpy(out + o + done, out + o + done - d, std::min(d, n - done));
        o += n;
    }
    return long(ip);
}

// Stores n bytes unchanged behind the cursor; false when they do not fit.
bool LZ_StoreRaw(LzOutput& out, const unsigned char* data, size_t n)
{
    unsigned char* p = LZ_Reserve(out, n);
    if (!p)
        return false;
    memcpy(p, data, n);
    return true;
}

}  // namespace

void LZ_Transpose(const unsigned char* src, int row_length, int rows, unsigned char* dst)
{
    const size_t rl = size_t(row_length), rs = size_t(rows);
    const size_t full_cols = rl & ~size_t(7), full_rows = rs & ~size_t(7);
    for (size_t j = 0; j < full_rows; j += 8)
        for (size_t i = 0; i < full_cols; i += 8)
            transpose8x8(src + j * rl + i, rl, dst + i * rs + j, rs);
    for (size_t j = 0; j < rs; j++)
        for (size_t i = (j < full_rows ? full_cols : 0); i < rl; i++)
            dst[i * rs + j] = src[j * rl + i];
}

int LZ_CompressBand(unsigned char* dst, size_t capacity, const unsigned char* src, int width,
                    int height, unsigned char* work, int quality)
{
    if (!dst || !src || width < 1 || height < 1)
        return -1;
    const size_t size = size_t(width) * size_t(height);
    const size_t stored = LZ_HEADER + size;
    LzOutput out;
    // The compressed form is given up when it would reach the stored form's size.
    LZ_InitOutput(out, dst, std::min(capacity, stored - 1));
    unsigned char* header = LZ_Reserve(out, LZ_HEADER);
    if (!header)
        return -1;
    memcpy(header, LZ_MAGIC, 4);

    const unsigned char* data = src;
    int row_length = width, rows = height;
    if (work && width != 1 && height != 1) {
        LZ_Transpose(src, width, height, work);
        data = work;
        row_length = height;
        rows = width;
    }
    if (quality != 0 || !lz_table.built)
        LZ_BuildOffsetTable(data, row_length, rows, quality);

    if (LZ_Compress(out, data, row_length, rows) == LZ_NO_GAIN) {
        LZ_InitOutput(out, dst, capacity);
        LZ_Reserve(out, LZ_HEADER);
        put_le32(out.header + 4, LZ_STORED);
        if (!LZ_StoreRaw(out, src, size))
            return -1;
    }
    return int(LZ_OutputSize(out));
}

int LZ_DecompressBand(const unsigned char* encoded, size_t length, unsigned char* dst, int width,
                      int height, unsigned char* work)
{
    if (!encoded || !dst || length < LZ_HEADER || memcmp(encoded, LZ_MAGIC, 4) != 0 || width < 1 ||
        height < 1)
        return -1;
    const size_t size = size_t(width) * size_t(height);
    const uint32_t lead = get_le32(encoded + 4);
    if (lead == LZ_STORED) {
        if (length - LZ_HEADER < size)
            return -1;
        memcpy(dst, encoded + LZ_HEADER, size);
        return int(LZ_HEADER + size);
    }
    bool transposed = work && width != 1 && height != 1;
    long n = LZ_Decompress(encoded + LZ_HEADER, length - LZ_HEADER, transposed ? work : dst, size, lead);
    if (n < 0)
        return -1;
    if (transposed)
        LZ_Transpose(work, height, width, dst);
    return int(LZ_HEADER + size_t(n));
}

void LZ_XorPreviousRow(unsigned char* data, int row_length, int rows)
{
    if (!data || row_length < 1 || rows < 2)
        return;
    for (size_t i = size_t(row_length) * size_t(rows); i-- > size_t(row_length);)
        data[i] ^= data[i - size_t(row_length)];
}

int LZ_Product(int a, int b)
{
    return a == 1 || b == 1 ? 0 : a * b;
}

}  // namespace ovk
