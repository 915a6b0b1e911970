// Test and benchmark helper: the fixed sample of real PPD files from
// Debian's driver packages, extracted once per build directory by
// make-sample.sh (beside this file) into OVK_BUILD_DIR "/ppd-sample".
#ifndef OVK_TEST_PPD_SAMPLE_H
#define OVK_TEST_PPD_SAMPLE_H

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ovk.h"

namespace ovk_test {

// The sample's files, sorted; empty with the reason when it cannot be made.
inline std::vector<std::string> ppd_sample(std::string* reason)
{
    namespace fs = std::filesystem;
    const std::string dir = std::string(OVK_BUILD_DIR) + "/ppd-sample";
    const std::string script = std::string(OVK_SOURCE_DIR) + "/tests/support/ppd/make-sample.sh";
    std::vector<std::string> files;
    int status = ovk::OVK_ExecProgram(script.c_str(), 1, 0, 0, 0, 0, dir.c_str(), nullptr);
    if (status == 2) {
        *reason = "no PPD package installed (openprinting-ppds, foomatic-db-compressed-ppds, hplip-data, cups-ppdc)";
        return files;
    }
    if (status != 0) {
        *reason = script + " failed with status " + std::to_string(status);
        return files;
    }
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir + "/files", ec))
        if (e.is_regular_file())
            files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    if (files.empty())
        *reason = "the PPD sample in " + dir + " is empty";
    return files;
}

}  // namespace ovk_test

#endif
