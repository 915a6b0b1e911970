// libFuzzer target for the page readers: the first byte picks the reader
// (PNM pages, CUPS raster pages, bitcmyk pages) and the margins, the next
// two the CMYK page size; the rest is the stream. Every line of every page
// is read, up to a bound that keeps huge page headers from taking long.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "raster.h"

using namespace ovk;

namespace {

constexpr int MAX_LINES = 20000;

// A stream over the data with a real descriptor (CUPS raster reads that).
FILE* open_stream(const uint8_t* data, size_t size)
{
    int fd = memfd_create("page", 0);
    if (fd < 0)
        return nullptr;
    if (write(fd, data, size) != ssize_t(size) || lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return nullptr;
    }
    FILE* f = fdopen(fd, "rb");
    if (!f)
        close(fd);
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const int mode = data[0] % 3;
    const int x = (data[0] >> 2) & 7, y = (data[0] >> 5) & 7;
    const int cmyk_width = 1 + data[1] * 4, cmyk_height = 1 + data[2];
    FILE* f = open_stream(data + 3, size - 3);
    if (!f)
        return 0;
    int lines = 0;
    if (mode == 2) {
        CMYKImage* img = CMYKImage_Open(f, nullptr, x, y, 600, cmyk_width, cmyk_height);
        while (lines < MAX_LINES && CMYKImage_ReadLine(img))
            lines++;
        CMYKImage_GetWidth(img);
        CMYKImage_GetHeight(img);
        CMYKImage_Free(img);
    } else {
        Bitmap* b = Bitmap_Open(f, mode, nullptr, x, y);
        while (lines < MAX_LINES && Bitmap_ReadLine(b))
            lines++;
        Bitmap_GetWidth(b);
        Bitmap_GetHeight(b);
        Bitmap_GetColors(b);
        Bitmap_Free(b);
    }
    fclose(f);
    return 0;
}
