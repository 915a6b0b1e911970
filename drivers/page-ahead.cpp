// Read-ahead ring of the page readers: what Ghostscript has written is
// taken in now and then, so that it renders on while the renderer codes.
#include "raster-private.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

namespace ovk {
namespace {

// Bytes held in the ring, lines read between two looks at the stream, and
// the room the ring must have for a look: each look takes in at least that
// much when it has come, so that the ring is filled in few large reads.
constexpr size_t AHEAD_BYTES = size_t(2) << 20;
constexpr int AHEAD_LINES = 32;
constexpr size_t AHEAD_ROOM = size_t(128) << 10;
// Room asked for in a pipe the pages come through.
constexpr int AHEAD_PIPE = 1 << 20;

// Takes up to n bytes of the page from the stream into the ring at its end;
// the bytes taken.
size_t ahead_fill(PageAhead* a, FILE* in, size_t n)
{
    size_t taken = 0;
    while (taken < n) {
        size_t at = (a->first + a->waiting) % a->capacity;
        size_t want = std::min(n - taken, a->capacity - at);
        size_t got = fread(a->bytes + at, 1, want, in);
        a->waiting += got;
        a->page_left -= got;
        taken += got;
        if (got < want)
            break;
    }
    return taken;
}

// Takes in what has come of the page without waiting: the bytes the stream
// holds (as far as the system tells) up to the room in the ring.
void ahead_take_in(PageAhead* a, FILE* in)
{
    if (a->capacity - a->waiting < AHEAD_ROOM)
        return;
    int fd = fileno(in), ready = 0;
    if (fd < 0 || ioctl(fd, FIONREAD, &ready) != 0 || ready <= 0)
        return;
    ahead_fill(a, in, std::min({size_t(ready), a->capacity - a->waiting, a->page_left}));
}

}  // namespace

PageAhead* PageAhead_Open(FILE* stream)
{
    PageAhead* a = static_cast<PageAhead*>(calloc(1, sizeof(PageAhead)));
    if (!a || !(a->bytes = static_cast<unsigned char*>(malloc(AHEAD_BYTES)))) {
        free(a);
        return nullptr;
    }
    a->capacity = AHEAD_BYTES;
    // A larger pipe lets the writer go on longer between two looks; where
    // it cannot be had, the pipe stays as it is.
    struct stat st;
    int fd = fileno(stream);
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode))
        fcntl(fd, F_SETPIPE_SZ, AHEAD_PIPE);
    return a;
}

void PageAhead_Free(PageAhead* a)
{
    if (a)
        free(a->bytes);
    free(a);
}

void PageAhead_StartPage(PageAhead* a, size_t page_bytes, size_t line_bytes)
{
    a->first = a->waiting = 0;
    a->page_left = page_bytes;
    // A ring of whole lines, so that no line wraps around its end.
    a->capacity = line_bytes > 0 && line_bytes <= AHEAD_BYTES ? AHEAD_BYTES / line_bytes * line_bytes : AHEAD_BYTES;
}

const unsigned char* PageAhead_TakeLine(PageAhead* a, FILE* in, unsigned char* spare, size_t n, size_t* got)
{
    if (!a) {
        *got = fread(spare, 1, n, in);
        return spare;
    }
    if (++a->lines >= AHEAD_LINES || a->waiting < n) {
        a->lines = 0;
        ahead_take_in(a, in);
        if (a->waiting < n)
            ahead_fill(a, in, std::min(n - a->waiting, a->page_left));
    }
    const size_t have = std::min(n, a->waiting);
    const size_t part = std::min(have, a->capacity - a->first);
    const unsigned char* line = a->bytes + a->first;
    if (part < have) {
        memcpy(spare, line, part);
        memcpy(spare + part, a->bytes, have - part);
        line = spare;
    }
    a->first = (a->first + have) % a->capacity;
    a->waiting -= have;
    *got = have;
    return line;
}

}  // namespace ovk
