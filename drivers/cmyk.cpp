// CMYK page reader: cuts Ghostscript's headerless bitcmyk stream into pages
// of the size the caller gives and splits every line into four 1-bit planes
// (C, M, Y, K; 1 = no colourant).
#include "raster.h"
#include "raster-private.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace ovk {
namespace {

// Widest page accepted, so that line sizes stay far inside an int.
constexpr int MAX_PAGE_WIDTH = 1 << 24;

// For every input byte (two pixels, the first in the high nibble, each
// C M Y K from the top bit) the two colourant bits of each plane, C in the
// lowest byte lane up to K in the highest, the first pixel in the higher bit.
// A pixel with all four colourants loses its yellow.
constexpr std::array<uint32_t, 256> make_split_table()
{
    std::array<uint32_t, 256> table{};
    for (int b = 0; b < 256; b++) {
        uint32_t lanes = 0;
        for (int half = 0; half < 2; half++) {
            int n = half == 0 ? b >> 4 : b & 15;
            uint32_t c = (n >> 3) & 1, m = (n >> 2) & 1, y = (n >> 1) & 1, k = n & 1;
            if (n == 15)
                y = 0;
            int shift = half == 0 ? 1 : 0;
            lanes |= (c << shift) | (m << (8 + shift)) | (y << (16 + shift)) | (k << (24 + shift));
        }
        table[size_t(b)] = lanes;
    }
    return table;
}

constexpr std::array<uint32_t, 256> split_table = make_split_table();

int top_lines(const CMYKImage* img)
{
    return std::min(img->y_offset, img->height - 1);
}

int left_pixels(const CMYKImage* img)
{
    return std::min(img->x_offset, img->width);
}

void free_buffers(CMYKImage* img)
{
    free(img->line.buffer);
    img->line.buffer = nullptr;
    for (auto& plane : img->line.planes) {
        free(plane);
        plane = nullptr;
    }
}

// Splits the input line into the four planes.
void split_line(CMYKImage* img)
{
    const unsigned char* in = img->line.buffer;
    int n = img->line.bytes_per_line;
    unsigned char** planes = img->line.planes;
    for (int g = 0, i = 0; i < n; g++, i += 4) {
        uint32_t acc = 0;
        for (int j = 0; j < 4; j++)
            acc = (acc << 2) | (i + j < n ? split_table[in[i + j]] : 0);
        planes[0][g] = static_cast<unsigned char>(~acc);
        planes[1][g] = static_cast<unsigned char>(~(acc >> 8));
        planes[2][g] = static_cast<unsigned char>(~(acc >> 16));
        planes[3][g] = static_cast<unsigned char>(~(acc >> 24));
    }
}

// Reads a line through the ring (straight from the stream when there is
// none) into the line buffer, its left margin removed and what the stream
// does not give zero-filled; false when the stream gives nothing.
bool read_line(CMYKImage* img)
{
    const size_t n = size_t(img->line.bytes_per_line);
    unsigned char* buf = img->line.buffer;
    size_t got;
    const unsigned char* line = PageAhead_TakeLine(img->ahead, img->stream, buf, n, &got);
    if (got == 0)
        return false;
    if (got < n) {
        memmove(buf, line, got);
        memset(buf + got, 0, n - got);
        line = buf;
    }
    Line_ShiftLeft(buf, line, img->line.bytes_per_line, 4 * left_pixels(img));
    return true;
}

}  // namespace

int CMYKImage_PagePixels(double points, int dpi)
{
    double whole = std::trunc(points);
    if (whole <= 0 || dpi <= 0)
        return 0;
    return int(whole * dpi / 72.0 + 0.5);
}

CMYKImage* CMYKImage_Open(FILE* stream, CMYKImage* reuse, int x_offset, int y_offset, int dpi,
                          int width, int height)
{
    if (!stream || width < 1 || width > MAX_PAGE_WIDTH || height < 1)
        return nullptr;
    int c = getc(stream);
    if (c == EOF)
        return nullptr;
    ungetc(c, stream);

    CMYKImage* img = reuse;
    if (!img) {
        img = static_cast<CMYKImage*>(calloc(1, sizeof(CMYKImage)));
        if (!img)
            return nullptr;
    } else {
        free_buffers(img);
    }
    img->stream = stream;
    img->width = width;
    img->height = height;
    img->dpi = dpi;
    img->copies = 1;
    img->x_offset = std::max(x_offset, 0);
    img->y_offset = std::max(y_offset, 0);
    img->line.bytes_per_line = (width + 1) / 2;
    img->line.row = 0;
    // The lines are read through the ring once it can be had.
    if (!img->ahead)
        img->ahead = PageAhead_Open(stream);
    if (img->ahead)
        PageAhead_StartPage(img->ahead, size_t(img->line.bytes_per_line) * size_t(height),
                            size_t(img->line.bytes_per_line));

    size_t plane_bytes = size_t(CMYKImage_PlaneBytes(img->line.bytes_per_line));
    bool ok = (img->line.buffer = static_cast<unsigned char*>(malloc(size_t(img->line.bytes_per_line)))) !=
              nullptr;
    for (auto& plane : img->line.planes)
        ok = ok && (plane = static_cast<unsigned char*>(malloc(plane_bytes))) != nullptr;
    if (!ok) {
        free_buffers(img);
        if (!reuse) {
            PageAhead_Free(img->ahead);
            free(img);
        } else {
            img->line.row = img->height;  // the next read tries the next page again
        }
        return nullptr;
    }

    for (int i = top_lines(img); i > 0; i--) {
        if (read_line(img) == 0)
            break;
        img->line.row++;
    }
    return img;
}

CMYKLine* CMYKImage_ReadLine(CMYKImage* img)
{
    if (!img)
        return nullptr;
    if (img->line.row >= img->height &&
        !CMYKImage_Open(img->stream, img, img->x_offset, img->y_offset, img->dpi, img->width,
                        img->height))
        return nullptr;
    if (!read_line(img))
        return nullptr;
    split_line(img);
    img->line.row++;
    return &img->line;
}

int CMYKImage_GetWidth(const CMYKImage* img)
{
    return img ? img->width - left_pixels(img) : 0;
}

int CMYKImage_GetHeight(const CMYKImage* img)
{
    return img ? img->height - top_lines(img) : 0;
}

int CMYKImage_GetCopies(const CMYKImage* img)
{
    return img ? img->copies : 0;
}

int CMYKImage_Free(CMYKImage* img)
{
    if (!img)
        return 0;
    free_buffers(img);
    PageAhead_Free(img->ahead);
    free(img);
    return 1;
}

}  // namespace ovk
