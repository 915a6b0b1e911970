// Private helpers of the page readers: the ring in which a reader takes in
// what Ghostscript has written while the renderer codes, and the shift that
// removes a line's left margin.
#ifndef OVK_RASTER_PRIVATE_H
#define OVK_RASTER_PRIVATE_H

#include <cstddef>
#include <cstdio>

namespace ovk {

// The bytes of a page that have come in and wait to be read, held in a
// ring. Ghostscript writes its pages into a pipe and can only go on with a
// page (and draw the next one) while there is room: taking in what has
// come, now and then, lets it work on while the renderer codes bands.
struct PageAhead {
    unsigned char* bytes;
    size_t capacity;
    size_t first;      // ring position of the first waiting byte
    size_t waiting;    // bytes taken from the stream and not yet read
    size_t page_left;  // bytes of the page still in the stream
    int lines;         // lines read since the stream was last looked at
};

// A ring for the pages of stream (whose pipe is made larger where it can
// be); null when it cannot be had.
PageAhead* PageAhead_Open(FILE* stream);
// Frees the ring; none is allowed.
void PageAhead_Free(PageAhead* ahead);
// Starts a page of the given bytes in lines of line_bytes; what is left of
// the one before is dropped.
void PageAhead_StartPage(PageAhead* ahead, size_t page_bytes, size_t line_bytes);
// Takes the next line of n bytes of the page through the ring: its bytes,
// in the ring (valid until the next call) or, where they wrap around its
// end, copied into spare (of n bytes); *got receives their number (fewer
// at the end of the stream).  Without a ring the line is read into spare.
const unsigned char* PageAhead_TakeLine(PageAhead* ahead, FILE* in, unsigned char* spare, size_t n, size_t* got);

// The line of length bytes at src shifted left by bits bit positions into
// dst, the vacated bits cleared; dst may be src.
void Line_ShiftLeft(unsigned char* dst, const unsigned char* src, int length, int bits);

}  // namespace ovk

#endif
