// GDI renderer: the PJL page header and job end block, the 12-byte band
// record, and RenderGDI, which sends monochrome pages as bands framed by
// PJL commands.
#include <cstring>
#include <string>

#include "render.h"

namespace ovk {

namespace {

const BandRules gdi_rules = {128, 256, 0, 0};

// Band records of a GDI job.
class GDIWriter : public BandRecordWriter {
public:
    GDIWriter(FILE* out, Printer* p, int resolution, int mode, const BandGeometry& g)
        : BandRecordWriter(out, p, resolution, mode, g, g.band_size() * 13 / 10, 0)
    {
    }

    bool StartPage(int page, int copies, int) override
    {
        return GDI_StartPage(out_, printer_, resolution_, copies, page == 1);
    }

    bool Band(int number, unsigned char* const* planes) override
    {
        // A code that is not below 13/10 of the band goes out raw instead.
        int mode;
        const unsigned char* data;
        size_t length = EncodePlane(planes[0], encoded_.size() - 1, SIZE_MAX, &mode, &data);
        return GDI_BandHeader(out_, number, mode, g_.width_bits(), g_.lines, length) &&
               Band_Write(out_, data, length);
    }

    bool EndJob(int) override { return GDI_EndJob(out_); }
};

}  // namespace

const char* GDI_PJLText(const char* value)
{
    if (!value || !*value)
        return "AUTO";
    for (const char* c = value; *c; c++) {
        bool letter = (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z');
        bool digit = *c >= '0' && *c <= '9';
        if (!letter && !digit && *c != '.' && *c != '_' && *c != '-')
            return "AUTO";
    }
    return value;
}

bool GDI_StartPage(FILE* out, Printer* p, int resolution, int copies, int first)
{
    const char* slot = OVK_GetPrinterOption(p, "InputSlot");
    if (OVK_PrintDebug())
        fprintf(stderr, "GDI: InputSlot is %s\n", slot ? slot : "");
    std::string size = GDI_PJLText(OVK_GetPageType(p));
    for (char& c : size)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    int n = fprintf(out,
                    "%s\r\n$PJL RESOLUTION = %d\r\n$PJL COPIES = %d\r\n$PJL PAGE %s %s\r\n$PJL BITMAP START\r\n",
                    first ? "$PJL JOB START" : "$PJL PRINT 4", resolution, copies, size.c_str(), GDI_PJLText(slot));
    return n > 0 && fflush(out) == 0;
}

bool GDI_EndJob(FILE* out)
{
    static const char block[] = "$PJL PRINT 4\r\n$PJL EOJ\r\n$PJL SYNC\r\n$PJL RELEASE 0 2047\r\n$PJL GARBAGE\r\n";
    return Band_Write(out, block, sizeof block - 1) && fflush(out) == 0;
}

bool GDI_BandHeader(FILE* out, int band, int mode, int width_bits, int lines, size_t length)
{
    unsigned char rec[12];
    Band_PutBE(rec, length + 8, 4);
    Band_PutBE(rec + 4, static_cast<unsigned long>(band), 2);
    rec[6] = static_cast<unsigned char>(mode);
    rec[7] = 0;
    Band_PutBE(rec + 8, static_cast<unsigned long>(lines), 2);
    Band_PutBE(rec + 10, static_cast<unsigned long>(width_bits), 2);
    return Band_Write(out, rec, sizeof rec);
}

namespace gdi {

int RenderGDI(FILE* out, Printer* p, Bitmap* bitmap, int resolution, int mode, int page_debug, int job_id,
              const char* user, const char* title)
{
    if (!Bitmap_IsMonochrome(bitmap))
        return 0;
    // GDI bands carry the bitmap as it is: 1 = black, 0 where there is no line.
    return Band_Render<GDIWriter, BitmapLines>(out, p, bitmap, gdi_rules, BandFill{0x00, 0}, resolution, mode,
                                               page_debug, job_id, user, title);
}

}  // namespace gdi

}  // namespace ovk
