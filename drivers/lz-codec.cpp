// LZ band codec: an LZ77-style code whose matches point back by one of 64
// distances chosen per band by sampling, applied to the band transposed into
// byte columns; bands that do not shrink are stored unchanged.
//
// The match search has four paths, which write the same bytes:
// - portable: 64-bit words (hosts without SSE2, builds with
//   OVK_PORTABLE_VECTORS), which also transpose in 64-bit words;
// - SSE2: the distances gathered into windows of 16 lanes compared in
//   128-bit vectors, 16 x 16 byte blocks transposed in vectors;
// - AVX2 (chosen at run time where the host has it): two windows share a
//   256-bit vector; the first bytes of a band, up to the reach of its
//   farthest distance (at most 2 KB), are searched by the SSE2 path;
// - AVX-512 (chosen at run time before AVX2): one 64-byte comparison per
//   slot gives the equality bits of 64 positions, from which follow the
//   positions with a match and the lengths of all slots' matches at once.
// LZ_SetSearch forces one of them for the tests.
#include "raster.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#if defined(__SSE2__) && !defined(OVK_PORTABLE_VECTORS)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__SSE2__) && !defined(OVK_PORTABLE_VECTORS)
#define LZ_AVX2
#include <immintrin.h>
#else
#undef LZ_AVX2
#endif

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

// The search path LZ_SetSearch forced.
LzSearch lz_search = LZ_SEARCH_BEST;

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

// Number of equal leading bytes of a and b, at most m. Inlined always, so
// that it takes the vector encoding of its caller.
[[gnu::always_inline]] inline int match_length(const unsigned char* a, const unsigned char* b, int m)
{
    int i = 0;
#if defined(__SSE2__) && !defined(OVK_PORTABLE_VECTORS)
    for (; i + 16 <= m; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        if (unsigned diff = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) ^ 0xFFFFu)
            return i + std::countr_zero(diff);
    }
#endif
    for (; i + 8 <= m; i += 8) {
        uint64_t diff = load64(a + i) ^ load64(b + i);
        if (diff)
            return i + (std::endian::native == std::endian::little ? std::countr_zero(diff)
                                                                    : std::countl_zero(diff)) / 8;
    }
    while (i < m && a[i] == b[i])
        i++;
    return i;
}

#if defined(__SSE2__) && !defined(OVK_PORTABLE_VECTORS)
constexpr size_t TRANSPOSE_BLOCK = 16;

// Transposes the 16 x 16 byte block at src (rows src_stride apart) into dst:
// four rounds interleave bytes, pairs, quads and halves of the rows.
void transpose_block(const unsigned char* src, size_t src_stride, unsigned char* dst, size_t dst_stride)
{
    __m128i a[16], b[16];
#pragma GCC unroll 16
    for (int i = 0; i < 16; i++)
        a[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * src_stride));
#pragma GCC unroll 32
    for (int i = 0; i < 8; i++) {
        b[2 * i] = _mm_unpacklo_epi8(a[2 * i], a[2 * i + 1]);
        b[2 * i + 1] = _mm_unpackhi_epi8(a[2 * i], a[2 * i + 1]);
    }
#pragma GCC unroll 4
    for (int g = 0; g < 4; g++) {
        a[4 * g] = _mm_unpacklo_epi16(b[4 * g], b[4 * g + 2]);
        a[4 * g + 1] = _mm_unpackhi_epi16(b[4 * g], b[4 * g + 2]);
        a[4 * g + 2] = _mm_unpacklo_epi16(b[4 * g + 1], b[4 * g + 3]);
        a[4 * g + 3] = _mm_unpackhi_epi16(b[4 * g + 1], b[4 * g + 3]);
    }
#pragma GCC unroll 2
    for (int g = 0; g < 2; g++)
#pragma GCC unroll 4
        for (int j = 0; j < 4; j++) {
            b[8 * g + 2 * j] = _mm_unpacklo_epi32(a[8 * g + j], a[8 * g + 4 + j]);
            b[8 * g + 2 * j + 1] = _mm_unpackhi_epi32(a[8 * g + j], a[8 * g + 4 + j]);
        }
#pragma GCC unroll 32
    for (int j = 0; j < 8; j++) {
        a[2 * j] = _mm_unpacklo_epi64(b[j], b[8 + j]);
        a[2 * j + 1] = _mm_unpackhi_epi64(b[j], b[8 + j]);
    }
#pragma GCC unroll 16
    for (int i = 0; i < 16; i++)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * dst_stride), a[i]);
}
#else
constexpr size_t TRANSPOSE_BLOCK = 8;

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

// Transposes the 8 x 8 byte block at src (rows src_stride apart) into dst:
// the off-diagonal halves, quarters and bytes trade places in 64-bit words.
void transpose_block(const unsigned char* src, size_t src_stride, unsigned char* dst, size_t dst_stride)
{
    uint64_t x[8];
#pragma GCC unroll 32
    for (int r = 0; r < 8; r++)
        x[r] = load_bytes64(src + r * src_stride);
#pragma GCC unroll 4
    for (int r = 0; r < 4; r++) {
        uint64_t t = ((x[r] >> 32) ^ x[r + 4]) & 0x00000000FFFFFFFFull;
        x[r] ^= t << 32;
        x[r + 4] ^= t;
    }
#pragma GCC unroll 4
    for (int r : {0, 1, 4, 5}) {
        uint64_t t = ((x[r] >> 16) ^ x[r + 2]) & 0x0000FFFF0000FFFFull;
        x[r] ^= t << 16;
        x[r + 2] ^= t;
    }
#pragma GCC unroll 4
    for (int r = 0; r < 8; r += 2) {
        uint64_t t = ((x[r] >> 8) ^ x[r + 1]) & 0x00FF00FF00FF00FFull;
        x[r] ^= t << 8;
        x[r + 1] ^= t;
    }
#pragma GCC unroll 32
    for (int r = 0; r < 8; r++)
        store_bytes64(dst + r * dst_stride, x[r]);
}
#endif

// 32 bytes compared at once (as two halves where the host's vectors are 16).
typedef unsigned char ByteVector __attribute__((vector_size(32)));

#if defined(__x86_64__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define LZ_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef LZ_VECTOR_CLONES
#define LZ_VECTOR_CLONES
#endif

#ifdef LZ_AVX2
// The AVX-512 code: byte comparisons into masks, funnel shifts and
// population counts of 64-bit lanes.
#define LZ_AVX512_TARGET \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,avx512vpopcntdq,bmi,bmi2,popcnt")))

bool avx512_usable()
{
    static const bool usable = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                               __builtin_cpu_supports("avx512vbmi2") &&
                               __builtin_cpu_supports("avx512vpopcntdq");
    return usable;
}

// 64 bytes compared at once.
typedef unsigned char WideByteVector __attribute__((vector_size(64)));
#endif

