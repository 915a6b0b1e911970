// The raster drivers' renderers (QRL II, QRL-C, GDI) with their record
// writers, the band loop they share, the PCL drivers' framing of
// Ghostscript's PCL, and the front end of the eight driver programs.
#ifndef OVK_RENDER_H
#define OVK_RENDER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "ovk.h"
#include "raster.h"

namespace ovk {

// ---------------------------------------------------------------------------
// Band loop
// ---------------------------------------------------------------------------

// Band width in 600-dpi pixels for a page size without a band width of its own.
constexpr int BAND_DEFAULT_WIDTH = 4928;

// How one printer language cuts pages into bands.
struct BandRules {
    int lines_600;     // lines per band at 600 dpi
    int lines_other;   // lines per band at other resolutions
    int fine_1200;     // 1: 1200 dpi keeps the full band width, 128 lines
    int copy_to_area;  // 1: take only the imageable width of each line
};

// Size of the bands of a job.
struct BandGeometry {
    int bytes_per_row;  // bytes of one band row
    int lines;          // rows per band
    int copy_bytes;     // bytes taken from each line at most
    size_t band_size() const { return static_cast<size_t>(bytes_per_row) * static_cast<size_t>(lines); }
    int width_bits() const { return 8 * bytes_per_row; }
};

// The band geometry of the printer's page size at the resolution.
BandGeometry Band_Geometry(Printer* p, int resolution, const BandRules& rules);

// Encodes a band of geometry g in mode into dst of capacity bytes (work is a
// buffer of the band size for the LZ code); the bytes written, or -1 when the
// code does not fit in capacity or does not pay.
int Band_Encode(int mode, unsigned char* dst, size_t capacity, const unsigned char* src, const BandGeometry& g,
                unsigned char* work);

// The record writer of one printer language, driven by the band loop.
class BandWriter {
public:
    virtual ~BandWriter() = default;
    // Writes the start of page (from 1) with its copies; for every page but
    // the first the end of the page before, which had ended_copies copies.
    virtual bool StartPage(int page, int copies, int ended_copies) = 0;
    // Writes band number (from 0 within the page) of planes[0 .. planes - 1].
    virtual bool Band(int number, unsigned char* const* planes) = 0;
    // Ends the job after its last page, which had copies copies.
    virtual bool EndJob(int copies) = 0;
};

// What the record writers of the three languages share: the stream, the
// printer, the job's resolution, band code and geometry, and the buffers a
// band is coded in (work: for the LZ code, empty for none).
class BandRecordWriter : public BandWriter {
protected:
    BandRecordWriter(FILE* out, Printer* p, int resolution, int mode, const BandGeometry& g, size_t encoded_size,
                     size_t work_size)
        : out_(out), printer_(p), resolution_(resolution), mode_(mode), g_(g), encoded_(encoded_size),
          work_(work_size)
    {
    }

    // Codes one plane in the job's mode into at most capacity bytes of the
    // code buffer: *mode and *data become that code, or BAND_MODE_RAW and the
    // plane itself when the code does not fit or is longer than limit bytes.
    // Returns the bytes to send.
    size_t EncodePlane(const unsigned char* plane, size_t capacity, size_t limit, int* mode,
                       const unsigned char** data)
    {
        int length = Band_Encode(mode_, encoded_.data(), capacity, plane, g_, work_.empty() ? nullptr : work_.data());
        if (length < 0 || static_cast<size_t>(length) > limit) {
            *mode = BAND_MODE_RAW;
            *data = plane;
            return g_.band_size();
        }
        *mode = mode_;
        *data = encoded_.data();
        return static_cast<size_t>(length);
    }

