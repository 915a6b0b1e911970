// The proof that pages print: each driver program prints documents of text,
// halftoned images and pages of two sizes through the real Ghostscript; the
// stream it writes is read back, every band decoded, and every page compared
// with Ghostscript's own rendering of the same page, cropped as the driver
// crops it.
#include <gtest/gtest.h>

#include <algorithm>

#include "driver-fixture.h"

using namespace ovk_test;

namespace {

// The language picks the queue, the PPD, the stream parser, the Ghostscript device and the bit
// polarity used for the comparison, so a new value needs a branch in each of those places.
enum Language { QRL2, QRLC, GDI };

// One print job and the page it should give. check() treats a page_size other than "A4" as Letter,
// and expects resolution / 100 in the QRL page record, so resolutions should be multiples of 100.
struct PrintCase {
    const char* what;
    const char* program;
    Language language;
    const char* document;
    const char* page_size;
    int resolution;
    bool file_argument;  // spooler filters: the document as the seventh argument
};

// SetUp() registers the same three names; a queue named here but absent there would not be
// configured for the driver.
const char* queue_of(Language l)
{
    return l == QRL2 ? "ql6" : l == QRLC ? "qc6" : "gl3";
}

const char* ppd_of(Language l)
{
    return l == QRL2 ? "Orvex-QL6.ppd" : l == QRLC ? "Orvex-QC6.ppd" : "Orvex-GL3.ppd";
}

// Decides how check() passes the job: "qrl2raster" matches and gets the spooler's positional
// arguments, "qrl2feed" doesn't and gets lpd's dash options.
bool spooler_filter(const char* program)
{
    return strstr(program, "raster") != nullptr;
}

class PrintPages : public ::testing::Test {
protected:
    DriverInstall inst;

    void SetUp() override
    {
        // All three printers are configured for each test, so a case only has to name its
        // language.
        std::string printers;
        for (Language l : {QRL2, QRLC, GDI})
            printers += std::string("<printer queue=\"") + queue_of(l) + "\" ppd=\"ppd/C/" + ppd_of(l) + "\"/>\n";
        inst.configure("lprng", printers, {"ql6", "qc6", "gl3"});
    }

    // The document as Ghostscript reads it from the driver: after the colour
    // step for the colour printer.
    std::string rendered_document(const PrintCase& c)
    {
        std::string doc = driver_document(c.document);
        if (c.language != QRLC)
            return doc;
        // The coloured copy goes to the work directory under the document's name, for example
        // "text.ps.coloured", and leaves the fixture itself unchanged.
        return inst.coloured(doc, inst.work / (std::string(c.document) + ".coloured"));
    }