// Counts, for every distance d = 1 ... 2048, the sampled positions p with
// data[p] == data[p - d]; counts[d - 1] receives the count. The window
// data[p - 2048 ... p - 1] is taken four vectors at a time, their byte
// counters held in four vectors over 255 samples, then added into 16-bit
// totals.
template <class Vector>
[[gnu::always_inline]] inline void count_repeats_in(const unsigned char* data, size_t size, size_t step,
                                                    uint16_t* counts)
{
    constexpr int W = int(sizeof(Vector)), BLOCK = 4 * W;
    for (int first = 0; first < LZ_DISTANCES; first += BLOCK) {
        uint16_t total[BLOCK] = {};
        for (size_t p = LZ_DISTANCES; p < size;) {
            Vector a0 = {}, a1 = {}, a2 = {}, a3 = {}, v0, v1, v2, v3;
            for (int n = 0; n < 255 && p < size; n++, p += step) {
                const unsigned char c = data[p];
                const Vector wanted = c - Vector{};
                const unsigned char* window = data + p - LZ_DISTANCES + first;
                memcpy(&v0, window, W);
                memcpy(&v1, window + W, W);
                memcpy(&v2, window + 2 * W, W);
                memcpy(&v3, window + 3 * W, W);
                a0 -= reinterpret_cast<Vector>(v0 == wanted);
                a1 -= reinterpret_cast<Vector>(v1 == wanted);
                a2 -= reinterpret_cast<Vector>(v2 == wanted);
                a3 -= reinterpret_cast<Vector>(v3 == wanted);
            }
            for (int j = 0; j < W; j++) {
                total[j] = static_cast<uint16_t>(total[j] + a0[j]);
                total[W + j] = static_cast<uint16_t>(total[W + j] + a1[j]);
                total[2 * W + j] = static_cast<uint16_t>(total[2 * W + j] + a2[j]);
                total[3 * W + j] = static_cast<uint16_t>(total[3 * W + j] + a3[j]);
            }
        }
        // Window column j is distance 2048 - j.
        for (int j = 0; j < BLOCK; j++)
            counts[LZ_DISTANCES - 1 - (first + j)] = total[j];
    }
}

LZ_VECTOR_CLONES
void count_repeats(const unsigned char* data, size_t size, size_t step, uint16_t* counts)
{
    count_repeats_in<ByteVector>(data, size, step, counts);
}

#ifdef LZ_AVX2
LZ_AVX512_TARGET void count_repeats_wide(const unsigned char* data, size_t size, size_t step, uint16_t* counts)
{
    count_repeats_in<WideByteVector>(data, size, step, counts);
}
#endif

// The first i at or after from with counts[i] above x; LZ_DISTANCES for none.
int next_above(const uint16_t* counts, int from, int x)
{
    int i = from;
#if defined(__SSE2__) && !defined(OVK_PORTABLE_VECTORS)
    // Counts are at most the number of samples, far below 32768.
    const __m128i t = _mm_set1_epi16(static_cast<short>(x));
    for (; i + 8 <= LZ_DISTANCES; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(counts + i));
        if (unsigned bits = unsigned(_mm_movemask_epi8(_mm_cmpgt_epi16(v, t))))
            return i + std::countr_zero(bits) / 2;
    }
#endif
    while (i < LZ_DISTANCES && counts[i] <= x)
        i++;
    return i;
}

// Bit i set for each of the 64 bests whose count is below c, and for each
// whose count differs from the one before it (count[-1] must be readable).
#if defined(__SSE2__) && !defined(OVK_PORTABLE_VECTORS)
uint64_t counts_below(const uint16_t* count, uint16_t c)
{
    // Counts are at most the number of samples, far below 32768.
    const __m128i t = _mm_set1_epi16(static_cast<short>(c));
    uint64_t bits = 0;
    for (int j = 0; j < LZ_SLOTS; j += 16) {
        const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(count + j));
        const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(count + j + 8));
        bits |= uint64_t(unsigned(_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpgt_epi16(t, a), _mm_cmpgt_epi16(t, b)))))
                << j;
    }
    return bits;
}

uint64_t count_changes(const uint16_t* count)
{
    uint64_t bits = 0;
    for (int j = 0; j < LZ_SLOTS; j += 16) {
        const __m128i a = _mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(count + j)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(count + j - 1)));
        const __m128i b = _mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(count + j + 8)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(count + j + 7)));
        bits |= uint64_t(unsigned(_mm_movemask_epi8(_mm_packs_epi16(a, b))) ^ 0xFFFFu) << j;
    }
    return bits;
}
#else
uint64_t counts_below(const uint16_t* count, uint16_t c)
{
    uint64_t bits = 0;
    for (int j = 0; j < LZ_SLOTS; j++)
        bits |= uint64_t(count[j] < c) << j;
    return bits;
}

uint64_t count_changes(const uint16_t* count)
{
    uint64_t bits = 0;
    for (int j = 0; j < LZ_SLOTS; j++)
        bits |= uint64_t(count[j] != count[j - 1]) << j;
    return bits;
}
#endif

// Chooses 64 distances from the 2048 (count, distance) pairs held in
// distance order: for each slot k the pairs behind it are scanned, and the
// current best trades places with every pair of strictly larger count; the
// best fills slot k.
//
// The scans of all slots are done here in one pass over the pairs. The scan
// of slot k meets pair i after the scans of the slots before it did, and
// what it does there depends only on the pair left at i and on its own
// best; slot k's best starts as what the slots before it left at k. So each
// pair in turn passes through the bests of the slots started so far, in slot
// order, trading places with each best of smaller count, and what is left
// of it starts the next slot, or stays behind once all 64 have started. The
// bests are then in order of falling count: a pair not above the last best
// passes them all unchanged.
//
// A passing pair first trades places with the first best of smaller count.
// What it carries on has that best's count, which the bests of the same
// count behind it do not exceed; it trades places with the first best of
// smaller count again. So the trades take place just at the bests that
// begin a run of equal counts, from the first of smaller count on.
void choose_distances(const uint16_t* counts, int* chosen)
{
    // count[-1] stands before the first best, so that each best has one
    // before it to compare with.
    alignas(16) uint16_t count_of[LZ_SLOTS + 8] = {};
    uint16_t* count = count_of + 8;
    int distance[LZ_SLOTS], started = 0;
    for (int i = 0; i < LZ_DISTANCES; i++) {
        if (started == LZ_SLOTS) {
            i = next_above(counts, i, count[LZ_SLOTS - 1]);
            if (i == LZ_DISTANCES)
                break;
        }
        uint16_t c = counts[i];
        int d = i + 1;
        // The bests past those started count 0: below any count but 0.
        const uint64_t started_mask = started == LZ_SLOTS ? ~0ull : (1ull << started) - 1;
        const uint64_t below = counts_below(count, c) & started_mask;
        for (uint64_t runs = ((count_changes(count) & below) | (below & (0 - below))); runs; runs &= runs - 1) {
            const int j = std::countr_zero(runs);
            std::swap(c, count[j]);
            std::swap(d, distance[j]);
        }
        if (started < LZ_SLOTS) {
            count[started] = c;
            distance[started++] = d;
        }
    }
    std::copy(distance, distance + LZ_SLOTS, chosen);
}

