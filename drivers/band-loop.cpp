// The band loop shared by the three renderers: the band geometry of a page
// size, the band encoders by mode, and the cutting of a document's pages
// into bands that a language's record writer sends.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ppd.h"
#include "render.h"

namespace ovk {

// The size's width counts pixels at 600 dpi; it is doubled for fine 1200 dpi and halved for other
// resolutions, including 1200 without fine_1200. Rows are rounded up to whole 32-bit words: a
// width of 4960 gives 620 bytes at 600, 1240 at fine 1200 and 312 otherwise.
BandGeometry Band_Geometry(Printer* p, int resolution, const BandRules& rules)
{
    PpdSize* size = ppdPageSize(OVK_GetPPD(p), OVK_GetPageType(p));
    int width = size && size->gdi_band > 0 ? size->gdi_band : BAND_DEFAULT_WIDTH;

    BandGeometry g;
    if (resolution == 1200 && rules.fine_1200) {
        g.bytes_per_row = ((width + 15) / 16) * 4;
        g.lines = 128;
    } else if (resolution == 600) {
        g.bytes_per_row = ((width + 31) / 32) * 4;
        g.lines = rules.lines_600;
    } else {
        g.bytes_per_row = ((width / 2 + 31) / 32) * 4;
        g.lines = rules.lines_other;
    }

    // Bytes of each line that lie in the imageable area; without a size
    // record the whole line, as far as the band row reaches.
    g.copy_bytes = g.bytes_per_row;
    if (rules.copy_to_area && size) {
        // Twice the right edge less the width is the printable width when both margins are equal,
        // in points; adding 7 before the division by 8 rounds up to whole bytes. With width 595
        // and right 577 at 600 dpi, 559 points make 4658.3 pixels and 583 bytes.
        float area = (2 * size->right - size->width) * static_cast<float>(resolution) / 72 + 7;
        int copy = static_cast<int>(area * 0.125);
        // The area can only shorten the copy, never take it past the row, and a negative area
        // copies nothing.
        if (copy < g.copy_bytes)
            g.copy_bytes = copy > 0 ? copy : 0;
    }
    if (OVK_PrintDebug())
        fprintf(stderr, "band_width_bytes = %d\n", g.bytes_per_row);
    return g;
}

// Returns the encoded length, or -1 when the band does not fit; the run-vector code also gives -1
// when it would not save space, so callers must handle a refusal even with a large buffer. Only
// the LZ mode uses work.
int Band_Encode(int mode, unsigned char* dst, size_t capacity, const unsigned char* src, const BandGeometry& g,
                unsigned char* work)
{
    size_t size = g.band_size();
    switch (mode) {
    case BAND_MODE_RLE:
        return RLE_CompressBand(dst, capacity, src, g.lines, g.bytes_per_row, 0);
    case BAND_MODE_RUNS:
        return Runs_CompressBand(dst, capacity, src, g.lines, g.bytes_per_row, 0);
    case BAND_MODE_LZ:
        // This encoder takes the bytes per row before the lines, the reverse of the two above.
        return LZ_CompressBand(dst, capacity, src, g.bytes_per_row, g.lines, work, 50);
    default:
        if (size > capacity)
            return -1;
        memcpy(dst, src, size);
        return static_cast<int>(size);
    }
}

namespace {

// Records gathered before they go to the printer stream.
constexpr size_t STAGE_BYTES = size_t(256) << 10;

}  // namespace

BandStage::BandStage(FILE* out) : out_(out), stage_(open_memstream(&buffer_, &size_)) {}

// The stream is closed before the buffer is freed, since closing may still write to it. Staged
// bytes are not sent from here: Flush(true) has to come first.
BandStage::~BandStage()
{
    if (stage_)
        fclose(stage_);
    free(buffer_);
}

bool BandStage::Flush(bool all)
{
    if (!stage_)
        return true;
    // The position counts the bytes written since the last rewind, so it is the size of this
    // batch.
    const long n = ftell(stage_);
    // Checked before the rewind below, which would clear the stream's error flag.
    if (n < 0 || ferror(stage_))
        return false;
    if (n == 0 || (!all && size_t(n) < STAGE_BYTES))
        return true;
    // buffer_ is only current after a flush, as the memory may have moved while the stream grew.
    if (fflush(stage_) != 0)
        return false;
    const bool ok = Band_Write(out_, buffer_, size_t(n));
    // The memory is reused for the next batch. This happens even when the write failed, so a batch
    // is never sent twice.
    rewind(stage_);
    return ok;
}

bool Band_Write(FILE* out, const void* data, size_t n)
{
    return OVK_SafeWrite(out, static_cast<const char*>(data), n) == n;
}

// Stores the low n bytes, highest first: 0x1234 with n = 4 becomes 00 00 12 34, and bytes of value
// beyond n are dropped.
void Band_PutBE(unsigned char* dst, unsigned long value, int n)
{
    for (int i = n - 1; i >= 0; i--) {
        dst[i] = static_cast<unsigned char>(value & 0xFF);
        value >>= 8;
    }
}

namespace {

// Copies n bytes inverted, a word at a time.
void copy_inverted(unsigned char* dst, const unsigned char* src, int n)
{
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        // memcpy allows lines at any alignment. Of 13 bytes, 8 go as one word and the last 5 one
        // by one.
        memcpy(&w, src + i, 8);
        w = ~w;
        memcpy(dst + i, &w, 8);
    }
    for (; i < n; i++)
        dst[i] = static_cast<unsigned char>(~src[i]);
}

}  // namespace