    // Runs the driver, parses and decodes its stream, renders the same document directly with
    // Ghostscript, then compares page by page. A failed ASSERT leaves only this method, so the
    // caller's loop still goes on to the next case.
    void check(const PrintCase& c)
    {
        SCOPED_TRACE(c.what);
        ovk::PpdFilePtr ppd(ovk::ppdOpenFile(inst.ppd(ppd_of(c.language)).c_str()));
        ASSERT_TRUE(ppd);
        ovk::PpdSize* size = ovk::ppdPageSize(ppd.get(), c.page_size);
        ASSERT_NE(size, nullptr);
        // The spooler form, separated by spaces. The lpd branch below rewrites it with commas.
        std::string options = std::string("PageSize=") + c.page_size + " Resolution=" + std::to_string(c.resolution) +
                              "dpi dis-p2p=true";

        DriverRun run;
        run.program = c.program;
        std::string doc = driver_document(c.document);
        if (spooler_filter(c.program)) {
            // A spooler filter learns its queue from argv[0]; the lpd filters get it with -P
            // instead.
            run.argv0 = queue_of(c.language);
            run.args = {"42", "op1", "report", "1", options};
            if (c.file_argument)
                run.args.push_back(doc);
            else
                run.input = doc;
        } else {
            // The options travel as one -Z argument, such as
            // "PageSize=A4,Resolution=600dpi,dis-p2p=true".
            std::replace(options.begin(), options.end(), ' ', ',');
            run.args = {std::string("-P") + queue_of(c.language), "-Jreport", "-j42", "-nop1", "-Z" + options};
            run.input = doc;
        }
        DriverResult r = inst.run(run);
        ASSERT_EQ(r.status, 0) << r.err;

        std::vector<JobBody> jobs = split_jobs(r.out, *ppd);
        // A document of several pages must still come out as a single job; the pages are counted
        // further down.
        ASSERT_EQ(jobs.size(), 1u) << r.err;
        EXPECT_EQ(jobs[0].job_line, "@PJL JOB NAME = \"report\" DISPLAY = \"42 op1 report\"");
        std::vector<StreamPage> pages;
        // The parsers return an empty string on success and otherwise the error text, which the
        // assertion then prints.
        std::string e = c.language == QRL2   ? parse_qrl2(r.out, jobs[0].begin, jobs[0].end, pages)
                        : c.language == QRLC ? parse_qrlc(r.out, jobs[0].begin, jobs[0].end, pages)
                                             : parse_gdi(r.out, jobs[0].begin, jobs[0].end, pages);
        ASSERT_EQ(e, "");
        // Decoding has to come before compare_page(), which needs pixels and not coded bands.
        ASSERT_EQ(decode_pages(pages, c.language != GDI), "");

        std::string source = rendered_document(c);
        ASSERT_NE(source, "");
        std::vector<GsPage> expected;
        if (c.language == QRLC) {
            // bitcmyk output has no header, so the reader must be told the page size in pixels.
            // Points are cut to whole numbers first and the product is rounded: 595 points at 600
            // dpi give 4958.33, hence 4958.
            auto pixels = [&](float points) { return int(float(int(points)) * float(c.resolution) / 72.0f + 0.5f); };
            expected = read_cmyk_pages(gs_render("bitcmyk", c.resolution, *size, source), pixels(size->width),
                                       pixels(size->length));
        } else {
            // PBM pages carry their own width and height, so no size is passed.
            expected = read_pbm_pages(gs_render("pbmraw", c.resolution, *size, source));
        }
        // Without this check, two empty page lists would agree and the loop would compare nothing.
        ASSERT_GT(expected.size(), 0u);
        ASSERT_EQ(pages.size(), expected.size());

        Crop crop = driver_crop(*size, c.resolution, c.language != GDI);
        for (size_t i = 0; i < pages.size(); i++) {
            SCOPED_TRACE("page " + std::to_string(i + 1));
            const StreamPage& page = pages[i];
            const GsPage& gs = expected[i];
            // The rows of Ghostscript's page that remain below the crop's top offset; the stream
            // must hold at least these.
            int height = gs.height - crop.y_offset;
            // Limits the comparison to bytes that the crop copies and that the stream's row really
            // has.
            int copy = std::min(crop.copy_bytes, page.bytes_per_row);
            ASSERT_GE(page.rows(), height);
            // The stream may be padded to fill its last band, but not by a whole band more. With
            // 6500 rows and bands of 128 lines, 51 bands (6528 rows) pass and 52 (6656) fail.
            ASSERT_LT(page.rows(), height + page.bands.at(0).lines);
            if (c.language == GDI) {
                EXPECT_NE(page.header.find("$PJL RESOLUTION = " + std::to_string(c.resolution) + "\r\n"),
                          std::string::npos);
                // The header names the paper the job asked for, even where sizes.ps mixes A4 and
                // Letter pages.
                EXPECT_NE(page.header.find(std::string("$PJL PAGE ") + (strcmp(c.page_size, "A4") ? "LETTER" : "A4")),
                          std::string::npos);
                // PBM uses 1 for black and GDI keeps that, so pixels are compared unchanged and a
                // white byte is 0x00.
                EXPECT_EQ(compare_page(page, 0, gs, crop.x_offset, crop.y_offset, copy, height, 0x00,
                                       [](const GsPage& g, int x, int y) { return pbm_pixel(g, x, y); }),
                          "");
                continue;
            }
            // 300, 600 and 1200 dpi are recorded as 3, 6 and 12.
            EXPECT_EQ(page.record[1], c.resolution / 100);
            // The paper code in the record is 2 for A4 and 0 for Letter.
            EXPECT_EQ(page.record[4], strcmp(c.page_size, "A4") ? 0 : 2);
            EXPECT_EQ(page.end_copies, 1);
            if (c.language == QRL2) {
                // QRL2 has the opposite polarity to PBM: black is 0, so the expected pixel is
                // flipped and a white byte is 0xFF.
                EXPECT_EQ(compare_page(page, 0, gs, crop.x_offset, crop.y_offset, copy, height, 0xFF,
                                       [](const GsPage& g, int x, int y) { return 1 - pbm_pixel(g, x, y); }),
                          "");
                continue;
            }
            // Only QRLC pages get here. The same index selects the plane in the stream and the ink
            // in Ghostscript's pixel, so a swapped plane order would show as a mismatch.
            for (int plane = 0; plane < 4; plane++)
                EXPECT_EQ(compare_page(page, size_t(plane), gs, crop.x_offset, crop.y_offset, copy, height, 0xFF,
                                       [plane](const GsPage& g, int x, int y) { return cmyk_plane_bit(g, plane, x, y); }),
                          "");
        }
    }
};

}  // namespace

// Covers both ways of starting a driver, file and standard input, and the three resolutions;
// sizes.ps runs on both papers because the crop depends on the paper.
TEST_F(PrintPages, QRL2)
{
    const PrintCase cases[] = {
        {"text through qrl2feed", "qrl2feed", QRL2, "text.ps", "A4", 600, false},
        {"halftones through qrl2feed", "qrl2feed", QRL2, "halftone.ps", "A4", 600, false},
        {"A4 and Letter pages on A4", "qrl2feed", QRL2, "sizes.ps", "A4", 600, false},
        {"A4 and Letter pages on Letter", "qrl2raster", QRL2, "sizes.ps", "Letter", 600, true},
        {"text at 1200 dpi from standard input", "qrl2raster", QRL2, "text.ps", "Letter", 1200, false},
        {"halftones at 300 dpi", "qrl2feed", QRL2, "halftone.ps", "Letter", 300, false},
    };
    for (const PrintCase& c : cases)
        check(c);
}

// The last flag matters only for gdiraster; gdifeed reads standard input whatever it says.
TEST_F(PrintPages, GDI)
{
    const PrintCase cases[] = {
        {"text through gdifeed", "gdifeed", GDI, "text.ps", "A4", 600, false},
        {"halftones through gdiraster", "gdiraster", GDI, "halftone.ps", "Letter", 600, true},
        {"A4 and Letter pages at 300 dpi", "gdiraster", GDI, "sizes.ps", "A4", 300, false},
    };
    for (const PrintCase& c : cases)
        check(c);
}

// These cases take the longer route: the expected pages are rendered from the coloured document,
// and four planes are compared for each page.
TEST_F(PrintPages, QRLC)
{
    const PrintCase cases[] = {
        {"colour halftones through qrlcfeed", "qrlcfeed", QRLC, "halftone.ps", "A4", 600, false},
        {"text through qrlcraster", "qrlcraster", QRLC, "text.ps", "Letter", 600, true},
        {"A4 and Letter pages at 300 dpi", "qrlcraster", QRLC, "sizes.ps", "Letter", 300, false},
    };
    for (const PrintCase& c : cases)
        check(c);
}
