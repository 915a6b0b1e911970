// Test helpers: readers of the printer streams the raster drivers write
// (QRL II, QRL-C, GDI), written from the byte formats alone; the bands are
// decoded with the band decoders and put together into page images, which
// tests compare with Ghostscript's own pages cropped as a driver crops them.
#ifndef OVK_TEST_PRINTER_STREAMS_H
#define OVK_TEST_PRINTER_STREAMS_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "band-decoders.h"

namespace ovk_test {

// One plane of a band as the stream carries it.
struct StreamPlane {
    int mode = -1;          // wire value
    Bytes code;             // encoded bytes
    uint32_t checksum = 0;  // QRL streams only
};

struct StreamBand {
    size_t offset = 0;  // of the band (QRL-C: of its band header) in the stream
    int number = -1;
    int width_bits = 0;
    int lines = 0;
    std::vector<StreamPlane> planes;
};

struct StreamPage {
    size_t offset = 0;    // of the page-start record or page header
    Bytes record;         // QRL: the 17-byte page-start record
    std::string header;   // GDI: the page header text
    int end_copies = -1;  // QRL: copies of the end-of-page record after the page
    std::vector<StreamBand> bands;
    std::vector<Bytes> image;  // per plane: the decoded bands one after the other
    int bytes_per_row = 0;
    int rows() const { return bytes_per_row ? int(image.empty() ? 0 : image[0].size() / bytes_per_row) : 0; }
};

inline unsigned long get_be(const std::string& s, size_t at, int n)
{
    unsigned long v = 0;
    for (int i = 0; i < n; i++)
        v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

inline uint32_t byte_sum(const Bytes& b)
{
    uint32_t sum = 0;
    for (unsigned char c : b)
        sum += c;
    return sum;
}

// Reads the 17-byte page-start record of a QRL stream at pos into page;
// false when there is none.
inline bool read_page_start(const std::string& s, size_t& pos, size_t end, StreamPage& page)
{
    if (pos + 17 > end || s[pos] != 0)
        return false;
    page.offset = pos;
    page.record.assign(s.begin() + pos, s.begin() + pos + 17);
    pos += 17;
    return true;
}

// Reads a QRL plane of length bytes at pos: its code and the byte sum after
// it; false when the length does not fit the stream.
inline bool read_checksummed(const std::string& s, size_t& pos, size_t end, size_t length, StreamPlane& plane)
{
    if (length < 4 || pos + length > end)
        return false;
    plane.code.assign(s.begin() + pos, s.begin() + pos + length - 4);
    plane.checksum = uint32_t(get_be(s, pos + length - 4, 4));
    pos += length;
    return true;
}

// Reads the bands of a QRL II stream between the PJL header and trailer.
inline std::string parse_qrl2(const std::string& s, size_t pos, size_t end, std::vector<StreamPage>& pages)
{
    pages.clear();
    for (;;) {
        StreamPage page;
        if (!read_page_start(s, pos, end, page))
            return "no page-start record at " + std::to_string(pos);
        while (pos < end && static_cast<unsigned char>(s[pos]) == 0x0C) {
            if (pos + 11 > end)
                return "truncated band header at " + std::to_string(pos);
            StreamBand band;
            band.offset = pos;
            band.number = static_cast<unsigned char>(s[pos + 1]);
            band.width_bits = int(get_be(s, pos + 2, 2));
            band.lines = int(get_be(s, pos + 4, 2));
            StreamPlane plane;
            plane.mode = static_cast<unsigned char>(s[pos + 6]);
            size_t length = get_be(s, pos + 7, 4);
            pos += 11;
            if (!read_checksummed(s, pos, end, length, plane))
                return "band length out of the stream at " + std::to_string(band.offset);
            band.planes.push_back(plane);
            page.bands.push_back(band);
        }
        if (pos + 3 > end || s[pos] != 0x01)
            return "no end-of-page record at " + std::to_string(pos);
        page.end_copies = int(get_be(s, pos + 1, 2));
        pos += 3;
        pages.push_back(page);
        if (pos == end)
            return "";
    }
}

// Reads the bands of a QRL-C stream between the PJL header and trailer.
inline std::string parse_qrlc(const std::string& s, size_t pos, size_t end, std::vector<StreamPage>& pages)
{
    pages.clear();
    for (;;) {
        StreamPage page;
        if (!read_page_start(s, pos, end, page))
            return "no page-start record at " + std::to_string(pos);
        for (;;) {
            size_t at = pos;
            if (!page.bands.empty()) {
                if (pos + 2 > end || s[pos] != 0 || static_cast<unsigned char>(s[pos + 1]) != 0x0C)
                    break;
                pos++;
            } else if (pos >= end || static_cast<unsigned char>(s[pos]) != 0x0C) {
                break;
            }
            if (pos + 6 > end)
                return "truncated band header at " + std::to_string(at);
            StreamBand band;
            band.offset = at;
            band.number = static_cast<unsigned char>(s[pos + 1]);
            band.width_bits = int(get_be(s, pos + 2, 2));
            band.lines = int(get_be(s, pos + 4, 2));
            pos += 6;
            for (int n = 1; n <= 4; n++) {
                if (pos + 6 > end || static_cast<unsigned char>(s[pos]) != n)
                    return "no plane " + std::to_string(n) + " at " + std::to_string(pos);
                StreamPlane plane;
                plane.mode = static_cast<unsigned char>(s[pos + 1]);
                size_t length = get_be(s, pos + 2, 4);
                pos += 6;
                if (!read_checksummed(s, pos, end, length, plane))
                    return "plane length out of the stream at " + std::to_string(pos);
                band.planes.push_back(plane);
            }
            page.bands.push_back(band);
        }
        if (pos + 4 > end || s[pos] != 0 || s[pos + 1] != 1)
            return "no end-of-page record at " + std::to_string(pos);
        page.end_copies = int(get_be(s, pos + 2, 2));
        pos += 4;
        pages.push_back(page);
        if (pos == end)
            return "";
    }
}

// Reads the pages of a GDI stream between the PJL header and trailer; the
// job end block must follow the last page.
inline std::string parse_gdi(const std::string& s, size_t pos, size_t end, std::vector<StreamPage>& pages)
{
    static const std::string start = "$PJL BITMAP START\r\n";
    static const std::string end_block =
        "$PJL PRINT 4\r\n$PJL EOJ\r\n$PJL SYNC\r\n$PJL RELEASE 0 2047\r\n$PJL GARBAGE\r\n";
    pages.clear();
    for (;;) {
        if (s.compare(pos, end - pos, end_block) == 0 && !pages.empty())
            return "";
        size_t text_end = s.find(start, pos);
        if (s.compare(pos, 4, "$PJL") != 0 || text_end == std::string::npos || text_end >= end)
            return "no page header at " + std::to_string(pos);
        StreamPage page;
        page.offset = pos;
        page.header = s.substr(pos, text_end + start.size() - pos);
        pos = text_end + start.size();
        while (pos + 12 <= end && s.compare(pos, 4, "$PJL") != 0) {
            StreamBand band;
            band.offset = pos;
            size_t length = get_be(s, pos, 4);
            band.number = int(get_be(s, pos + 4, 2));
            StreamPlane plane;
            plane.mode = static_cast<unsigned char>(s[pos + 6]);
            if (s[pos + 7] != 0)
                return "band header byte 7 is not zero at " + std::to_string(pos);
            band.lines = int(get_be(s, pos + 8, 2));
            band.width_bits = int(get_be(s, pos + 10, 2));
            if (length < 8 || pos + 12 + length - 8 > end)
                return "band length out of the stream at " + std::to_string(pos);
            plane.code.assign(s.begin() + pos + 12, s.begin() + pos + 12 + length - 8);
            pos += 12 + length - 8;
            band.planes.push_back(plane);
            page.bands.push_back(band);
        }
        pages.push_back(page);
    }
}

// Decodes every band of the pages into their images and checks the band
// numbers, sizes and (with checksums) the byte sums.  Empty on success.
inline std::string decode_pages(std::vector<StreamPage>& pages, bool checksums)
{
    for (size_t p = 0; p < pages.size(); p++) {
        StreamPage& page = pages[p];
        page.image.clear();
        for (size_t b = 0; b < page.bands.size(); b++) {
            const StreamBand& band = page.bands[b];
            std::string where = "page " + std::to_string(p + 1) + " band " + std::to_string(b);
            if (band.number != int(b & 0xFF))
                return where + ": numbered " + std::to_string(band.number);
            if (band.width_bits % 8 || (page.bytes_per_row && page.bytes_per_row != band.width_bits / 8))
                return where + ": band width " + std::to_string(band.width_bits);
            page.bytes_per_row = band.width_bits / 8;
            page.image.resize(band.planes.size());
            for (size_t i = 0; i < band.planes.size(); i++) {
                const StreamPlane& plane = band.planes[i];
                if (checksums && byte_sum(plane.code) != plane.checksum)
                    return where + ": checksum differs";
                Bytes rows;
                std::string e = decode_band(plane.mode, plane.code.data(), plane.code.size(), band.lines,
                                            page.bytes_per_row, rows);
                if (!e.empty())
                    return where + ": " + e;
                page.image[i].insert(page.image[i].end(), rows.begin(), rows.end());
            }
        }
    }
    return "";
}

// One page image of Ghostscript: 1-bit rows (pbmraw) or 4-bit rows (bitcmyk).
struct GsPage {
    int width = 0;
    int height = 0;
    int bytes_per_line = 0;
    Bytes data;
    const unsigned char* row(int y) const { return data.data() + size_t(y) * size_t(bytes_per_line); }
};

// Splits a stream of raw P4 pages (comment lines after the magic allowed).
inline std::vector<GsPage> read_pbm_pages(const std::string& s)
{
    std::vector<GsPage> pages;
    size_t pos = 0;
    auto next_line = [&](std::string& line) {
        size_t nl = s.find('\n', pos);
        if (nl == std::string::npos)
            return false;
        line = s.substr(pos, nl - pos);
        pos = nl + 1;
        return true;
    };
    std::string line;
    while (pos < s.size() && next_line(line) && line == "P4") {
        GsPage page;
        while (next_line(line) && line[0] == '#') {
        }
        if (sscanf(line.c_str(), "%d %d", &page.width, &page.height) != 2)
            break;
        page.bytes_per_line = (page.width + 7) / 8;
        size_t size = size_t(page.bytes_per_line) * size_t(page.height);
        if (pos + size > s.size())
            break;
        page.data.assign(s.begin() + pos, s.begin() + pos + size);
        pos += size;
        pages.push_back(page);
    }
    return pages;
}

// Splits a bitcmyk stream into pages of width x height pixels.
inline std::vector<GsPage> read_cmyk_pages(const std::string& s, int width, int height)
{
    std::vector<GsPage> pages;
    size_t line = size_t(width + 1) / 2, size = line * size_t(height);
    for (size_t pos = 0; size && pos + size <= s.size(); pos += size) {
        GsPage page;
        page.width = width;
        page.height = height;
        page.bytes_per_line = int(line);
        page.data.assign(s.begin() + pos, s.begin() + pos + size);
        pages.push_back(page);
    }
    return pages;
}

// Pixel x of row y: 1 = black (PBM).
inline int pbm_pixel(const GsPage& page, int x, int y)
{
    if (x < 0 || x >= page.width || y < 0 || y >= page.height)
        return 0;
    return (page.row(y)[x / 8] >> (7 - x % 8)) & 1;
}

// Colourant bits of pixel x of row y, C M Y K from the high bit; 0 outside.
inline int cmyk_pixel(const GsPage& page, int x, int y)
{
    if (x < 0 || x >= page.width || y < 0 || y >= page.height)
        return 0;
    unsigned char b = page.row(y)[x / 2];
    return x % 2 ? b & 0x0F : b >> 4;
}

// The bit a QRL-C plane holds for a pixel of a bitcmyk page: 1 where the
// colourant is absent; yellow is dropped where all four colourants meet.
inline int cmyk_plane_bit(const GsPage& page, int plane, int x, int y)
{
    int ink = cmyk_pixel(page, x, y);
    int bit = ink >> (3 - plane) & 1;
    if (plane == 2 && ink == 15)
        bit = 0;
    return 1 - bit;
}

// Compares a decoded page with Ghostscript's page as a driver crops it: the
// first y_offset rows and x_offset columns removed, copy_bytes bytes of each
// row and height rows taken.  bit(gs page, x, y) gives the bit expected in
// plane `plane`; where the driver puts no line the band holds `blank`.
template <typename BitFn>
std::string compare_page(const StreamPage& page, size_t plane, const GsPage& gs, int x_offset, int y_offset,
                         int copy_bytes, int height, unsigned char blank, BitFn bit)
{
    if (plane >= page.image.size())
        return "no plane " + std::to_string(plane);
    if (page.rows() < height)
        return "page has " + std::to_string(page.rows()) + " rows, expected " + std::to_string(height);
    const Bytes& img = page.image[plane];
    for (int y = 0; y < page.rows(); y++) {
        const unsigned char* row = img.data() + size_t(y) * size_t(page.bytes_per_row);
        for (int i = 0; i < page.bytes_per_row; i++) {
            unsigned char want = blank;
            if (y < height && i < copy_bytes) {
                want = 0;
                for (int b = 0; b < 8; b++)
                    want = static_cast<unsigned char>(want << 1 | bit(gs, x_offset + 8 * i + b, y_offset + y));
            }
            if (row[i] != want) {
                char msg[160];
                snprintf(msg, sizeof msg, "plane %zu row %d byte %d is 0x%02X, expected 0x%02X", plane, y, i, row[i],
                         want);
                return msg;
            }
        }
    }
    return "";
}

}  // namespace ovk_test

#endif
