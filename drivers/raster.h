// Shared code of the raster drivers: the page-image readers (PNM and CUPS
// raster pages, Ghostscript bitcmyk pages) and the band codecs (checksum,
// line RLE, run vectors, LZ).
#ifndef OVK_RASTER_H
#define OVK_RASTER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <cups/raster.h>

namespace ovk {

// ---------------------------------------------------------------------------
// Page bitmap reader
// ---------------------------------------------------------------------------

// Image types of a Bitmap.
enum {
    BITMAP_TYPE_BITMAP = 0,  // 1 bit per pixel, 8 pixels per byte, 1 = black
    BITMAP_TYPE_GREY = 1,    // one byte per pixel
    BITMAP_TYPE_COLOUR = 3   // three bytes per pixel, R, G, B
};

// The current line of a page reader; valid until the next read. The caller
// may change the buffer's bytes in place.
struct BitmapLine {
    int bytes_per_line;
    int row;                 // lines of the page read so far, skipped ones included
    unsigned char* buffer;
};

struct PageAhead;

// Reader of the PNM pages (P1 to P6) or CUPS raster pages of one stream.
struct Bitmap {
    FILE* stream;            // not owned
    int type;                // BITMAP_TYPE_*
    int binary;              // 1 for P4, P5, P6 and raster input
    int width;
    int height;
    int maxval;
    int dpi;                 // raster input only, else 0
    BitmapLine line;         // bytes_per_line, row, buffer (owned)
    cups_raster_t* raster;   // raster input only (owned)
    int copies;
    int x_offset;            // pixels removed at the left of every line
    int y_offset;            // lines skipped at the top of every page
    PageAhead* ahead;        // raw bitmap input read ahead of the current line (owned)
};

// Opens the next page of stream (raster != 0: CUPS raster input), in reuse
// when given; skips y_offset lines. Null at the end of the pages or on error.
Bitmap* Bitmap_Open(FILE* stream, int raster, Bitmap* reuse, int x_offset, int y_offset);
// Reads the next line, opening the next page when one is complete; null at the end.
BitmapLine* Bitmap_ReadLine(Bitmap* bitmap);
// Visible width of the page: width less the x offset.
int Bitmap_GetWidth(const Bitmap* bitmap);
// Visible height of the page: height less the lines skipped at its top.
int Bitmap_GetHeight(const Bitmap* bitmap);
// Number of sample values: maxval + 1.
int Bitmap_GetColors(const Bitmap* bitmap);
// Copies of the current page.
int Bitmap_GetCopies(const Bitmap* bitmap);
// 1 when the current page is a 1-bit bitmap.
int Bitmap_IsMonochrome(const Bitmap* bitmap);
// Frees the reader (the stream stays open); 0 for none.
int Bitmap_Free(Bitmap* bitmap);
// Shifts a line of length bytes left by bits bit positions, clearing the vacated bits.
void Bitmap_ShiftLeft(unsigned char* buffer, int length, int bits);

// ---------------------------------------------------------------------------
// CMYK page reader
// ---------------------------------------------------------------------------

// The current line of a CMYK reader: the input line and its four planes
// (C, M, Y, K; 8 pixels per byte, 1 = no colourant); valid until the next read.
struct CMYKLine {
    int bytes_per_line;
    int row;
    unsigned char* buffer;
    unsigned char* planes[4];
};

// Reader of the headerless bitcmyk pages of one stream.
struct CMYKImage {
    FILE* stream;            // not owned
    int width;
    int height;
    int dpi;
    CMYKLine line;           // bytes_per_line, row, buffer, planes (owned)
    int copies;
    int x_offset;
    int y_offset;
    PageAhead* ahead;        // input read ahead of the current line (owned)
};

// Bytes in each plane of a CMYK line of bytes_per_line input bytes.
inline int CMYKImage_PlaneBytes(int bytes_per_line) { return (bytes_per_line + 3) / 4; }
// Pixels Ghostscript renders for a page side of the given points at dpi:
// the side cut to whole points (as Ghostscript is given it), then rounded.
int CMYKImage_PagePixels(double points, int dpi);

// Opens the next page of width x height pixels, in reuse when given; skips
// y_offset lines. Null when the stream holds no further page.
CMYKImage* CMYKImage_Open(FILE* stream, CMYKImage* reuse, int x_offset, int y_offset, int dpi,
                          int width, int height);
// Reads and splits the next line, opening the next page when one is complete.
CMYKLine* CMYKImage_ReadLine(CMYKImage* image);
// Visible width: width less the x offset.
int CMYKImage_GetWidth(const CMYKImage* image);
// Visible height: height less the lines skipped at the top.
int CMYKImage_GetHeight(const CMYKImage* image);
// Copies of the current page (always 1).
int CMYKImage_GetCopies(const CMYKImage* image);
// Frees the reader (the stream stays open); 0 for none.
int CMYKImage_Free(CMYKImage* image);

// ---------------------------------------------------------------------------
// Band codecs
// ---------------------------------------------------------------------------

// Band modes, as sent in QRL II and GDI streams.
enum {
    BAND_MODE_RAW = 0,
    BAND_MODE_RUNS = 4,
    BAND_MODE_RLE = 6,
    BAND_MODE_LZ = 17
};

// Flags of the band encoders.
enum {
    BAND_FLAG_INVERT = 1,    // invert every input byte (run vectors only)
    BAND_FLAG_MEASURE = 2    // return the size only, write nothing
};

// Wire value of a band mode in QRL-C streams (10, 13, 14, 17), -1 for none.
int Band_QRLCMode(int mode);

// Byte sum of data, wrapping at 32 bits.
uint32_t Band_Checksum(const unsigned char* data, size_t length);

// Encodes one line (at most capacity bytes written); bytes written or -1
// when the records do not fit.
int RLE_CompressLine(const unsigned char* src, unsigned char* dst, size_t capacity, int length);
// Bytes RLE_CompressLine writes for the line.
int RLE_LineSize(const unsigned char* src, int length);
// Encodes lines rows of bytes_per_row bytes, padded to a multiple of 4;
// bytes of the encoded band, or -1 when it does not fit in capacity.
int RLE_CompressBand(unsigned char* dst, size_t capacity, const unsigned char* src, int lines,
                     int bytes_per_row, int flags);
// Largest encoded size of a band of lines rows of bytes_per_row bytes.
size_t RLE_MaxSize(int lines, int bytes_per_row);

// Encodes a 1-bit band as run vectors with end marker and padding; bytes of
// the encoded band, or -1 when the code does not pay or does not fit in capacity.
int Runs_CompressBand(unsigned char* dst, size_t capacity, const unsigned char* src, int lines,
                      int bytes_per_row, int flags);
// Writes the record of one run (up to 6 bytes); its size, or -1 when the run
// cannot be coded.
int Runs_PutRecord(unsigned char* dst, int length, int rows, int prev_start, int start,
                   int bytes_per_row);
// Size of the record Runs_PutRecord writes, or -1.
int Runs_RecordSize(int length, int rows, int prev_start, int start, int bytes_per_row);

// Largest encoded size of an LZ band of width x height bytes (the stored form).
inline size_t LZ_MaxSize(int width, int height) { return 8 + size_t(width) * size_t(height); }
// Encodes height rows of width bytes; work is a buffer of width x height
// bytes or null; quality 0 to 255 (0 keeps the previous distance table).
// Bytes written, or -1 when the encoded band does not fit in capacity.
int LZ_CompressBand(unsigned char* dst, size_t capacity, const unsigned char* src, int width,
                    int height, unsigned char* work, int quality);
// Decodes an encoded band of at most length bytes into width x height bytes;
// bytes of the encoded band consumed, or -1 for a wrong magic or a damaged band.
int LZ_DecompressBand(const unsigned char* encoded, size_t length, unsigned char* dst, int width,
                      int height, unsigned char* work);
// Byte-matrix transpose: dst[i * rows + j] = src[j * row_length + i].
void LZ_Transpose(const unsigned char* src, int row_length, int rows, unsigned char* dst);
// XORs every byte of the second and later rows with the byte above it.
void LZ_XorPreviousRow(unsigned char* data, int row_length, int rows);
// a x b, or 0 when either is 1.
int LZ_Product(int a, int b);

// Search paths of the LZ coder; every path writes the same bytes.
enum LzSearch {
    LZ_SEARCH_BEST,      // the fastest the build and the host have (the default)
    LZ_SEARCH_PORTABLE,  // 64-bit words: builds without SSE2 or with OVK_PORTABLE_VECTORS
    LZ_SEARCH_SSE2,      // 128-bit vectors
    LZ_SEARCH_AVX2,      // 256-bit vectors past the first distances of a band, where the host has AVX2
    LZ_SEARCH_AVX512     // bits of 64 positions per comparison, where the host has AVX-512
};
// Forces a search path, for tests; false, and nothing changed, when the
// build or the host lacks it.
bool LZ_SetSearch(LzSearch search);

}  // namespace ovk

#endif