bool BitmapLines::Read(const unsigned char** planes, int* bytes)
{
    BitmapLine* line = Bitmap_ReadLine(bitmap_);
    if (!line)
        return false;
    // Only the pointer is passed on; Band_RenderJob copies the line into its band before it reads
    // the next.
    planes[0] = line->buffer;
    bytes[0] = line->bytes_per_line;
    return true;
}

bool CMYKLines::Read(const unsigned char** planes, int* bytes)
{
    CMYKLine* line = CMYKImage_ReadLine(image_);
    if (!line)
        return false;
    for (int i = 0; i < 4; i++) {
        planes[i] = line->planes[i];
        bytes[i] = CMYKImage_PlaneBytes(line->bytes_per_line);
    }
    return true;
}

// Returns 1 only when the whole job went out. The source may have at most 4 planes, the size of
// the pointer arrays here.
int Band_RenderJob(FILE* out, BandStage& stage, Printer* p, LineSource& source, BandWriter& writer,
                   const BandGeometry& g, const BandFill& fill, int page_debug, int job_id, const char* user,
                   const char* title)
{
    const int nplanes = source.Planes();
    const size_t band = g.band_size();
    std::vector<unsigned char> buffers(band * static_cast<size_t>(nplanes));
    unsigned char* planes[4];
    for (int i = 0; i < nplanes; i++)
        planes[i] = buffers.data() + band * static_cast<size_t>(i);

    const unsigned char* line[4];
    int line_bytes[4];
    // One line is always read ahead, and Copies, Height and PageUsable are asked for the page it
    // belongs to. An empty input still sends one page with a single blank band.
    bool have_line = source.Read(line, line_bytes);
    if (have_line && !source.PageUsable())
        return 0;

    OVK_PrintPJLHeader(p, out, job_id, user, title);
    int page = 1;
    int copies = source.Copies();
    int height = source.Height();
    bool ok = writer.StartPage(page, copies, 0);
    if (have_line && OVK_PrintDebug())
        fprintf(stderr, "linewidth = %d\n", line_bytes[0]);

    int band_number = 0;
    int page_lines = 0;
    while (ok) {
        // Rows and row ends that no line covers stay blank. A page of 300 lines in bands of 128
        // fills two bands and 44 rows of a third.
        memset(buffers.data(), fill.blank, buffers.size());
        bool page_ended = false;
        for (int row = 0; have_line && row < g.lines && !page_ended; row++) {
            for (int i = 0; i < nplanes; i++) {
                unsigned char* dst = planes[i] + static_cast<size_t>(row) * static_cast<size_t>(g.bytes_per_row);
                int n = line_bytes[i] < g.copy_bytes ? line_bytes[i] : g.copy_bytes;
                if (fill.invert)
                    copy_inverted(dst, line[i], n);
                else
                    memcpy(dst, line[i], static_cast<size_t>(n));
            }
            // The line after a page's last one opens the next page; it
            // waits for the first band of that page.
            have_line = source.Read(line, line_bytes);
            page_ended = ++page_lines >= height;
        }
        // Input that ends in the middle of a page closes that page with the lines it has.
        if (!have_line)
            page_ended = true;
        ok = writer.Band(band_number++, planes) && stage.Flush(false);
        if (!ok || !page_ended)
            continue;

        if (page_debug)
            fprintf(stderr, "PAGE: %d %d\n", page, copies);
        if (!have_line)
            break;
        // The finished pages still go out, but the job gets neither EndJob nor the PJL trailer.
        if (!source.PageUsable()) {
            stage.Flush(true);
            return 0;
        }
        // StartPage needs the copies of the page just ended as well as those of the new one; the
        // first page passes 0.
        int ended = copies;
        page++;
        copies = source.Copies();
        height = source.Height();
        ok = writer.StartPage(page, copies, ended);
        band_number = 0;
        page_lines = 0;
    }
    ok = ok && writer.EndJob(copies);
    // What was written before a failure still goes out, as it would have
    // without the stage.
    ok = stage.Flush(true) && ok;
    if (!ok)
        return 0;
    // Written straight to out, so the stage has to be emptied before it.
    OVK_PrintPJLTrailer(p, out);
    // A write error may only show once the stream's own buffer is flushed.
    return fflush(out) == 0 && !ferror(out) ? 1 : 0;
}

}  // namespace ovk
