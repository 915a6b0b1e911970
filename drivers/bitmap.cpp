// Page bitmap reader: PNM pages (P1 to P6, as Ghostscript's pbmraw writes
// them one after another) and CUPS raster pages, read line by line with the
// left and top margins removed.
#include "raster.h"
#include "raster-private.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__) && !defined(OVK_PORTABLE_VECTORS)
#include <emmintrin.h>
#endif

namespace ovk {

namespace {

// The 64-bit word of p[0 ... 7] with p[0] in its top byte, on any host.
uint64_t load_be64(const unsigned char* p)
{
    uint64_t w;
    memcpy(&w, p, 8);
    return std::endian::native == std::endian::little ? __builtin_bswap64(w) : w;
}

void store_be64(unsigned char* p, uint64_t w)
{
    if (std::endian::native == std::endian::little)
        w = __builtin_bswap64(w);
    memcpy(p, &w, 8);
}

// Widest page accepted, so that line sizes stay far inside an int.
constexpr int MAX_PAGE_WIDTH = 1 << 24;
// Characters kept of a header line; the rest of a longer line is dropped.
constexpr int HEADER_LINE = 1024;

// Reads one header line (its end consumed, at most HEADER_LINE - 1
// characters kept); false when the stream ends before any character.
bool read_header_line(FILE* in, char* line)
{
    int n = 0, c;
    bool any = false;
    while ((c = getc(in)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        if (n < HEADER_LINE - 1)
            line[n++] = char(c);
    }
    line[n] = '\0';
    return any;
}

// Lines skipped at the top of the page: the y offset, but never the whole page.
int top_lines(const Bitmap* b)
{
    return std::min(b->y_offset, std::max(b->height - 1, 0));
}

// Pixels removed at the left: the x offset, at most the page width.
int left_pixels(const Bitmap* b)
{
    return std::min(b->x_offset, b->width);
}

// Reads a PNM page header into the record.
bool open_pnm_page(Bitmap* b)
{
    // The line end of an ASCII page's last line may still be ahead.
    int c;
    while ((c = getc(b->stream)) != EOF && isspace(c)) {
    }
    if (c != EOF)
        ungetc(c, b->stream);
    char line[HEADER_LINE];
    if (!read_header_line(b->stream, line) || line[0] != 'P' || line[1] < '1' || line[1] > '6')
        return false;
    int magic = line[1] - '0';
    b->binary = magic >= 4;
    switch (magic) {
    case 1: case 4: b->type = BITMAP_TYPE_BITMAP; break;
    case 2: case 5: b->type = BITMAP_TYPE_GREY; break;
    default: b->type = BITMAP_TYPE_COLOUR; break;
    }

    do {
        if (!read_header_line(b->stream, line))
            return false;
    } while (line[0] == '#');
    if (sscanf(line, "%d %d", &b->width, &b->height) != 2 || b->width < 1 ||
        b->width > MAX_PAGE_WIDTH || b->height < 0)
        return false;

    if (b->type == BITMAP_TYPE_BITMAP) {
        b->maxval = 1;
    } else {
        if (!read_header_line(b->stream, line) || sscanf(line, "%d", &b->maxval) != 1)
            return false;
        if (b->maxval != 255) {
            fputs("Only 0-255 color bitmaps are supported\n", stderr);
            return false;
        }
    }

    switch (b->type) {
    case BITMAP_TYPE_BITMAP: b->line.bytes_per_line = (b->width + 7) / 8; break;
    case BITMAP_TYPE_GREY: b->line.bytes_per_line = b->width; break;
    default: b->line.bytes_per_line = 3 * b->width; break;
    }
    b->raster = nullptr;
    b->copies = 1;
    b->dpi = 0;
    return true;
}

// Reads a CUPS raster page header into the record, opening the raster
// stream on the stream's descriptor for a record that has none yet.
bool open_raster_page(Bitmap* b)
{
    if (!b->raster && !(b->raster = cupsRasterOpen(fileno(b->stream), CUPS_RASTER_READ)))
        return false;
    cups_page_header2_t header;
    if (!cupsRasterReadHeader2(b->raster, &header))
        return false;
    if (header.cupsWidth < 1 || header.cupsWidth > unsigned(MAX_PAGE_WIDTH) ||
        header.cupsHeight > unsigned(INT32_MAX) || header.cupsBytesPerLine < 1 ||
        header.cupsBytesPerLine > 4u * unsigned(MAX_PAGE_WIDTH) || header.cupsBitsPerColor > 16)
        return false;
    // The colour space as read, which need not be one of the enumeration's values.
    unsigned space;
    static_assert(sizeof space == sizeof header.cupsColorSpace);
    memcpy(&space, &header.cupsColorSpace, sizeof space);
    if (header.cupsBitsPerPixel == 1) {
        b->type = BITMAP_TYPE_BITMAP;
    } else if (space == CUPS_CSPACE_RGB) {
        b->type = BITMAP_TYPE_COLOUR;
    } else if (header.cupsBitsPerPixel == 8 && header.cupsNumColors == 1) {
        b->type = BITMAP_TYPE_GREY;
    } else {
        fputs("Only 1-bit, 8-bit grey and RGB raster pages are supported\n", stderr);
        return false;
    }
    b->width = int(header.cupsWidth);
    b->height = int(header.cupsHeight);
    b->binary = 1;
    b->maxval = int((1u << header.cupsBitsPerColor) - 1);
    b->line.bytes_per_line = int(header.cupsBytesPerLine);
    b->copies = int(header.NumCopies);
    b->dpi = int(header.HWResolution[0]);
    return true;
}

// Releases what a record holds besides the stream.
void release(Bitmap* b)
{
    free(b->line.buffer);
    PageAhead_Free(b->ahead);
    if (b->raster)
        cupsRasterClose(b->raster);
    free(b);
}

// Reads a raw bitmap line of n bytes (through the ring when there is one)
// into buf, shifted left by bits; zero-fills what the stream does not give.
void read_shifted(Bitmap* b, unsigned char* buf, size_t n, int bits)
{
    size_t got;
    const unsigned char* line = PageAhead_TakeLine(b->ahead, b->stream, buf, n, &got);
    if (got < n) {
        memmove(buf, line, got);
        memset(buf + got, 0, n - got);
        line = buf;
    }
    Line_ShiftLeft(buf, line, int(n), bits);
}

void read_raw_grey(Bitmap* b, int left)
{
    unsigned char* buf = b->line.buffer;
    for (int i = 0; i < left && getc(b->stream) != EOF; i++) {
    }
    size_t want = size_t(b->width - left);
    size_t got = fread(buf, 1, want, b->stream);
    if (got < want)
        memset(buf + got, 0, size_t(b->width) - got);
}

void read_raw_colour(Bitmap* b, int left)
{
    unsigned char* buf = b->line.buffer;
    if (left > 0 && fread(buf, 3, size_t(left), b->stream) < size_t(left))
        left = b->width;  // the stream has ended: nothing more to read
    size_t got = left < b->width ? fread(buf, 3, size_t(b->width - left), b->stream) : 0;
    if (got < size_t(b->width))
        memset(buf + 3 * got, 0, 3 * (size_t(b->width) - got));
}

void read_ascii_bitmap(Bitmap* b)
{
    unsigned char* buf = b->line.buffer;
    memset(buf, 0, size_t(b->line.bytes_per_line));
    for (int x = 0; x < b->width;) {
        int c = getc(b->stream);
        if (c == EOF)
            break;
        if (isspace(c))
            continue;
        if (c == '1')
            buf[x / 8] |= 0x80 >> (x % 8);
        x++;
    }
}

void read_ascii_grey(Bitmap* b, int left)
{
    unsigned char* buf = b->line.buffer;
    for (int i = 0; i < left; i++)
        if (fscanf(b->stream, "%*u") == EOF)
            break;
    for (int i = 0; i < b->width - left; i++) {
        unsigned v;
        if (fscanf(b->stream, "%u", &v) != 1) {
            memset(buf + i, 0, size_t(b->width - i));
            break;
        }
        buf[i] = static_cast<unsigned char>(v);
    }
}

void read_ascii_colour(Bitmap* b, int left)
{
    unsigned char* buf = b->line.buffer;
    for (int i = 0; i < left; i++)
        if (fscanf(b->stream, "%*u %*u %*u") == EOF)
            break;
    for (int i = 0; i < b->width - left; i++) {
        unsigned r, g, bl;
        if (fscanf(b->stream, "%u %u %u", &r, &g, &bl) != 3) {
            memset(buf + 3 * size_t(i), 0, 3 * size_t(b->width - i));
            break;
        }
        buf[3 * i] = static_cast<unsigned char>(r);
        buf[3 * i + 1] = static_cast<unsigned char>(g);
        buf[3 * i + 2] = static_cast<unsigned char>(bl);
    }
}

}  // namespace

Bitmap* Bitmap_Open(FILE* stream, int raster, Bitmap* reuse, int x_offset, int y_offset)
{
    if (!stream)
        return nullptr;
    Bitmap* b = reuse;
    if (!b) {
        b = static_cast<Bitmap*>(calloc(1, sizeof(Bitmap)));
        if (!b)
            return nullptr;
    } else {
        free(b->line.buffer);
        b->line.buffer = nullptr;
        b->line.bytes_per_line = 0;
    }
    if (!raster && b->raster) {
        cupsRasterClose(b->raster);
        b->raster = nullptr;
    }
    b->stream = stream;
    b->x_offset = std::max(x_offset, 0);
    b->y_offset = std::max(y_offset, 0);

    bool ok = raster ? open_raster_page(b) : open_pnm_page(b);
    if (ok)
        ok = (b->line.buffer = static_cast<unsigned char*>(calloc(size_t(b->line.bytes_per_line), 1))) !=
             nullptr;
    // Raw bitmap pages are read through the ring (once it can be had).
    if (ok && !raster && b->binary && b->type == BITMAP_TYPE_BITMAP) {
        if (!b->ahead)
            b->ahead = PageAhead_Open(stream);
        if (b->ahead)
            PageAhead_StartPage(b->ahead, size_t(b->line.bytes_per_line) * size_t(b->height),
                                size_t(b->line.bytes_per_line));
    }
    b->line.row = 0;
    for (int i = top_lines(b); ok && i > 0; i--)
        ok = Bitmap_ReadLine(b) != nullptr;
    if (!ok) {
        if (!reuse)
            release(b);
        else
            b->line.row = b->height;  // the next read tries the next page again
        return nullptr;
    }
    return b;
}

BitmapLine* Bitmap_ReadLine(Bitmap* b)
{
    if (!b)
        return nullptr;
    if (b->line.row >= b->height &&
        !Bitmap_Open(b->stream, b->raster != nullptr, b, b->x_offset, b->y_offset))
        return nullptr;
    unsigned char* buf = b->line.buffer;
    int left = left_pixels(b);

    if (b->raster) {
        unsigned n = unsigned(b->line.bytes_per_line);
        unsigned got = cupsRasterReadPixels(b->raster, buf, n);
        if (got == 0)
            return nullptr;
        if (got < n)
            memset(buf + got, 0, n - got);
    } else if (b->binary) {
        switch (b->type) {
        case BITMAP_TYPE_BITMAP:
            read_shifted(b, buf, size_t(b->line.bytes_per_line), left);
            break;
        case BITMAP_TYPE_GREY: read_raw_grey(b, left); break;
        default: read_raw_colour(b, left); break;
        }
    } else {
        switch (b->type) {
        case BITMAP_TYPE_BITMAP:
            read_ascii_bitmap(b);
            Bitmap_ShiftLeft(buf, b->line.bytes_per_line, left);
            break;
        case BITMAP_TYPE_GREY: read_ascii_grey(b, left); break;
        default: read_ascii_colour(b, left); break;
        }
    }
    b->line.row++;
    return &b->line;
}

int Bitmap_GetWidth(const Bitmap* b)
{
    return b ? b->width - left_pixels(b) : 0;
}

int Bitmap_GetHeight(const Bitmap* b)
{
    return b ? b->height - top_lines(b) : 0;
}

int Bitmap_GetColors(const Bitmap* b)
{
    return b ? b->maxval + 1 : 0;
}

int Bitmap_GetCopies(const Bitmap* b)
{
    return b ? b->copies : 0;
}

int Bitmap_IsMonochrome(const Bitmap* b)
{
    return b && b->type == BITMAP_TYPE_BITMAP;
}

int Bitmap_Free(Bitmap* b)
{
    if (!b)
        return 0;
    release(b);
    return 1;
}

void Bitmap_ShiftLeft(unsigned char* buffer, int length, int bits)
{
    if (buffer)
        Line_ShiftLeft(buffer, buffer, length, bits);
}

void Line_ShiftLeft(unsigned char* dst, const unsigned char* line, int length, int bits)
{
    if (length <= 0)
        return;
    const size_t n = size_t(length);
    if (bits <= 0) {
        if (dst != line)
            memcpy(dst, line, n);
        return;
    }
    const size_t bytes = size_t(bits / 8);
    const unsigned r = unsigned(bits % 8);
    if (bytes >= n) {
        memset(dst, 0, n);
        return;
    }
    // Whole bytes and the bits within a byte move in one pass from the
    // front; each step reads ahead of what it writes.
    const size_t kept = n - bytes;
    const unsigned char* src = line + bytes;
    if (r == 0) {
        memmove(dst, src, kept);
    } else {
        size_t i = 0;
#if defined(__SSE2__) && !defined(OVK_PORTABLE_VECTORS)
        // 16 bytes at a time: in 16-bit lanes, the bits that cross into the
        // other byte of a lane are masked off.
        const __m128i up = _mm_set1_epi8(static_cast<char>(0xFF << r)),
                      down = _mm_set1_epi8(static_cast<char>(0xFF >> (8 - r)));
        const __m128i by = _mm_cvtsi32_si128(int(r)), back = _mm_cvtsi32_si128(int(8 - r));
        for (; i + 17 <= kept; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                             _mm_or_si128(_mm_and_si128(_mm_sll_epi16(a, by), up),
                                          _mm_and_si128(_mm_srl_epi16(b, back), down)));
        }
#endif
        for (; i + 9 <= kept; i += 8) {
            uint64_t w = load_be64(src + i);
            store_be64(dst + i, (w << r) | (src[i + 8] >> (8 - r)));
        }
        for (; i + 1 < kept; i++)
            dst[i] = static_cast<unsigned char>((src[i] << r) | (src[i + 1] >> (8 - r)));
        dst[kept - 1] = static_cast<unsigned char>(src[kept - 1] << r);
    }
    memset(dst + kept, 0, bytes);
}

}  // namespace ovk