    FILE* out_;
    Printer* printer_;
    int resolution_;
    int mode_;
    BandGeometry g_;
    std::vector<unsigned char> encoded_;
    std::vector<unsigned char> work_;
};

// What the band loop reads: the lines of a page reader seen as planes.
class LineSource {
public:
    virtual ~LineSource() = default;
    // Number of planes of every line (1 or 4).
    virtual int Planes() const = 0;
    // Reads the next line: its planes and the bytes of each; false at the end.
    virtual bool Read(const unsigned char** planes, int* bytes) = 0;
    // Visible height of the page the last line read belongs to.
    virtual int Height() const = 0;
    // Copies of that page.
    virtual int Copies() const = 0;
    // True when that page can be rendered.
    virtual bool PageUsable() const = 0;
};

// How the band loop fills bands.
struct BandFill {
    unsigned char blank;  // byte of a row, or part of a row, without a line
    int invert;           // 1: the line's bytes are inverted into the band
};

// Where the record writers write: the records gather in memory and go to the
// printer stream in large writes, since the stream of an input filter is
// unbuffered and the records of a band are small pieces.  Without the memory
// the records go to the printer stream directly.
class BandStage {
public:
    explicit BandStage(FILE* out);
    ~BandStage();
    BandStage(const BandStage&) = delete;
    BandStage& operator=(const BandStage&) = delete;
    // The stream the record writers write to.
    FILE* Stream() const { return stage_ ? stage_ : out_; }
    // Writes what has gathered to the printer stream once it is large (all:
    // whatever it is); false when that write, or a write to the stage, failed.
    bool Flush(bool all);

private:
    FILE* out_;
    FILE* stage_;
    char* buffer_ = nullptr;
    size_t size_ = 0;
};

// Writes a whole job: the PJL header, every page cut into bands of geometry
// g, the writer's records (written to stage), the PJL trailer.  1 after the
// job is written, 0 when a page cannot be rendered or a write fails.
int Band_RenderJob(FILE* out, BandStage& stage, Printer* p, LineSource& source, BandWriter& writer,
                   const BandGeometry& g,
                   const BandFill& fill, int page_debug, int job_id, const char* user, const char* title);

// Line sources over the two page readers.
class BitmapLines : public LineSource {
public:
    explicit BitmapLines(Bitmap* bitmap) : bitmap_(bitmap) {}
    int Planes() const override { return 1; }
    bool Read(const unsigned char** planes, int* bytes) override;
    int Height() const override { return Bitmap_GetHeight(bitmap_); }
    int Copies() const override { return Bitmap_GetCopies(bitmap_); }
    bool PageUsable() const override { return Bitmap_IsMonochrome(bitmap_) != 0; }

private:
    Bitmap* bitmap_;
};

class CMYKLines : public LineSource {
public:
    explicit CMYKLines(CMYKImage* image) : image_(image) {}
    int Planes() const override { return 4; }
    bool Read(const unsigned char** planes, int* bytes) override;
    int Height() const override { return CMYKImage_GetHeight(image_); }
    int Copies() const override { return CMYKImage_GetCopies(image_); }
    bool PageUsable() const override { return true; }

private:
    CMYKImage* image_;
};

// Renders the pages of reader (a Bitmap or a CMYKImage, read through Lines)
// as a job of Writer's records, cut into bands by rules and filled as fill
// says; Band_RenderJob's result.
template <class Writer, class Lines, class Reader>
int Band_Render(FILE* out, Printer* p, Reader* reader, const BandRules& rules, const BandFill& fill, int resolution,
                int mode, int page_debug, int job_id, const char* user, const char* title)
{
    BandGeometry g = Band_Geometry(p, resolution, rules);
    BandStage stage(out);
    Writer writer(stage.Stream(), p, resolution, mode, g);
    Lines source(reader);
    return Band_RenderJob(out, stage, p, source, writer, g, fill, page_debug, job_id, user, title);
}

// Writes n bytes to out; false when not all of them were written.
bool Band_Write(FILE* out, const void* data, size_t n);
// Stores value big-endian in the n bytes at dst.
void Band_PutBE(unsigned char* dst, unsigned long value, int n);

// ---------------------------------------------------------------------------
// QRL II renderer and the page records shared with QRL-C
// ---------------------------------------------------------------------------

// Size of the QRL page-start record.
constexpr int QRL_PAGE_RECORD = 17;

// Paper code of a page size name (13, not listed, for unknown names).
int QRL_PaperCode(const char* name);
// Input slot code of an InputSlot value (1 for none or unknown).
int QRL_InputSlotCode(const char* slot);
// Fills the 17-byte page-start record of page (from 1).
void QRL_PageRecord(unsigned char* rec, Printer* p, int resolution, int copies, int page);

// Writes the QRL II page-start record; with first 0 the end-of-page record of
// the page before (ended_copies copies) in front of it, in the same write.
bool QRL2_StartPage(FILE* out, Printer* p, int resolution, int copies, int first, int page, int ended_copies);
// Writes the final end-of-page record.
bool QRL2_EndJob(FILE* out, int copies);
// Writes the 11-byte band header.
bool QRL2_BandHeader(FILE* out, int band, int mode, int width_bits, int lines, size_t length);

namespace qrl2 {
// Renders a monochrome document as a QRL II stream; 1 when written, 0 when a
// page is not monochrome or the stream could not be written.
int RenderGDI(FILE* out, Printer* p, Bitmap* bitmap, int resolution, int mode, int page_debug, int job_id,
              const char* user, const char* title);
}  // namespace qrl2

// ---------------------------------------------------------------------------
// QRL-C renderer
// ---------------------------------------------------------------------------

// Writes the QRL-C page-start record; with first 0 the 4-byte end-of-page
// record of the page before (ended_copies copies) in front of it.
bool QRLC_StartPage(FILE* out, Printer* p, int resolution, int copies, int first, int page, int ended_copies);
// Writes the final end-of-page record.
bool QRLC_EndJob(FILE* out, int copies);
// Writes a plane record header, for plane 1 preceded by the band header.
bool QRLC_PlaneHeader(FILE* out, int band, int mode, int width_bits, int lines, size_t length, int plane);

namespace qrlc {
// Renders a CMYK document as a QRL-C stream; 1 when written, 0 when the
// stream could not be written.
int RenderQRLC(FILE* out, Printer* p, CMYKImage* image, int resolution, int mode, int page_debug, int job_id,
               const char* user, const char* title);
}  // namespace qrlc

// ---------------------------------------------------------------------------
// GDI renderer
// ---------------------------------------------------------------------------

// The value as PJL text: itself when it holds only letters, digits, '.', '_'
// and '-', else "AUTO".
const char* GDI_PJLText(const char* value);
// Writes the page header that ends with "$PJL BITMAP START" and flushes.
bool GDI_StartPage(FILE* out, Printer* p, int resolution, int copies, int first);
// Writes the job end block and flushes.
bool GDI_EndJob(FILE* out);
// Writes the 12-byte band header.
bool GDI_BandHeader(FILE* out, int band, int mode, int width_bits, int lines, size_t length);

namespace gdi {
// Renders a monochrome document as a GDI stream; 1 when written, 0 when a
// page is not monochrome or the stream could not be written.
int RenderGDI(FILE* out, Printer* p, Bitmap* bitmap, int resolution, int mode, int page_debug, int job_id,
              const char* user, const char* title);
}  // namespace gdi

// ---------------------------------------------------------------------------
// PCL drivers
// ---------------------------------------------------------------------------

// The Ghostscript device of a printer language, and whether the first line
// of its output is dropped.
struct PclDevice {
    const char* device;
    bool drop_first_line;
};

// A language beginning with "PCL6" names the device after its first '/'
// (else lj5mono) and drops the first line; any other language, or none, ljet4.
PclDevice PCL_Device(const char* language);
// Writes Ghostscript's PCL output gs (its first line dropped when asked)
// between the printer's PJL job header and trailer; nothing when gs gives no
// output.  1 when written, 0 when reading or writing failed.
int PCL_RenderJob(FILE* out, Printer* p, FILE* gs, bool drop_first_line, int job_id, const char* user,
                  const char* title);

// ---------------------------------------------------------------------------
// Driver front end
// ---------------------------------------------------------------------------

// Runs the driver program of that name (qrl2feed, qrlcfeed, gdifeed,
// qrl2raster, qrlcraster, gdiraster, pclfeed, pclconv) and returns its exit
// status.
int Driver_Main(const char* program, int argc, char** argv);

}  // namespace ovk

#endif
