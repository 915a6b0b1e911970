// Test helpers: the real Ghostscript renders the PostScript fixtures of
// tests/support/raster into page images (pbmraw, bitcmyk, cups raster and the
// other PNM devices) for the page readers, the codecs and their benchmark.
#ifndef OVK_TEST_GHOSTSCRIPT_H
#define OVK_TEST_GHOSTSCRIPT_H

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "run-program.h"

namespace ovk_test {

// Path of a PostScript fixture of the raster tests.
inline std::string raster_fixture(const std::string& name)
{
    return std::string(OVK_TEST_SUPPORT_DIR) + "/raster/" + name;
}

// Absolute path of gs on $PATH, or "" when there is none.
inline std::string ghostscript_path()
{
    const char* path = getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = (dir.empty() ? "." : dir) + "/gs";
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

// Reason why Ghostscript cannot run here, or "" when it can.
inline std::string ghostscript_missing()
{
    return ghostscript_path().empty() ? "Ghostscript (gs) is not installed" : "";
}

// One Ghostscript run: input file, device, resolution, page size in whole
// points (as the drivers pass it) and further options.
struct GsJob {
    std::string input;
    std::string device;
    int dpi = 600;
    int width_pt = 612;
    int height_pt = 792;
    std::vector<std::string> options;
};

// Renders the job into out_path; status 0 when Ghostscript succeeded.
inline RunResult render_pages(const GsJob& job, const std::string& out_path)
{
    std::vector<std::string> argv = {ghostscript_path(),
                                     "-q",
                                     "-dBATCH",
                                     "-dNOPAUSE",
                                     "-dSAFER",
                                     "-sDEVICE=" + job.device,
                                     "-r" + std::to_string(job.dpi),
                                     "-dDEVICEWIDTHPOINTS=" + std::to_string(job.width_pt),
                                     "-dDEVICEHEIGHTPOINTS=" + std::to_string(job.height_pt),
                                     "-dFIXEDMEDIA"};
    argv.insert(argv.end(), job.options.begin(), job.options.end());
    argv.push_back("-sOutputFile=" + out_path);
    argv.push_back(job.input);
    return run_program(ProgramRun(argv));
}

}  // namespace ovk_test

// Skips the current test when Ghostscript is absent, and fails it under CI.
#define OVK_REQUIRE_GHOSTSCRIPT() OVK_REQUIRE(ovk_test::ghostscript_missing())

#endif
