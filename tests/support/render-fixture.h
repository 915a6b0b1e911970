// Test helpers for the renderers: a printer record on a PPD of the test
// folder (no library start: the renderers only read the printer's PPD marks
// and queue options), page images built in memory as P4, CUPS raster or
// bitcmyk streams, and a renderer run into memory and read back.
#ifndef OVK_TEST_RENDER_FIXTURE_H
#define OVK_TEST_RENDER_FIXTURE_H

#include <cups/raster.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "ovk.h"
#include "ppd.h"
#include "printer-streams.h"
#include "raster.h"
#include "render.h"
#include "sandbox.h"

namespace ovk_test {

// A printer on tests/support/render/render.ppd, with its defaults marked
// unless asked not to (then it has no page size of the PPD).
struct TestPrinter {
    ovk::QueueHandle queue{nullptr};
    ovk::Printer printer{};
    std::string name = "render";
    std::string path = std::string(OVK_TEST_SUPPORT_DIR) + "/render/render.ppd";

    explicit TestPrinter(bool mark_defaults = true)
    {
        printer.queue_name = name.data();
        printer.ppd_path = path.data();
        printer.ppd = ovk::ppdOpenFile(path.c_str());
        printer.queue = &queue;
        if (printer.ppd && mark_defaults)
            ovk::ppdMarkDefaults(printer.ppd);
    }
    ~TestPrinter()
    {
        ovk::OVK_FreeCUPSOptions(&queue);
        ovk::ppdClose(printer.ppd);
    }
    TestPrinter(const TestPrinter&) = delete;
    TestPrinter& operator=(const TestPrinter&) = delete;

    ovk::Printer* get() { return &printer; }
    // Marks a PPD choice.
    void mark(const char* keyword, const char* choice) { ovk::ppdMarkOption(printer.ppd, keyword, choice, 0); }
    // Sets a queue option (a name the PPD does not know).
    void option(const char* name, const char* value) { ovk::OVK_UpdateCUPSOption(&queue, name, value); }
    // The PJL job header the renderers write for job 7 of "op1", "report".
    std::string pjl_header()
    {
        return capture([&](FILE* out) {
            ovk::OVK_PrintPJLHeader(&printer, out, 7, "op1", "report");
            return 1;
        });
    }
    std::string pjl_trailer()
    {
        return capture([&](FILE* out) {
            ovk::OVK_PrintPJLTrailer(&printer, out);
            return 1;
        });
    }

    // What fn writes into a memory stream.
    static std::string capture(const std::function<int(FILE*)>& fn, int* result = nullptr)
    {
        char* buf = nullptr;
        size_t size = 0;
        FILE* out = open_memstream(&buf, &size);
        int r = fn(out);
        fclose(out);
        std::string data(buf, size);
        free(buf);
        if (result)
            *result = r;
        return data;
    }
};

// A diagonal line pattern that every band code shrinks.
inline bool diagonal(int x, int y)
{
    return (x + y) % 37 < 3;
}

// The bytes of a list of values.
inline Bytes bytes(std::initializer_list<int> list)
{
    Bytes b;
    for (int v : list)
        b.push_back(static_cast<unsigned char>(v));
    return b;
}

// n bytes of s from at on.
inline Bytes slice(const std::string& s, size_t at, size_t n)
{
    return Bytes(s.begin() + at, s.begin() + at + n);
}

// A 1-bit page: pixel(x, y) true is black.
inline std::string pbm_page(int width, int height, const std::function<bool(int, int)>& pixel)
{
    std::string s = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
    int bpl = (width + 7) / 8;
    for (int y = 0; y < height; y++)
        for (int i = 0; i < bpl; i++) {
            unsigned char b = 0;
            for (int k = 0; k < 8; k++)
                if (8 * i + k < width && pixel(8 * i + k, y))
                    b |= static_cast<unsigned char>(0x80 >> k);
            s += static_cast<char>(b);
        }
    return s;
}

// A 4-bit CMYK page (no header): ink(x, y) gives the C M Y K bits, C highest.
inline std::string cmyk_page(int width, int height, const std::function<int(int, int)>& ink)
{
    std::string s;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x += 2)
            s += static_cast<char>((ink(x, y) & 15) << 4 | (x + 1 < width ? ink(x + 1, y) & 15 : 0));
    return s;
}

