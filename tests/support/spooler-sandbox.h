// Test helper: runs a command inside the spooler sandbox (spooler-sandbox.sh)
// beside a real LPRng or BSD lpd, and tells whether a spooler's unpacked
// package is there.
#ifndef OVK_TEST_SPOOLER_SANDBOX_H
#define OVK_TEST_SPOOLER_SANDBOX_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ovk.h"

namespace ovk_test {

// Folder with the trees unpacked by fetch-spoolers.sh.
inline std::string SpoolersDir()
{
    return std::string(OVK_BUILD_DIR) + "/spoolers";
}

// True when the tree of "lprng" or "bsd" has been unpacked.
inline bool SpoolerAvailable(const std::string& spooler)
{
    return access((SpoolersDir() + "/" + spooler + "/usr/sbin/lpd").c_str(), X_OK) == 0;
}

// True under continuous integration, where nothing may be skipped.
inline bool UnderCI()
{
    const char* ci = getenv("CI");
    return ci && std::string(ci) == "true";
}

// Reason why the sandbox cannot run here, or "" when it can.
inline std::string SandboxMissing(const std::string& spooler)
{
    if (geteuid() != 0)
        return "the spooler sandbox needs root for its namespaces";
    if (!SpoolerAvailable(spooler))
        return "the " + spooler + " package is not unpacked under " + SpoolersDir() +
               " (fetch-spoolers.sh could not fetch it)";
    return "";
}

// Skips the current test when the sandbox cannot run (fails under CI).
#define OVK_REQUIRE_SPOOLER(spooler)                                        \
    do {                                                                    \
        std::string why_ = ovk_test::SandboxMissing(spooler);               \
        if (!why_.empty()) {                                                \
            if (ovk_test::UnderCI())                                        \
                FAIL() << why_;                                             \
            GTEST_SKIP() << why_;                                           \
        }                                                                   \
    } while (0)

struct SandboxOptions {
    std::vector<std::string> binds;  // host folders kept at their own path
    bool daemon = true;              // start lpd
};

struct SandboxResult {
    int status = -1;     // the command's exit status; 125 when the sandbox failed
    std::string output;  // standard output and standard error together
};

// Runs command inside the sandbox of spooler with printcap as /etc/printcap.
inline SandboxResult RunInSpoolerSandbox(const std::string& spooler, const std::string& printcap,
                                         const std::vector<std::string>& command,
                                         const SandboxOptions& options = {})
{
    std::vector<std::string> args = {std::string(OVK_TEST_SUPPORT_DIR) + "/spooler-sandbox.sh",
                                      "--spoolers", SpoolersDir()};
    for (const auto& b : options.binds) {
        args.push_back("--bind");
        args.push_back(b);
    }
    if (!options.daemon)
        args.push_back("--no-daemon");
    args.push_back(spooler);
    args.push_back(printcap);
    args.push_back("--");
    args.insert(args.end(), command.begin(), command.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    SandboxResult result;
    char name[4096];
    int fd = ovk::OVK_TempFd(name, sizeof name);
    if (fd < 0)
        return result;
    int err = dup(fd);
    result.status = ovk::OVK_ExecProgramV(argv[0], 1, 0, fd, err, 0, argv.data());
    std::ifstream in(name);
    std::stringstream text;
    text << in.rdbuf();
    result.output = text.str();
    unlink(name);
    return result;
}

// Writes text into path; true when it was written whole.
inline bool WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

// The whole content of path ("" when it cannot be read).
inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace ovk_test

#endif
