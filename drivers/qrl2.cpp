// QRL II renderer: the page records shared with QRL-C (paper and input slot
// codes, page-start record), the QRL II band and end-of-page records, and
// RenderGDI, which sends monochrome pages as checksummed bands.
#include <cstring>

#include "render.h"

namespace ovk {

namespace {

// One accepted spelling and the code sent for it. Matching is case-sensitive, so each spelling
// needs an entry of its own.
struct NamedCode {
    const char* form;
    int code;
};

// Page size names by their first characters; the first match wins.
const NamedCode paper_codes[] = {
    {"letter", 0}, {"LETTER", 0}, {"Letter", 0},       {"legal", 1},     {"LEGAL", 1},   {"Legal", 1},
    {"a4", 2},     {"A4", 2},     {"exec", 3},         {"EXEC", 3},      {"Exec", 3},    {"ledger", 4},
    {"LEDGER", 4}, {"Ledger", 4}, {"a3", 5},           {"A3", 5},        {"com10", 6},   {"COM10", 6},
    {"Com10", 6},  {"monarch", 7}, {"MONARCH", 7},     {"Monarch", 7},   {"c5", 8},      {"C5", 8},
    {"dl", 9},     {"DL", 9},     {"jb4", 10},         {"JB4", 10},      {"jb5", 11},    {"JB5", 11},
    {"b5", 12},    {"B5", 12},    {"notlisted", 13},   {"NOTLISTED", 13}, {"NotListed", 13}, {"jpost", 14},
    {"JPOST", 14}, {"JPost", 14}, {"jdoubl", 15},      {"JDOUBL", 15},   {"JDoubl", 15}, {"a5", 16},
    {"A5", 16},    {"a6", 17},    {"A6", 17},          {"jb6", 18},      {"JB6", 18},    {"custom", 21},
    {"CUSTOM", 21}, {"Custom", 21}, {"c6", 23},        {"C6", 23},       {"folio", 24},  {"FOLIO", 24},
    {"Folio", 24},
};

const NamedCode slot_codes[] = {
    {"auto", 1},   {"AUTO", 1},   {"Auto", 1},   {"manual", 2}, {"MANUAL", 2}, {"Manual", 2}, {"multi", 3},
    {"MULTI", 3},  {"Multi", 3},  {"upper", 4},  {"UPPER", 4},  {"Upper", 4},  {"lower", 5},  {"LOWER", 5},
    {"Lower", 5},  {"envel", 6},  {"ENVEL", 6},  {"Envel", 6},  {"third", 7},  {"THIRD", 7},  {"Third", 7},
};

// Scans the table in order and takes the first entry whose whole form begins text, so what follows
// the form does not matter: "A4Small" gives 2 through "A4". A longer form that begins with an
// existing one must therefore stand before it. N is deduced from the array, so a table can grow
// without a count to maintain.
template <size_t N>
int lookup(const NamedCode (&table)[N], const char* text, int fallback)
{
    // Null skips the scan and an empty text matches no form; both end at the fallback.
    if (text)
        for (const NamedCode& entry : table)
            if (!strncmp(text, entry.form, strlen(entry.form)))
                return entry.code;
    return fallback;
}

// Page size names that match no form are sent as not listed.
constexpr int PAPER_NOT_LISTED = 13;

const BandRules qrl2_rules = {128, 64, 1, 1};

// Band records of a QRL II job.
class QRL2Writer : public BandRecordWriter {
public:
    // The code buffer holds the stored LZ form, 8 bytes more than the band: 616 bytes by 128 rows
    // make a band of 78848 bytes and a buffer of 78856.
    QRL2Writer(FILE* out, Printer* p, int resolution, int mode, const BandGeometry& g)
        : BandRecordWriter(out, p, resolution, mode, g, LZ_MaxSize(g.bytes_per_row, g.lines), g.band_size())
    {
    }

    bool StartPage(int page, int copies, int ended_copies) override
    {
        return QRL2_StartPage(out_, printer_, resolution_, copies, page == 1, page, ended_copies);
    }

    bool Band(int number, unsigned char* const* planes) override
    {
        // LZ always has a form that fits (the stored form); any other code
        // must be smaller than the band, else the band goes out raw.
        size_t capacity = mode_ == BAND_MODE_LZ ? encoded_.size() : g_.band_size() - 1;
        int mode;
        const unsigned char* data;
        // SIZE_MAX switches off EncodePlane's length limit, so the band goes out raw only when
        // Band_Encode returns -1. data then points into the code buffer or at the plane itself,
        // and the checksum below covers those bytes as sent, not the band before coding.
        size_t length = EncodePlane(planes[0], capacity, SIZE_MAX, &mode, &data);
        unsigned char sum[4];
        Band_PutBE(sum, Band_Checksum(data, length), 4);
        return QRL2_BandHeader(out_, number, mode, g_.width_bits(), g_.lines, length) &&
               Band_Write(out_, data, length) && Band_Write(out_, sum, 4);
    }