// Pseudo-random bits that no band code shrinks.
inline bool noise(int x, int y)
{
    unsigned v = static_cast<unsigned>(x) * 2654435761u ^ static_cast<unsigned>(y) * 40503u;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    return (v >> 15) & 1;
}

// A stream over the bytes (closed by the caller).
inline FILE* memory_stream(const std::string& bytes)
{
    FILE* f = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), f);
    rewind(f);
    return f;
}

// A CUPS raster stream of 1-bit pages with the given copies each.
inline std::string raster_pages(int width, int height, const std::vector<int>& copies,
                                const std::function<bool(int, int, int)>& pixel)
{
    FILE* f = tmpfile();
    cups_raster_t* r = cupsRasterOpen(fileno(f), CUPS_RASTER_WRITE);
    for (size_t page = 0; page < copies.size(); page++) {
        cups_page_header2_t h{};
        h.cupsWidth = unsigned(width);
        h.cupsHeight = unsigned(height);
        h.cupsBitsPerColor = 1;
        h.cupsBitsPerPixel = 1;
        h.cupsBytesPerLine = unsigned((width + 7) / 8);
        h.cupsColorSpace = CUPS_CSPACE_K;
        h.cupsColorOrder = CUPS_ORDER_CHUNKED;
        h.NumCopies = unsigned(copies[page]);
        h.HWResolution[0] = h.HWResolution[1] = 600;
        cupsRasterWriteHeader2(r, &h);
        std::vector<unsigned char> line(h.cupsBytesPerLine);
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++)
                if (pixel(int(page), x, y))
                    line[size_t(x / 8)] |= static_cast<unsigned char>(0x80 >> (x % 8));
                else
                    line[size_t(x / 8)] &= static_cast<unsigned char>(~(0x80 >> (x % 8)));
            cupsRasterWritePixels(r, line.data(), h.cupsBytesPerLine);
        }
    }
    cupsRasterClose(r);
    fflush(f);
    std::string data(size_t(ftell(f)), '\0');
    rewind(f);
    if (fread(data.data(), 1, data.size(), f) != data.size())
        data.clear();
    fclose(f);
    return data;
}

// Finds the printer stream between the PJL header and trailer; false when
// the stream is not framed by them.
inline bool strip_pjl(const std::string& stream, const std::string& header, const std::string& trailer, size_t& begin,
                      size_t& end)
{
    if (stream.size() < header.size() + trailer.size() || stream.compare(0, header.size(), header) != 0 ||
        stream.compare(stream.size() - trailer.size(), trailer.size(), trailer) != 0)
        return false;
    begin = header.size();
    end = stream.size() - trailer.size();
    return true;
}

// What one renderer run gave: its result, its stream, the pages read back
// from the stream, and why reading it back failed ("" when it read).
struct Rendered {
    int result = -1;
    std::string stream;
    std::vector<StreamPage> pages;
    std::string error;
};

// A reader of one printer language's stream: parse_qrl2, parse_qrlc or parse_gdi.
using StreamParser = std::string (*)(const std::string&, size_t, size_t, std::vector<StreamPage>&);

// Runs renderer into memory and reads its stream back: the printer stream
// between tp's PJL header and trailer is read with parse, and its bands are
// decoded (with checksums: their byte sums checked).
inline Rendered render_stream(TestPrinter& tp, const std::function<int(FILE*)>& renderer, StreamParser parse,
                              bool checksums)
{
    Rendered r;
    r.stream = TestPrinter::capture(renderer, &r.result);
    size_t begin, end;
    if (!strip_pjl(r.stream, tp.pjl_header(), tp.pjl_trailer(), begin, end))
        r.error = "stream is not framed by the PJL header and trailer";
    else if ((r.error = parse(r.stream, begin, end, r.pages)).empty())
        r.error = decode_pages(r.pages, checksums);
    return r;
}

}  // namespace ovk_test

#endif