// Builds the distance table and the match-length limits from the data.
void LZ_BuildOffsetTable(const unsigned char* data, int row_length, int rows, int quality)
{
    const size_t size = size_t(row_length) * size_t(rows);
    alignas(64) uint16_t counts[LZ_DISTANCES] = {};
    int samples = rows - 1;
    if (samples > LZ_MAX_SAMPLES || samples < 1)
        samples = LZ_MAX_SAMPLES;
    if (size > size_t(LZ_DISTANCES)) {
        const size_t step = std::max<size_t>((size - LZ_DISTANCES) / size_t(samples), 1);
#ifdef LZ_AVX2
        if (avx512_usable())
            count_repeats_wide(data, size, step, counts);
        else
#endif
            count_repeats(data, size, step, counts);
    }

    choose_distances(counts, lz_table.distance);

    int step = quality >= 1 && quality <= 99 ? (25700 / (64 * quality)) % 256 : 0;
    for (int k = 0; k < LZ_SLOTS; k++)
        lz_table.limit[k] = std::max(LZ_MAX_MATCH - step * k, LZ_MIN_MATCH);
    lz_table.built = true;
}

// Neighbouring distances of the table are gathered into windows, so that
// one vector comparison tests all the slots of a window: a byte of the data
// against the byte that many positions before it. Lane t of a window stands
// for distance far - t; a window is 16 lanes with SSE2, else 8 in a 64-bit
// word. Per lane, "same" compares, "keep" leaves only the lanes of a mask
// equal, "both" joins two comparisons, "found" gives the lanes where all
// joined comparisons held and "within" the found lanes of a mask.
#if defined(__SSE2__) && !defined(OVK_PORTABLE_VECTORS)
constexpr int WINDOW = 16;
using Lanes = __m128i;  // all ones where equal; found lanes are the same