    bool EndJob(int copies) override { return QRL2_EndJob(out_, copies); }
};

}  // namespace

int QRL_PaperCode(const char* name)
{
    return lookup(paper_codes, name, PAPER_NOT_LISTED);
}

int QRL_InputSlotCode(const char* slot)
{
    // An unknown or missing slot gets 1, the same code as "auto".
    return lookup(slot_codes, slot, 1);
}

void QRL_PageRecord(unsigned char* rec, Printer* p, int resolution, int copies, int page)
{
    const char* sides = OVK_GetPrinterOption(p, "sides");
    bool two_sided = sides && !strncmp(sides, "two-sided", 9);
    // The callers pass an uninitialised buffer, so this must come before the fields are set; the
    // bytes not assigned below go out as zero.
    memset(rec, 0, QRL_PAGE_RECORD);
    // The resolution is sent in hundreds of dpi: 600 becomes 6, 1200 becomes 12.
    rec[1] = static_cast<unsigned char>(resolution / 100);
    Band_PutBE(rec + 2, static_cast<unsigned long>(copies), 2);
    rec[4] = static_cast<unsigned char>(QRL_PaperCode(OVK_GetPageType(p)));
    rec[9] = static_cast<unsigned char>(QRL_InputSlotCode(OVK_GetPrinterOption(p, "InputSlot")));
    // Only short-edge duplex gives 0; long-edge, one-sided and a missing option all give 1.
    rec[11] = sides && !strncmp(sides, "two-sided-short", 15) ? 0 : 1;
    // In a two-sided job odd pages carry 1 and even pages 0, which relies on page counting from 1.
    // One-sided jobs carry 0 throughout.
    rec[12] = two_sided ? static_cast<unsigned char>(page % 2) : 0;
    rec[14] = 0x01;
}

bool QRL2_StartPage(FILE* out, Printer* p, int resolution, int copies, int first, int page, int ended_copies)
{
    unsigned char rec[3 + QRL_PAGE_RECORD];
    int n = 0;
    // A page is ended only when the next one starts, with its own copy count, which may differ
    // from the new page's. After a page of 2 copies the record is 01 00 02, and 20 bytes are
    // written instead of 17.
    if (!first) {
        rec[0] = 0x01;
        Band_PutBE(rec + 1, static_cast<unsigned long>(ended_copies), 2);
        n = 3;
    }
    QRL_PageRecord(rec + n, p, resolution, copies, page);
    return Band_Write(out, rec, static_cast<size_t>(n + QRL_PAGE_RECORD));
}

// Ends the last page, which no later QRL2_StartPage can do; the record has the same three bytes as
// the one written there between pages.
bool QRL2_EndJob(FILE* out, int copies)
{
    unsigned char rec[3] = {0x01, 0, 0};
    Band_PutBE(rec + 1, static_cast<unsigned long>(copies), 2);
    return Band_Write(out, rec, sizeof rec);
}

bool QRL2_BandHeader(FILE* out, int band, int mode, int width_bits, int lines, size_t length)
{
    unsigned char rec[11];
    rec[0] = 0x0C;
    rec[1] = static_cast<unsigned char>(band);
    Band_PutBE(rec + 2, static_cast<unsigned long>(width_bits), 2);
    Band_PutBE(rec + 4, static_cast<unsigned long>(lines), 2);
    rec[6] = static_cast<unsigned char>(mode);
    // The length field also counts the 4 checksum bytes that follow the data: 1000 bytes of code
    // are announced as 1004.
    Band_PutBE(rec + 7, length + 4, 4);
    return Band_Write(out, rec, sizeof rec);
}

namespace qrl2 {

int RenderGDI(FILE* out, Printer* p, Bitmap* bitmap, int resolution, int mode, int page_debug, int job_id,
              const char* user, const char* title)
{
    // Tests the page already open before anything is written, so a first page of another type
    // leaves the output untouched. Later pages are covered by BitmapLines::PageUsable.
    if (!Bitmap_IsMonochrome(bitmap))
        return 0;
    // QRL II bands are white where the bitmap has no ink: 1 = white.
    return Band_Render<QRL2Writer, BitmapLines>(out, p, bitmap, qrl2_rules, BandFill{0xFF, 1}, resolution, mode,
                                                page_debug, job_id, user, title);
}

}  // namespace qrl2

}  // namespace ovk
