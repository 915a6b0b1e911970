// QRL-C renderer: the QRL-C page, band and plane records, and RenderQRLC,
// which sends every band of a CMYK page as four checksummed colour planes.
#include <algorithm>

#include "render.h"

namespace ovk {

namespace {

// Unlike QRL II, 1200 dpi has no exception here (fine_1200 is 0).
const BandRules qrlc_rules = {128, 64, 0, 1};

// Band records of a QRL-C job.
class QRLCWriter : public BandRecordWriter {
public:
    // The buffer leaves about 30% over the plane size, so a code may outgrow its plane and still
    // be measured against the limit in Band: 78848 bytes of plane give 102502. The LZ size is the
    // larger one only for planes under 27 bytes.
    QRLCWriter(FILE* out, Printer* p, int resolution, int mode, const BandGeometry& g)
        : BandRecordWriter(out, p, resolution, mode, g,
                           std::max(LZ_MaxSize(g.bytes_per_row, g.lines), g.band_size() * 13 / 10), g.band_size())
    {
    }

    bool StartPage(int page, int copies, int ended_copies) override
    {
        return QRLC_StartPage(out_, printer_, resolution_, copies, page == 1, page, ended_copies);
    }

    bool Band(int number, unsigned char* const* planes) override
    {
        // A plane whose code is larger than the plane itself goes out raw.
        for (int plane = 0; plane < 4; plane++) {
            int mode;
            const unsigned char* data;
            // With the plane size as limit, a code of exactly that size is still sent, while a
            // stored LZ form, 8 bytes longer, is replaced by the raw plane. The choice is made per
            // plane, so one band can mix modes. All four planes share the code buffer, so each
            // must be written before the next is coded.
            size_t length = EncodePlane(planes[plane], encoded_.size(), g_.band_size(), &mode, &data);
            unsigned char sum[4];
            Band_PutBE(sum, Band_Checksum(data, length), 4);
            if (!QRLC_PlaneHeader(out_, number, mode, g_.width_bits(), g_.lines, length, plane + 1) ||
                !Band_Write(out_, data, length) || !Band_Write(out_, sum, 4))
                return false;
        }
        return true;
    }

    bool EndJob(int copies) override { return QRLC_EndJob(out_, copies); }
};

}  // namespace

bool QRLC_StartPage(FILE* out, Printer* p, int resolution, int copies, int first, int page, int ended_copies)
{
    unsigned char rec[4 + QRL_PAGE_RECORD];
    int n = 0;
    if (!first) {
        // This zero stands where the next plane number would come after the last band's plane 4;
        // QRLC_PlaneHeader and QRLC_EndJob put the same byte there.
        rec[0] = 0x00;
        rec[1] = 0x01;
        Band_PutBE(rec + 2, static_cast<unsigned long>(ended_copies), 2);
        n = 4;
    }
    QRL_PageRecord(rec + n, p, resolution, copies, page);
    return Band_Write(out, rec, static_cast<size_t>(n + QRL_PAGE_RECORD));
}

bool QRLC_EndJob(FILE* out, int copies)
{
    unsigned char rec[4] = {0x00, 0x01, 0, 0};
    Band_PutBE(rec + 2, static_cast<unsigned long>(copies), 2);
    return Band_Write(out, rec, sizeof rec);
}

bool QRLC_PlaneHeader(FILE* out, int band, int mode, int width_bits, int lines, size_t length, int plane)
{
    // At most 7 bytes of band header and 6 of plane header: plane 1 takes 12 bytes in band 0 and
    // 13 in later bands, planes 2 to 4 take 6.
    unsigned char rec[7 + 6];
    int n = 0;
    // The band header goes out only with plane 1, so the planes of a band must be written in
    // order, beginning with 1.
    if (plane == 1) {
        if (band != 0)
            rec[n++] = 0x00;
        rec[n++] = 0x0C;
        rec[n++] = static_cast<unsigned char>(band);
        Band_PutBE(rec + n, static_cast<unsigned long>(width_bits), 2);
        Band_PutBE(rec + n + 2, static_cast<unsigned long>(lines), 2);
        n += 4;
    }
    rec[n++] = static_cast<unsigned char>(plane);
    rec[n++] = static_cast<unsigned char>(Band_QRLCMode(mode));
    // As in QRL II, the length includes the 4 checksum bytes after the data.
    Band_PutBE(rec + n, length + 4, 4);
    n += 4;
    return Band_Write(out, rec, static_cast<size_t>(n));
}

namespace qrlc {

int RenderQRLC(FILE* out, Printer* p, CMYKImage* image, int resolution, int mode, int page_debug, int job_id,
               const char* user, const char* title)
{
    // The reader's planes already hold 1 where there is no colourant.
    return Band_Render<QRLCWriter, CMYKLines>(out, p, image, qrlc_rules, BandFill{0xFF, 0}, resolution, mode,
                                              page_debug, job_id, user, title);
}

}  // namespace qrlc

}  // namespace ovk
