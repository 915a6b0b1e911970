// Test helpers: page images read through the drivers' page readers and cut
// into bands as the renderers cut them (a fixed number of rows of a fixed
// number of bytes, the rest blank), for the codec tests and the benchmark.
#ifndef OVK_TEST_PAGE_BANDS_H
#define OVK_TEST_PAGE_BANDS_H

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "raster.h"

namespace ovk_test {

using Line = std::vector<unsigned char>;
using PageLines = std::vector<Line>;

// The pages of a PNM file (raster 0) or CUPS raster file (raster 1) through
// the bitmap reader with the given margins, line by line.
inline std::vector<PageLines> read_bitmap_pages(const std::string& path, int raster = 0, int x = 0,
                                                int y = 0)
{
    std::vector<PageLines> pages;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return pages;
    ovk::Bitmap* b = ovk::Bitmap_Open(f, raster, nullptr, x, y);
    int last_row = 1 << 30;
    while (ovk::BitmapLine* line = ovk::Bitmap_ReadLine(b)) {
        if (line->row <= last_row)
            pages.emplace_back();
        last_row = line->row;
        pages.back().emplace_back(line->buffer, line->buffer + line->bytes_per_line);
    }
    ovk::Bitmap_Free(b);
    fclose(f);
    return pages;
}

// The four planes (C, M, Y, K) of every line of bitcmyk pages of width x height.
inline std::vector<std::vector<PageLines>> read_cmyk_pages(const std::string& path, int dpi, int width,
                                                           int height)
{
    std::vector<std::vector<PageLines>> pages;  // page, plane, line
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return pages;
    ovk::CMYKImage* img = ovk::CMYKImage_Open(f, nullptr, 0, 0, dpi, width, height);
    while (ovk::CMYKLine* line = ovk::CMYKImage_ReadLine(img)) {
        if (line->row == 1)
            pages.emplace_back(4);
        int n = ovk::CMYKImage_PlaneBytes(line->bytes_per_line);
        for (int p = 0; p < 4; p++)
            pages.back()[size_t(p)].emplace_back(line->planes[p], line->planes[p] + n);
    }
    ovk::CMYKImage_Free(img);
    fclose(f);
    return pages;
}

// The page cut into bands of rows x bytes_per_row bytes; bytes outside the
// page are blank, and with invert every page byte is inverted (QRL polarity).
inline std::vector<Line> cut_bands(const PageLines& page, int bytes_per_row, int rows, unsigned char blank,
                                   bool invert)
{
    std::vector<Line> bands;
    for (size_t first = 0; first < page.size(); first += size_t(rows)) {
        Line band(size_t(bytes_per_row) * size_t(rows), blank);
        for (size_t r = 0; r < size_t(rows) && first + r < page.size(); r++) {
            const Line& line = page[first + r];
            size_t n = std::min(line.size(), size_t(bytes_per_row));
            for (size_t i = 0; i < n; i++)
                band[r * size_t(bytes_per_row) + i] = invert ? static_cast<unsigned char>(~line[i]) : line[i];
        }
        bands.push_back(std::move(band));
    }
    return bands;
}

}  // namespace ovk_test

#endif
