// Test helpers: decoders of the band codes the printers read (line RLE, run
// vectors, LZ through the codec's own decoder, raw), written from the byte
// formats alone so that they check the encoders rather than repeat them.
#ifndef OVK_TEST_BAND_DECODERS_H
#define OVK_TEST_BAND_DECODERS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "raster.h"

namespace ovk_test {

using Bytes = std::vector<unsigned char>;

// Decodes a line-RLE band of lines rows of bytes_per_row bytes. The encoded
// band must be used exactly, its padding (zero bytes up to a multiple of 4)
// included. Empty string on success, else what is wrong.
inline std::string decode_rle_band(const unsigned char* in, size_t length, int lines,
                                   int bytes_per_row, Bytes& out)
{
    out.assign(size_t(lines) * size_t(bytes_per_row), 0);
    size_t ip = 0;
    for (int row = 0; row < lines; row++) {
        unsigned char* line = out.data() + size_t(row) * size_t(bytes_per_row);
        size_t o = 0;
        while (o < size_t(bytes_per_row)) {
            if (ip >= length)
                return "truncated at row " + std::to_string(row);
            unsigned h = in[ip++];
            unsigned count = h & 0x3F;
            bool wide = h & 0x80;
            if (wide) {
                if (ip >= length)
                    return "truncated two-byte header";
                count = (count << 8) | in[ip++];
            }
            bool repeat = h & 0x40;
            size_t n = repeat ? (wide ? 16385 : 65) - count : count + 1;
            if (n > size_t(bytes_per_row) - o)
                return "record crosses the end of row " + std::to_string(row);
            if (repeat) {
                if (ip >= length)
                    return "truncated repeat";
                std::fill(line + o, line + o + n, in[ip++]);
            } else {
                if (n > length - ip)
                    return "truncated literal";
                std::copy(in + ip, in + ip + n, line + o);
                ip += n;
            }
            o += n;
        }
    }
    size_t padded = (ip + 3) & ~size_t(3);
    if (length != padded)
        return "encoded length " + std::to_string(length) + ", expected " + std::to_string(padded);
    for (; ip < length; ip++)
        if (in[ip] != 0)
            return "padding is not zero";
    return "";
}

// Decodes a run-vector band (records, end marker, padding) into 1-bit rows;
// the runs are 1 bits. Empty string on success, else what is wrong.
inline std::string decode_runs_band(const unsigned char* in, size_t length, int lines,
                                    int bytes_per_row, Bytes& out)
{
    out.assign(size_t(lines) * size_t(bytes_per_row), 0);
    const long long row_bits = 8LL * bytes_per_row;
    long long position = 0;  // row * row_bits + start of the previous run
    size_t ip = 0;
    for (;;) {
        if (ip + 2 > length)
            return "no end marker";
        unsigned b0 = in[ip], b1 = in[ip + 1];
        long long step;
        long long run;
        if ((b0 & 0x80) == 0) {
            if (b0 == 0 && b1 == 0) {
                ip += 2;
                break;
            }
            run = b0 & 0x3F;
            step = ((b0 & 0x40) ? row_bits : 0) + int8_t(b1);
            ip += 2;
        } else if ((b0 & 0xC0) == 0x80) {
            if (ip + 4 > length)
                return "truncated medium record";
            unsigned first = (b0 << 8) | b1;
            unsigned second = (unsigned(in[ip + 2]) << 8) | in[ip + 3];
            if ((second & 0xC000) != 0x8000)
                return "bad second word of a medium record";
            long long delta = first & 0x1FFF;
            if (first & 0x2000)
                delta -= 0x2000;
            step = ((second >> 12) & 3) * row_bits + delta;
            run = second & 0xFFF;
            ip += 4;
        } else {
            if (ip + 6 > length)
                return "truncated long record";
            uint32_t first = (uint32_t(b0) << 24) | (uint32_t(b1) << 16) | (uint32_t(in[ip + 2]) << 8) |
                             in[ip + 3];
            unsigned second = (unsigned(in[ip + 4]) << 8) | in[ip + 5];
            if ((second & 0xC000) != 0xC000)
                return "bad second word of a long record";
            long long distance = first & 0x1FFFFFFF;
            if (first & 0x20000000)
                distance -= 0x20000000;
            step = distance;
            run = second & 0x3FFF;
            ip += 6;
        }
        position += step;
        if (run < 1 || position < 0)
            return "bad record at byte " + std::to_string(ip);
        long long row = position / row_bits, start = position % row_bits;
        if (row >= lines || start + run > row_bits)
            return "run outside the band at byte " + std::to_string(ip);
        // Runs are maximal: none touches or overlaps one already set.
        unsigned char* line = out.data() + size_t(row) * size_t(bytes_per_row);
        auto bit_set = [line](long long bit) { return (line[bit / 8] >> (7 - bit % 8)) & 1; };
        for (long long bit = std::max(start - 1, 0LL); bit < std::min(start + run + 1, row_bits); bit++)
            if (bit_set(bit))
                return "run at byte " + std::to_string(ip) + " touches another run";
        for (long long bit = start; bit < start + run; bit++)
            line[bit / 8] |= static_cast<unsigned char>(0x80 >> (bit % 8));
    }
    size_t expected = ip % 4 ? ip + 2 : ip;
    if (length != expected)
        return "encoded length " + std::to_string(length) + ", expected " + std::to_string(expected);
    for (; ip < length; ip++)
        if (in[ip] != 0)
            return "padding is not zero";
    return "";
}

// Decodes a band sent in a mode (BAND_MODE_RAW, _RUNS, _RLE or _LZ, or the
// QRL-C wire values 10, 13, 14, 17). Empty string on success.
inline std::string decode_band(int mode, const unsigned char* in, size_t length, int lines,
                               int bytes_per_row, Bytes& out)
{
    const size_t size = size_t(lines) * size_t(bytes_per_row);
    switch (mode) {
    case ovk::BAND_MODE_RAW:
    case 10:
        if (length != size)
            return "raw band of " + std::to_string(length) + " bytes, expected " + std::to_string(size);
        out.assign(in, in + length);
        return "";
    case ovk::BAND_MODE_RUNS:
    case 13:
        return decode_runs_band(in, length, lines, bytes_per_row, out);
    case ovk::BAND_MODE_RLE:
    case 14:
        return decode_rle_band(in, length, lines, bytes_per_row, out);
    case ovk::BAND_MODE_LZ: {
        out.assign(size, 0);
        Bytes work(size);
        int used = ovk::LZ_DecompressBand(in, length, out.data(), bytes_per_row, lines, work.data());
        if (used < 0)
            return "LZ band does not decode";
        if (size_t(used) != length)
            return "LZ band uses " + std::to_string(used) + " of " + std::to_string(length) + " bytes";
        return "";
    }
    default:
        return "unknown band mode " + std::to_string(mode);
    }
}

}  // namespace ovk_test

#endif