Lanes load_lanes(const unsigned char* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
Lanes splat(unsigned char c) { return _mm_set1_epi8(char(c)); }
Lanes same(const unsigned char* a, Lanes c) { return _mm_cmpeq_epi8(load_lanes(a), c); }
Lanes keep(Lanes a, Lanes mask) { return _mm_and_si128(a, mask); }
Lanes both(Lanes a, Lanes b) { return _mm_and_si128(a, b); }
Lanes found(Lanes a) { return a; }
Lanes within(Lanes a, Lanes mask) { return _mm_and_si128(a, mask); }
Lanes either(Lanes a, Lanes b) { return _mm_or_si128(a, b); }
// Bit t set for each found lane t.
unsigned lane_bits(Lanes a) { return unsigned(_mm_movemask_epi8(a)); }
// The mask of lanes t >= first (first at most WINDOW).
Lanes lanes_from(int first)
{
    const Lanes index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm_cmpgt_epi8(index, _mm_set1_epi8(char(first - 1)));
}
#else
constexpr int WINDOW = 8;
// Zero bytes where equal, lane t in byte t from the least significant;
// found lanes have their top bit set.
using Lanes = uint64_t;
constexpr uint64_t ONES = 0x0101010101010101ull, LOW7 = 0x7F7F7F7F7F7F7F7Full;

Lanes load_lanes(const unsigned char* p)
{
    uint64_t v = load64(p);
    return std::endian::native == std::endian::little ? v : __builtin_bswap64(v);
}
Lanes splat(unsigned char c) { return ONES * c; }
Lanes same(const unsigned char* a, Lanes c) { return load_lanes(a) ^ c; }
Lanes keep(Lanes a, Lanes mask) { return a | ~mask; }
Lanes both(Lanes a, Lanes b) { return a | b; }
Lanes found(Lanes a) { return ~(((a & LOW7) + LOW7) | a) & ~LOW7; }
Lanes within(Lanes a, Lanes mask) { return a & mask; }
Lanes either(Lanes a, Lanes b) { return a | b; }
unsigned lane_bits(Lanes a) { return unsigned((((a >> 7) & ONES) * 0x0102040810204080ull) >> 56); }
Lanes lanes_from(int first) { return first >= WINDOW ? 0 : ~0ull << (8 * first); }
#endif

struct LzWindows {
    int count;
    int reach;                  // the largest far: from there on all lanes lie inside the data
    int far[LZ_SLOTS];          // window w holds distances far - WINDOW + 1 ... far
    ptrdiff_t back[LZ_SLOTS];   // -far
    Lanes mask[LZ_SLOTS];       // lanes of the table's distances set
    Lanes slots[LZ_SLOTS];      // slot of each lane of the mask, 0xFF for the others
    unsigned char slot[LZ_SLOTS][WINDOW];
};

void group_windows(const int* dist, LzWindows& w)
{
    int sorted[LZ_SLOTS];
    std::copy(dist, dist + LZ_SLOTS, sorted);
    std::sort(sorted, sorted + LZ_SLOTS);
    int slot_of[LZ_DISTANCES + 1];
    for (int k = 0; k < LZ_SLOTS; k++)
        slot_of[dist[k]] = k;
    w.count = 0;
    for (int i = 0; i < LZ_SLOTS;) {
        const int far = sorted[i] + WINDOW - 1;
        unsigned char lanes[WINDOW] = {};
        memset(w.slot[w.count], 0xFF, WINDOW);
        for (; i < LZ_SLOTS && sorted[i] <= far; i++) {
            lanes[far - sorted[i]] = 0xFF;
            w.slot[w.count][far - sorted[i]] = static_cast<unsigned char>(slot_of[sorted[i]]);
        }
        w.far[w.count] = far;
        w.back[w.count] = -ptrdiff_t(far);
        w.slots[w.count] = load_lanes(w.slot[w.count]);
        w.mask[w.count++] = load_lanes(lanes);
    }
    w.reach = w.far[w.count - 1];
}

// The comparisons of the last bytes with every window, kept from one
// position to the next: seen[x % 4][i] is byte x against window i (its
// lanes only).
struct LzScan {
    Lanes seen[4][LZ_SLOTS];
};

// The lanes of window i whose distance gives the 3 bytes at p, from the
// comparisons of bytes p, p + 1 and p + 2. Near the start (Start) the lanes
// of distances beyond p are left out.
template <bool Start>
Lanes hits_at(const LzScan& s, const LzWindows& w, int i, size_t p)
{
    const Lanes hits = found(both(both(s.seen[p % 4][i], s.seen[(p + 1) % 4][i]), s.seen[(p + 2) % 4][i]));
    return Start ? within(hits, lanes_from(std::clamp(w.far[i] - int(p), 0, WINDOW))) : hits;
}

// Tests position p of view against every window: compares its bytes (with
// Next only byte 2: the scan holds bytes 0 and 1 from position p - 1) and
// tells whether some lane gives the 3 bytes at p. Only such a distance gives
// a match of LZ_MIN_MATCH bytes. Start: p lies before the windows' reach.
template <bool Start, bool Next>
bool test_position(const unsigned char* view, size_t p, const LzWindows& w, LzScan& s)
{
    const unsigned char* cur = view + p;
    Lanes* s0 = s.seen[p % 4];
    Lanes* s1 = s.seen[(p + 1) % 4];
    Lanes* s2 = s.seen[(p + 2) % 4];
    const Lanes c0 = splat(cur[0]), c1 = splat(cur[1]), c2 = splat(cur[2]);
    Lanes any = {};
    for (int i = 0, n = w.count; i < n; i++) {
        const unsigned char* a = cur + w.back[i];
        if (!Next) {
            s0[i] = keep(same(a, c0), w.mask[i]);
            s1[i] = keep(same(a + 1, c1), w.mask[i]);
        }
        const Lanes v2 = keep(same(a + 2, c2), w.mask[i]);
        s2[i] = v2;
        Lanes hits = found(both(both(s0[i], s1[i]), v2));
        if (Start)
            hits = within(hits, lanes_from(std::clamp(w.far[i] - int(p), 0, WINDOW)));
        any = either(any, hits);
    }
    return lane_bits(any) != 0;
}

// test_position for any position p of view.
bool test_any_position(const unsigned char* view, size_t p, const LzWindows& w, LzScan& s, bool next)
{
    if (p < size_t(w.reach))
        return next ? test_position<true, true>(view, p, w, s) : test_position<true, false>(view, p, w, s);
    return next ? test_position<false, true>(view, p, w, s) : test_position<false, false>(view, p, w, s);
}

// Tries the candidate slots in table order from best on: the first longest
// match wins, and one reaching its slot's limit (or m) ends the search.
int try_slots(const unsigned char* cur, int m, uint64_t slots, const int* dist, const int* lim, int best, int& slot)
{
    for (; slots; slots &= slots - 1) {
        const int k = std::countr_zero(slots);
        const unsigned char* ref = cur - dist[k];
        // A longer match than best must agree at byte best first.
        if (ref[best] != cur[best])
            continue;
        const int len = match_length(cur, ref, m);
        if (len > best) {
            best = len;
            slot = k;
            if (len >= lim[k] || len == m)
                break;
        }
    }
    return best;
}

#if defined(__SSE2__) && !defined(OVK_PORTABLE_VECTORS)
int smallest_lane(__m128i v)
{
    v = _mm_min_epu8(v, _mm_srli_si128(v, 8));
    v = _mm_min_epu8(v, _mm_srli_si128(v, 4));
    v = _mm_min_epu8(v, _mm_srli_si128(v, 2));
    v = _mm_min_epu8(v, _mm_srli_si128(v, 1));
    return _mm_cvtsi128_si32(v) & 0xFF;
}

// The match at p among the lanes found there: slots in table order, the
// first longest wins, and one reaching its slot's limit (or m) ends the
// search. The first slot is the smallest one any window holds; a longer
// match must then agree at the byte behind its match, and the lanes that
// do not are dropped, all windows at once, before the others are tried.
template <bool Start>
int best_match(const unsigned char* data, const unsigned char* view, size_t p, int m, const LzScan& s,
               const LzWindows& w, const int* dist, const int* lim, int& slot)
{
    const int n = w.count;
    const __m128i none = _mm_set1_epi8(-1);
    __m128i hits[LZ_SLOTS], low = none;
    for (int i = 0; i < n; i++) {
        hits[i] = hits_at<Start>(s, w, i, p);
        low = _mm_min_epu8(low, _mm_or_si128(w.slots[i], _mm_andnot_si128(hits[i], none)));
    }
    const int first = smallest_lane(low);
    const unsigned char* cur = data + p;
    int best = match_length(cur, cur - dist[first], m);
    slot = first;
    if (best >= lim[first] || best == m)
        return best;
    const __m128i c = splat(cur[best]), drop = _mm_set1_epi8(char(first));
    uint64_t slots = 0;
    for (int i = 0; i < n; i++) {
        const __m128i left = _mm_andnot_si128(_mm_cmpeq_epi8(w.slots[i], drop),
                                              _mm_and_si128(hits[i], same(view + p + best + w.back[i], c)));
        for (unsigned bits = lane_bits(left); bits; bits &= bits - 1)
            slots |= 1ull << w.slot[i][std::countr_zero(bits)];
    }
    return try_slots(cur, m, slots, dist, lim, best, slot);
}
#else
// The match at p among the lanes found there: slots in table order, the
// first longest wins, and one reaching its slot's limit (or m) ends the
// search.
template <bool Start>
int best_match(const unsigned char* data, const unsigned char*, size_t p, int m, const LzScan& s,
               const LzWindows& w, const int* dist, const int* lim, int& slot)
{
    uint64_t slots = 0;
    for (int i = 0; i < w.count; i++)
        for (unsigned bits = lane_bits(hits_at<Start>(s, w, i, p)); bits; bits &= bits - 1)
            slots |= 1ull << w.slot[i][std::countr_zero(bits)];
    return try_slots(data + p, m, slots, dist, lim, 0, slot);
}
#endif

#ifdef LZ_AVX2
// Where the host has AVX2, two windows share a 256-bit vector (a pair):
// past the windows' reach the search goes over all pairs with the
// comparisons of the last bytes carried from one position to the next, and
// the match is chosen over all pairs at once.
constexpr int AVX2_PAIRS = (LZ_SLOTS + 1) / 2;

struct LzPairs {
    int count;
    ptrdiff_t low[AVX2_PAIRS], high[AVX2_PAIRS];  // -far of the pair's two windows
    __m256i mask[AVX2_PAIRS];                     // lanes of the table's distances set
    __m256i slots[AVX2_PAIRS];                    // slot of each lane of the mask, 0xFF for the others
};

bool avx2_usable()
{
    static const bool usable = __builtin_cpu_supports("avx2");
    return usable;
}

// Pairs the windows.
__attribute__((target("avx2"))) void pair_windows(const LzWindows& w, LzPairs& pairs)
{
    pairs.count = (w.count + 1) / 2;
    for (int j = 0; j < pairs.count; j++) {
        const int a = 2 * j, b = std::min(2 * j + 1, w.count - 1);
        const __m128i none = _mm_set1_epi8(-1);
        pairs.low[j] = w.back[a];
        pairs.high[j] = w.back[b];
        pairs.mask[j] = _mm256_setr_m128i(w.mask[a], a == b ? _mm_setzero_si128() : w.mask[b]);
        pairs.slots[j] = _mm256_setr_m128i(w.slots[a], a == b ? none : w.slots[b]);
    }
}

// The bytes at p of pair j: lane t of each half is byte p - far + t.
__attribute__((target("avx2"))) inline __m256i pair_lanes(const unsigned char* p, const LzPairs& pairs, int j)
{
    return _mm256_setr_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + pairs.low[j])),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + pairs.high[j])));
}

__attribute__((target("avx2"))) inline __m256i pair_same(const unsigned char* p, const LzPairs& pairs, int j,
                                                         __m256i c)
{
    return _mm256_cmpeq_epi8(pair_lanes(p, pairs, j), c);
}

