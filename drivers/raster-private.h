// Private helpers of the page readers: the ring in which a reader takes in
// what Ghostscript has written while the renderer codes.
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
// Starts a page of the given bytes; what is left of the one before is dropped.
void PageAhead_StartPage(PageAhead* ahead, size_t page_bytes);
// Reads a line of n bytes of the page through the ring; the bytes read
// (fewer at the end of the stream; the rest of the line is left as it was).
size_t PageAhead_ReadLine(PageAhead* ahead, FILE* in, unsigned char* buf, size_t n);

}  // namespace ovk

#endif
