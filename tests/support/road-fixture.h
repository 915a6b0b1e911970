// Test helpers for the road of one job: run the support program
// road-of-a-job (or a script around it) inside the spooler sandbox, read the
// line that tells where the QRL II stream landed, and compare the stream's
// pages with Ghostscript's own pages of the document, cropped as the driver
// crops them.
#ifndef OVK_TEST_ROAD_FIXTURE_H
#define OVK_TEST_ROAD_FIXTURE_H

#include <cstdio>
#include <string>
#include <vector>

#include "driver-fixture.h"
#include "ppd.h"
#include "spooler-sandbox.h"

namespace ovk_test {

// The support program built beside the tests.
inline std::string road_program()
{
    return std::string(OVK_BUILD_DIR) + "/tests/road-of-a-job";
}

// A work folder on the host that the sandbox keeps visible, with the
// sandbox's first printcap (no queues).
struct RoadWork {
    TempDir dir;
    std::string printcap = dir / "printcap";
    RoadWork() { write_file(printcap, "# queues added by the road of one job\n"); }
    std::string operator/(const std::string& name) const { return dir / name; }
};

// Runs a bash script inside the sandbox of spooler; the script finds the
// program in $ROAD and the work folder in $WORK, which is also its $HOME (the
// sandbox leaves the machine's home directory visible).
inline RunResult run_road_script(const std::string& spooler, const RoadWork& work, const std::string& script,
                                 bool daemon = true)
{
    SandboxOptions options;
    options.binds = {work.dir.path};
    options.daemon = daemon;
    options.env = {"ROAD=" + road_program(), "WORK=" + work.dir.path, "HOME=" + work.dir.path};
    return RunInSpoolerSandbox(spooler, work.printcap, {"bash", "-c", script}, options);
}

// What the program's last line says: "QRL II stream of N pages, B bytes, stored in FILE".
struct StreamLine {
    int pages = -1;
    long bytes = -1;
    std::string file;
};

inline StreamLine stream_line(const std::string& output)
{
    StreamLine line;
    size_t at = output.find("QRL II stream of ");
    if (at == std::string::npos)
        return line;
    std::string text = output.substr(at, output.find('\n', at) - at);
    char file[4096];
    if (sscanf(text.c_str(), "QRL II stream of %d page%*[s], %ld bytes, stored in %4095s", &line.pages, &line.bytes,
               file) == 3 ||
        sscanf(text.c_str(), "QRL II stream of %d page, %ld bytes, stored in %4095s", &line.pages, &line.bytes,
               file) == 3)
        line.file = file;
    return line;
}

// The sample QRL II printer's PPD, which the road's queue uses.
inline std::string road_ppd()
{
    return std::string(OVK_SOURCE_DIR) + "/data/ppd/C/Orvex-QL6.ppd";
}

// The decoded pages of a stream of QRL II jobs for the sample printer; on a
// failure none, and error says what failed.
inline std::vector<StreamPage> road_stream_pages(const std::string& stream, std::string& error)
{
    ovk::PpdFilePtr ppd(ovk::ppdOpenFile(road_ppd().c_str()));
    if (!ppd) {
        error = "cannot read " + road_ppd();
        return {};
    }
    std::vector<StreamPage> pages;
    for (const JobBody& body : split_jobs(stream, *ppd)) {
        std::vector<StreamPage> job;
        error = parse_qrl2(stream, body.begin, body.end, job);
        if (error.empty())
            error = decode_pages(job, true);
        if (!error.empty())
            return {};
        pages.insert(pages.end(), job.begin(), job.end());
    }
    return pages;
}

// True when a decoded QRL II page has a black pixel (a set bit is white).
inline bool has_ink(const StreamPage& page)
{
    for (unsigned char byte : page.image.at(0))
        if (byte != 0xFF)
            return true;
    return false;
}

// Compares the pages of the QRL II stream (one or more jobs) with
// Ghostscript's pages of the document on the sample printer's A4 page at
// 600 dpi: stream page k must be Ghostscript's page order[k].  Empty when
// they are the same, else what differs.
inline std::string compare_with_ghostscript(const std::string& stream, const std::string& document,
                                            const std::vector<int>& order)
{
    ovk::PpdFilePtr ppd(ovk::ppdOpenFile(road_ppd().c_str()));
    if (!ppd)
        return "cannot read " + road_ppd();
    ovk::PpdSize* a4 = ovk::ppdPageSize(ppd.get(), "A4");
    if (!a4)
        return "the sample PPD has no A4";
    std::vector<GsPage> gs = read_pbm_pages(gs_render("pbmraw", 600, *a4, document));
    if (gs.empty())
        return "Ghostscript rendered no page of " + document;

    std::string e;
    std::vector<StreamPage> pages = road_stream_pages(stream, e);
    if (!e.empty())
        return e;
    if (pages.size() != order.size())
        return "the stream holds " + std::to_string(pages.size()) + " pages, expected " +
               std::to_string(order.size());
    Crop crop = driver_crop(*a4, 600, true);
    for (size_t k = 0; k < pages.size(); k++) {
        if (order[k] < 0 || size_t(order[k]) >= gs.size())
            return "Ghostscript has no page " + std::to_string(order[k] + 1);
        const GsPage& g = gs[size_t(order[k])];
        std::string e = compare_page(pages[k], 0, g, crop.x_offset, crop.y_offset, crop.copy_bytes,
                                     g.height - crop.y_offset, 0xFF,
                                     [](const GsPage& p, int x, int y) { return 1 - pbm_pixel(p, x, y); });
        if (!e.empty())
            return "stream page " + std::to_string(k + 1) + " against Ghostscript's page " +
                   std::to_string(order[k] + 1) + ": " + e;
    }
    return "";
}

// The text of output between "--- name" and the next "---" line.
inline std::string road_section(const std::string& output, const std::string& name)
{
    std::string mark = "--- " + name + "\n";
    size_t start = output.find(mark);
    if (start == std::string::npos)
        return "";
    start += mark.size();
    size_t end = output.find("--- ", start);
    return output.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace ovk_test

#endif