// match_length, 32 bytes at a time.
__attribute__((target("avx2"))) inline int pair_match_length(const unsigned char* a, const unsigned char* b, int m)
{
    int i = 0;
    for (; i + 32 <= m; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        if (uint32_t diff = ~uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, y))))
            return i + std::countr_zero(diff);
    }
    return i + match_length(a + i, b + i, m - i);
}

__attribute__((target("avx2"))) inline int smallest_pair_lane(__m256i v)
{
    // The smaller of each two bytes in 16-bit lanes, then the smallest lane.
    __m128i m = _mm_min_epu8(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    m = _mm_and_si128(_mm_min_epu8(m, _mm_srli_epi16(m, 8)), _mm_set1_epi16(0xFF));
    return _mm_cvtsi128_si32(_mm_minpos_epu16(m)) & 0xFF;
}

// The first position q from p on, below end, where some lane of the N pairs
// gives the 3 bytes at q; end when there is none. There, tail receives for
// each pair the lanes where bytes q + 1 and q + 2 are equal. p lies at or
// beyond the windows' reach and end at most 2 bytes before the end of the data.
template <int N>
__attribute__((target("avx2"))) size_t pair_scan(const unsigned char* data, size_t p, size_t end,
                                                 const LzPairs& pairs, __m256i* tail)
{
    // Per pair: bytes 0 and 1 of the position both equal, and byte 1 equal.
    __m256i both01[N], equal1[N];
    const unsigned char* cur = data + p;
    const __m256i c0 = _mm256_set1_epi8(char(cur[0])), c1 = _mm256_set1_epi8(char(cur[1]));
#pragma GCC unroll 32
    for (int j = 0; j < N; j++) {
        equal1[j] = _mm256_and_si256(pair_same(cur + 1, pairs, j, c1), pairs.mask[j]);
        both01[j] = _mm256_and_si256(pair_same(cur, pairs, j, c0), equal1[j]);
    }
    for (size_t q = p; q < end; q++) {
        const unsigned char* c = data + q + 2;
        const __m256i c2 = _mm256_set1_epi8(char(c[0]));
        __m256i any = _mm256_setzero_si256();
#pragma GCC unroll 32
        for (int j = 0; j < N; j++) {
            const __m256i equal2 = _mm256_and_si256(pair_same(c, pairs, j, c2), pairs.mask[j]);
            any = _mm256_or_si256(any, _mm256_and_si256(both01[j], equal2));
            both01[j] = _mm256_and_si256(equal1[j], equal2);
            equal1[j] = equal2;
        }
        if (!_mm256_testz_si256(any, any)) {
#pragma GCC unroll 32
            for (int j = 0; j < N; j++)
                tail[j] = both01[j];
            return q;
        }
    }
    return end;
}

// The match at p, where some lane of the N pairs gives the 3 bytes (tail
// holds the lanes of bytes 1 and 2 from pair_scan): slots in table order,
// the first longest wins, and one reaching its slot's limit (or m) ends the
// search. The lanes found hold their slots; the smallest is tried next, and
// whenever best grows the lanes that do not agree at byte best (which a
// longer match must) are dropped.
template <int N>
__attribute__((target("avx2"))) int pair_match(const unsigned char* data, size_t p, int m, const LzPairs& pairs,
                                               const __m256i* tail, const int* dist, const int* lim, int& slot)
{
    const unsigned char* cur = data + p;
    const __m256i none = _mm256_set1_epi8(-1);
    const __m256i c0 = _mm256_set1_epi8(char(cur[0]));
    __m256i cand[N], low = none;
    int found = 0;
#pragma GCC unroll 32
    for (int j = 0; j < N; j++) {
        const __m256i hits = _mm256_and_si256(pair_same(cur, pairs, j, c0), tail[j]);
        found += std::popcount(unsigned(_mm256_movemask_epi8(hits)));
        cand[j] = _mm256_or_si256(pairs.slots[j], _mm256_andnot_si256(hits, none));
        low = _mm256_min_epu8(low, cand[j]);
    }
    // A single lane found is the match.
    if (found == 1) {
        slot = smallest_pair_lane(low);
        return pair_match_length(cur, cur - dist[slot], m);
    }
    int best = 0;
    for (int k; (k = smallest_pair_lane(low)) != 0xFF;) {
        const int len = pair_match_length(cur, cur - dist[k], m);
        const __m256i drop = _mm256_set1_epi8(char(k));
        low = none;
        if (len > best) {
            best = len;
            slot = k;
            if (len >= lim[k] || len == m)
                break;
            const __m256i c = _mm256_set1_epi8(char(cur[best]));
#pragma GCC unroll 32
            for (int j = 0; j < N; j++) {
                const __m256i gone = _mm256_or_si256(_mm256_cmpeq_epi8(cand[j], drop),
                                                     _mm256_andnot_si256(pair_same(cur + best, pairs, j, c), none));
                cand[j] = _mm256_or_si256(cand[j], gone);
                low = _mm256_min_epu8(low, cand[j]);
            }
        } else {
#pragma GCC unroll 32
            for (int j = 0; j < N; j++) {
                cand[j] = _mm256_or_si256(cand[j], _mm256_cmpeq_epi8(cand[j], drop));
                low = _mm256_min_epu8(low, cand[j]);
            }
        }
    }
    return best;
}

using PairScan = size_t (*)(const unsigned char*, size_t, size_t, const LzPairs&, __m256i*);
using PairMatch = int (*)(const unsigned char*, size_t, int, const LzPairs&, const __m256i*, const int*, const int*,
                          int&);
struct PairCode {
    PairScan scan;
    PairMatch match;
};

// The scan and the match for every number of pairs, by that number.
template <size_t... N>
constexpr std::array<PairCode, sizeof...(N) + 1> pair_table(std::index_sequence<N...>)
{
    return {{{nullptr, nullptr}, {pair_scan<int(N) + 1>, pair_match<int(N) + 1>}...}};
}
constexpr auto PAIR_CODE = pair_table(std::make_index_sequence<AVX2_PAIRS>());
#endif

// The tokens of a compressed band as they are written: literal runs and
// matches, with the output's limit of no gain checked after every literal.
struct LzTokens {
    LzOutput& out;
    const unsigned char* table;  // where the part that must stay within limit begins
    size_t limit;
    const unsigned char* end;    // the end of the data
    unsigned char* literal_head;
    int literal_count;

    // Adds n literal bytes; false when the code no longer pays or fits. The
    // output only grows, so the limit, checked after every literal byte,
    // is passed within the bytes exactly when it is passed after the last.
    bool literals(const unsigned char* c, size_t n)
    {
        if (n == 0)
            return true;
        // The short runs between matches, which stay within their literal
        // run, are copied as 16 bytes where the data and the output have them.
        constexpr size_t SHORT = 16;
        if (n <= SHORT && size_t(end - c) >= SHORT && size_t(out.end - out.pos) > SHORT &&
            (literal_head ? literal_count : 0) + int(n) < LZ_MAX_LITERAL) {
            if (!literal_head) {
                literal_head = out.pos++;
                literal_count = 0;
            }
            memcpy(out.pos, c, SHORT);
            out.pos += n;
            literal_count += int(n);
            return size_t(out.pos - table) <= limit;
        }
        while (n > 0) {
            if (!literal_head) {
                if (!(literal_head = LZ_Reserve(out, 1)))
                    return false;
                literal_count = 0;
            }
            const size_t part = std::min(n, size_t(LZ_MAX_LITERAL - literal_count));
            unsigned char* b = LZ_Reserve(out, part);
            if (!b)
                return false;
            memcpy(b, c, part);
            c += part;
            n -= part;
            literal_count += int(part);
            if (literal_count == LZ_MAX_LITERAL) {
                *literal_head = LZ_MAX_LITERAL - 1;
                literal_head = nullptr;
            }
        }
        return size_t(out.pos - table) <= limit;
    }

    // Closes an open literal run.
    void close_run()
    {
        if (literal_head)
            *literal_head = static_cast<unsigned char>(literal_count - 1);
        literal_head = nullptr;
    }

    // Adds a match of len bytes through slot; false when it does not fit.
    bool match(int len, int slot)
    {
        close_run();
        unsigned char* t = LZ_Reserve(out, 2);
        if (!t)
            return false;
        const int code = len - LZ_MIN_MATCH;
        t[0] = static_cast<unsigned char>(0x80 | (code & 0x7F));
        t[1] = static_cast<unsigned char>(((code >> 7) << 6) | slot);
        return true;
    }
};

// Bytes before the data that a window load near the start may reach, and
// bytes of the data such loads may reach.
constexpr size_t HEAD_PAD = LZ_DISTANCES + WINDOW;
constexpr size_t HEAD_COPY = LZ_DISTANCES + WINDOW + LZ_MAX_MATCH;

#ifdef LZ_AVX2
// Where the host has AVX-512 (with its byte, funnel-shift and population-
// count extensions) the search works on bits: for 64 positions at a time (a
// block) and every slot, one comparison of 64 bytes gives the positions
// whose byte equals the one the slot's distance back. The positions where
// some slot gives the 3 bytes of a match follow from those bits, and so do
// the lengths of all 64 slots' matches at once.
// (GCC 12 takes the undefined vectors inside some of its AVX-512 intrinsics
// for uninitialised values.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
// Blocks of bits held: a match reaches at most 10 blocks beyond its start.
constexpr size_t BITS_RING = 32;

// The equality bits of the blocks computed so far, the last BITS_RING of
// them: equal[b % BITS_RING][k] bit j tells whether the byte at 64 b + j
// equals the byte distance[k] before it (both inside the data), and
// any[b % BITS_RING] bit j whether some slot gives 3 bytes there.
struct LzBits {
    alignas(64) uint64_t equal[BITS_RING][LZ_SLOTS];
    uint64_t any[BITS_RING];
    const unsigned char* data;
    const unsigned char* head;  // the data behind padding, for the blocks of the first 2048 bytes
    size_t size;
    size_t blocks;  // blocks of the data; block number blocks is all zero
    size_t done;    // blocks computed: those from run up to done
    size_t run;
    const int* dist;
    ptrdiff_t back[LZ_SLOTS];  // -dist
};

LZ_AVX512_TARGET void bits_block(LzBits& s, size_t b)
{
    uint64_t* equal = s.equal[b % BITS_RING];
    const size_t base = 64 * b;
    if (base >= s.size) {
        memset(equal, 0, sizeof s.equal[0]);
        return;
    }
    const __mmask64 inside = s.size - base >= 64 ? ~0ull : (1ull << (s.size - base)) - 1;
    const bool start = base < size_t(LZ_DISTANCES);
    if (!start && inside == ~0ull) {
        const unsigned char* at = s.data + base;
        const __m512i cur = _mm512_loadu_si512(at);
#pragma GCC unroll 16
        for (int k = 0; k < LZ_SLOTS; k++)
            equal[k] = _mm512_cmpeq_epi8_mask(cur, _mm512_loadu_si512(at + s.back[k]));
        return;
    }
    const unsigned char* view = start ? s.head : s.data;
    const __m512i cur = _mm512_maskz_loadu_epi8(inside, view + base);
    for (int k = 0; k < LZ_SLOTS; k++) {
        __mmask64 lanes = inside;
        const size_t d = size_t(s.dist[k]);
        if (start && d > base)
            lanes &= d - base >= 64 ? 0 : ~0ull << (d - base);
        const __m512i ref = _mm512_maskz_loadu_epi8(lanes, view + base - d);
        equal[k] = _mm512_mask_cmpeq_epi8_mask(lanes, cur, ref);
    }
}

// The positions of block b where some slot's bits hold at j, j + 1 and j + 2.
LZ_AVX512_TARGET void bits_any(LzBits& s, size_t b)
{
    const uint64_t* x = s.equal[b % BITS_RING];
    const uint64_t* y = s.equal[(b + 1) % BITS_RING];
    __m512i any = _mm512_setzero_si512();
#pragma GCC unroll 8
    for (int g = 0; g < LZ_SLOTS; g += 8) {
        const __m512i a = _mm512_load_si512(x + g), n = _mm512_load_si512(y + g);
        const __m512i t = _mm512_ternarylogic_epi64(a, _mm512_shrdi_epi64(a, n, 1), _mm512_shrdi_epi64(a, n, 2),
                                                    0x80);
        any = _mm512_or_si512(any, t);
    }
    s.any[b % BITS_RING] = _mm512_reduce_or_epi64(any);
}

// Computes the blocks from first up to n (at most the zero block); the
// search never comes back to the blocks before first, so those not yet
// computed are skipped.
LZ_AVX512_TARGET void bits_ensure(LzBits& s, size_t first, size_t n)
{
    n = std::min(n, s.blocks + 1);
    if (s.done < first)
        s.done = s.run = first;
    for (; s.done < n; s.done++) {
        bits_block(s, s.done);
        if (s.done > s.run)
            bits_any(s, s.done - 1);
    }
}

// The first position from p on where some slot gives 3 bytes; size for none.
LZ_AVX512_TARGET size_t bits_next(LzBits& s, size_t p)
{
    size_t b = p / 64;
    bits_ensure(s, b, b + 2);
    uint64_t w = s.any[b % BITS_RING] & (~0ull << (p % 64));
    while (!w) {
        if (++b >= s.blocks)
            return s.size;
        bits_ensure(s, b, b + 2);
        w = s.any[b % BITS_RING];
    }
    return 64 * b + size_t(std::countr_zero(w));
}

// The number of equal leading bytes of a and b from from on, at most m.
LZ_AVX512_TARGET int bits_length(const unsigned char* a, const unsigned char* b, int from, int m)
{
    for (int i = from; i < m; i += 64) {
        const __mmask64 lanes = m - i >= 64 ? ~0ull : (1ull << (m - i)) - 1;
        const uint64_t differ = ~_mm512_mask_cmpeq_epi8_mask(lanes, _mm512_maskz_loadu_epi8(lanes, a + i),
                                                             _mm512_maskz_loadu_epi8(lanes, b + i)) & lanes;
        if (differ)
            return i + std::countr_zero(differ);
    }
    return m;
}

// Slots matching beyond the first 64 bytes whose bytes are compared on
// their own (more go on with the bits).
constexpr int BITS_FEW_LONGER = 4;

// The slot of the first longest of the lengths (one byte per slot), unless
// a slot before it reached its limit (reached) after a longer match than
// all slots before it, which ends the search there; *length receives the
// slot's length.
template <class Length>
int bits_choose(const Length* lengths, int first, uint64_t reached, int* length)
{
    if (!(reached & ((1ull << first) - 1))) {
        *length = int(lengths[first]);
        return first;
    }
    int best = 0, slot = 0;
    for (int k = 0; k <= first; k++)
        if (int(lengths[k]) > best) {
            best = int(lengths[k]);
            slot = k;
            if (reached >> k & 1)
                break;
        }
    *length = best;
    return slot;
}

// bits_match for matches that some slots carry beyond 64 bytes: the bits of
// all slots, over as many blocks as the longest match covers.
LZ_AVX512_TARGET int bits_match_long(LzBits& s, size_t p, int m, const uint64_t* limits, int& slot)
{
    const size_t b = p / 64, words = (size_t(m) + 63) / 64;
    bits_ensure(s, b, b + words + 1);
    const __m512i shift = _mm512_set1_epi64(int64_t(p % 64)), one = _mm512_set1_epi64(1),
                  full = _mm512_set1_epi64(64), most = _mm512_set1_epi64(m);
    __m512i len[8];
    __mmask8 open[8];
    for (size_t i = 0; i < words; i++) {
        const uint64_t* x = s.equal[(b + i) % BITS_RING];
        const uint64_t* y = s.equal[(b + i + 1) % BITS_RING];
        __mmask8 going = 0;
#pragma GCC unroll 8
        for (int g = 0; g < 8; g++) {
            const __m512i w = _mm512_shrdv_epi64(_mm512_load_si512(x + 8 * g), _mm512_load_si512(y + 8 * g), shift);
            // The trailing ones of w.
            const __m512i ones = _mm512_popcnt_epi64(_mm512_andnot_si512(_mm512_add_epi64(w, one), w));
            len[g] = i == 0 ? ones : _mm512_mask_add_epi64(len[g], open[g], len[g], ones);
            open[g] = i == 0 ? _mm512_cmpeq_epu64_mask(ones, full) : _mm512_mask_cmpeq_epu64_mask(open[g], ones, full);
            going |= open[g];
        }
        if (!going)
            break;
    }
    __m512i top = _mm512_setzero_si512();
    uint64_t reached = 0;
    alignas(64) uint64_t length[LZ_SLOTS];
#pragma GCC unroll 8
    for (int g = 0; g < 8; g++) {
        len[g] = _mm512_min_epu64(len[g], most);
        top = _mm512_max_epu64(top, len[g]);
        reached |= uint64_t(_mm512_cmpge_epu64_mask(len[g], _mm512_min_epu64(_mm512_load_si512(limits + 8 * g), most)))
                   << (8 * g);
        _mm512_store_si512(length + 8 * g, len[g]);
    }
    const uint64_t best = _mm512_reduce_max_epu64(top);
    const __m512i bestv = _mm512_set1_epi64(int64_t(best));
    uint64_t first = 0;
#pragma GCC unroll 8
    for (int g = 0; g < 8; g++)
        first |= uint64_t(_mm512_cmpeq_epu64_mask(len[g], bestv)) << (8 * g);
    int found;
    slot = bits_choose(length, std::countr_zero(first), reached, &found);
    return found;
}

// The match at p (where some slot gives 3 bytes), of at most m bytes: the
// first longest in table order, unless a slot reached its limit (limits
// holds them) after a longer match than all slots before it, which ends the
// search.
//
// The bits give the lengths of all slots up to 64 bytes at once; the
// largest of the keys length x 256 + 255 - slot is the first longest. Slots
// that match beyond 64 bytes are longer than all others. When the first of
// them ends the search, or when there are few of them, only their bytes are
// compared further, in table order: the bits of the blocks that such a
// match covers are never computed. Else the bits go on for all slots.
LZ_AVX512_TARGET int bits_match(LzBits& s, size_t p, int m, const uint64_t* limits, int& slot)
{
    const size_t b = p / 64;
    bits_ensure(s, b, b + 2);
    const __m512i shift = _mm512_set1_epi64(int64_t(p % 64)), one = _mm512_set1_epi64(1),
                  most = _mm512_set1_epi64(m), full = _mm512_set1_epi64(64),
                  lanes = _mm512_setr_epi64(255, 254, 253, 252, 251, 250, 249, 248),
                  eight = _mm512_set1_epi64(8);
    const uint64_t* x = s.equal[b % BITS_RING];
    const uint64_t* y = s.equal[(b + 1) % BITS_RING];
    __m512i len[8], top = _mm512_setzero_si512(), slots = lanes;
    __mmask8 reached[8];
#pragma GCC unroll 8
    for (int g = 0; g < 8; g++) {
        const __m512i w = _mm512_shrdv_epi64(_mm512_load_si512(x + 8 * g), _mm512_load_si512(y + 8 * g), shift);
        // The trailing ones of w.
        len[g] = _mm512_min_epu64(_mm512_popcnt_epi64(_mm512_andnot_si512(_mm512_add_epi64(w, one), w)), most);
        top = _mm512_max_epu64(top, _mm512_or_si512(_mm512_slli_epi64(len[g], 8), slots));
        slots = _mm512_sub_epi64(slots, eight);
        reached[g] = _mm512_cmpge_epu64_mask(len[g], _mm512_min_epu64(_mm512_load_si512(limits + 8 * g), most));
    }
    const uint64_t key = _mm512_reduce_max_epu64(top);
    const int best = int(key >> 8), k = 255 - int(key & 255);
    uint64_t hit = 0;
#pragma GCC unroll 8
    for (int g = 0; g < 8; g++)
        hit |= uint64_t(reached[g]) << (8 * g);
    const bool before = hit & ((1ull << k) - 1);
    if (m > 64 && best == 64) {
        // k is the first slot that goes on.
        if (before)
            return bits_match_long(s, p, m, limits, slot);
        uint64_t longer = 0;
#pragma GCC unroll 8
        for (int g = 0; g < 8; g++)
            longer |= uint64_t(_mm512_cmpeq_epu64_mask(len[g], full)) << (8 * g);
        const unsigned char* cur = s.data + p;
        int n = bits_length(cur, cur - s.dist[k], 64, m);
        slot = k;
        if (n >= int(std::min<uint64_t>(limits[k], uint64_t(m))))
            return n;
        if (std::popcount(longer) > BITS_FEW_LONGER)
            return bits_match_long(s, p, m, limits, slot);
        for (uint64_t rest = longer & (longer - 1); rest; rest &= rest - 1) {
            const int j = std::countr_zero(rest);
            const int l = bits_length(cur, cur - s.dist[j], 64, m);
            if (l > n) {
                n = l;
                slot = j;
                if (l >= int(std::min<uint64_t>(limits[j], uint64_t(m))))
                    break;
            }
        }
        return n;
    }
    if (!before) {
        slot = k;
        return best;
    }
    // Some slot before the first longest reached its limit: table order.
    alignas(64) uint64_t length[LZ_SLOTS];
#pragma GCC unroll 8
    for (int g = 0; g < 8; g++)
        _mm512_store_si512(length + 8 * g, len[g]);
    int found;
    slot = bits_choose(length, k, hit, &found);
    return found;
}

// Codes data from p on with the bits; false when the code does not pay.
LZ_AVX512_TARGET bool bits_compress(LzTokens& tokens, const unsigned char* data, const unsigned char* head,
                                    size_t size, size_t p, const int* dist, const int* lim)
{
    LzBits s;
    s.data = data;
    s.head = head;
    s.size = size;
    s.blocks = (size + 63) / 64;
    s.done = s.run = 0;
    s.dist = dist;
    for (int k = 0; k < LZ_SLOTS; k++)
        s.back[k] = -ptrdiff_t(dist[k]);
    alignas(64) uint64_t limits[LZ_SLOTS];
    for (int k = 0; k < LZ_SLOTS; k++)
        limits[k] = uint64_t(lim[k]);
    const size_t first = size_t(dist[0]);
    while (p < size) {
        // The first slot is tried first, and a match through it that
        // reaches its limit ends the search: in long runs (white paper)
        // that needs no bits.
        if (p >= first && size - p > 2) {
            const int m = int(std::min<size_t>(size - p, LZ_MAX_MATCH)), limit = std::min(lim[0], m);
            const unsigned char* cur = data + p;
            if (limit > 64 && _mm512_cmpneq_epi8_mask(_mm512_loadu_si512(cur), _mm512_loadu_si512(cur - first)) == 0) {
                const int n = bits_length(cur, cur - first, 64, m);
                if (n >= limit) {
                    if (!tokens.match(n, 0))
                        return false;
                    p += size_t(n);
                    continue;
                }
            }
        }
        const size_t q = bits_next(s, p);
        if (!tokens.literals(data + p, q - p))
            return false;
        if (q >= size)
            break;
        int slot = 0;
        const int best = bits_match(s, q, int(std::min<size_t>(size - q, LZ_MAX_MATCH)), limits, slot);
        if (!tokens.match(best, slot))
            return false;
        p = q + size_t(best);
    }
    return true;
}
#pragma GCC diagnostic pop
#endif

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

    LzWindows windows;
    group_windows(dist, windows);
    // Near the start the windows are loaded from a copy of the data behind
    // padding, so that no load reaches before the data; the lanes that
    // reach the padding are left out.
    unsigned char head[HEAD_PAD + HEAD_COPY];
    memset(head, 0, HEAD_PAD);
    memcpy(head + HEAD_PAD, data, std::min(size, HEAD_COPY));
    const unsigned char* head_view = head + HEAD_PAD;

    LzTokens tokens{out, table, limit, data + size, nullptr, 0};
#ifdef LZ_AVX2
    if ((lz_search == LZ_SEARCH_BEST || lz_search == LZ_SEARCH_AVX512) && avx512_usable()) {
        if (!bits_compress(tokens, data, head_view, size, size_t(lead), dist, lim))
            return LZ_NO_GAIN;
        tokens.close_run();
        return 0;
    }
    LzPairs pairs;
    const bool paired = lz_search != LZ_SEARCH_SSE2 && avx2_usable();
    if (paired)
        pair_windows(windows, pairs);
#endif
    LzScan scan;
    bool next = false;
    size_t p = size_t(lead);
    while (p < size) {
        const size_t r = size - p;
        const int m = int(std::min<size_t>(r, LZ_MAX_MATCH));
        int best = 0, best_slot = 0;
#ifdef LZ_AVX2
        if (paired && p >= size_t(windows.reach) && r > 2) {
            // Literals up to the next position with a match.
            __m256i tail[AVX2_PAIRS];
            const size_t q = PAIR_CODE[size_t(pairs.count)].scan(data, p, size - 2, pairs, tail);
            if (!tokens.literals(data + p, q - p))
                return LZ_NO_GAIN;
            p = q;
            if (q == size - 2)
                continue;
            best = PAIR_CODE[size_t(pairs.count)].match(data, p, int(std::min<size_t>(size - p, LZ_MAX_MATCH)), pairs, tail,
                                             dist, lim, best_slot);
            if (!tokens.match(best, best_slot))
                return LZ_NO_GAIN;
            p += size_t(best);
            continue;
        }
#endif
        if (r > 2) {
            // A position gets a match exactly when some window finds a lane.
            const bool start = p < size_t(windows.reach);
            const unsigned char* view = start ? head_view : data;
            next = test_any_position(view, p, windows, scan, next) ? false : true;
            if (!next)
                best = start ? best_match<true>(data, view, p, m, scan, windows, dist, lim, best_slot)
                             : best_match<false>(data, view, p, m, scan, windows, dist, lim, best_slot);
        }
        if (best >= LZ_MIN_MATCH) {
            if (!tokens.match(best, best_slot))
                return LZ_NO_GAIN;
            p += size_t(best);
        } else if (!tokens.literals(data + p++, 1)) {
            return LZ_NO_GAIN;
        }
    }
    tokens.close_run();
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
        // The source may overlap the bytes being produced. From o - d on the
        // bytes repeat with period d, so each copy from there may take all
        // that is written so far: the copies double in length.
        const unsigned char* from = out + o - d;
        for (size_t done = 0; done < n;) {
            size_t chunk = std::min(done + d, n - done);
            memcpy(out + o + done, from, chunk);
            done += chunk;
        }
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
    const size_t rl = size_t(row_length), rs = size_t(rows), n = TRANSPOSE_BLOCK;
    const size_t full_cols = rl / n * n, full_rows = rs / n * n;
    for (size_t i = 0; i < full_cols; i += n)
        for (size_t j = 0; j < full_rows; j += n)
            transpose_block(src + j * rl + i, rl, dst + i * rs + j, rs);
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

bool LZ_SetSearch(LzSearch search)
{
    bool have = search == LZ_SEARCH_BEST;
#if defined(__SSE2__) && !defined(OVK_PORTABLE_VECTORS)
    have = have || search == LZ_SEARCH_SSE2;
#else
    have = have || search == LZ_SEARCH_PORTABLE;
#endif
#ifdef LZ_AVX2
    have = have || (search == LZ_SEARCH_AVX2 && avx2_usable()) || (search == LZ_SEARCH_AVX512 && avx512_usable());
#endif
    if (have)
        lz_search = search;
    return have;
}

}  // namespace ovk
