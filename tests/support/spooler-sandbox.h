// Test helper: runs a command inside the spooler sandbox (spooler-sandbox.sh)
// beside a real LPRng or BSD lpd, and tells whether a spooler's unpacked
// package is there.
#ifndef OVK_TEST_SPOOLER_SANDBOX_H
#define OVK_TEST_SPOOLER_SANDBOX_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "run-program.h"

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
#define OVK_REQUIRE_SPOOLER(spooler) OVK_REQUIRE(ovk_test::SandboxMissing(spooler))

struct SandboxOptions {
    std::vector<std::string> binds;  // host folders kept at their own path
    bool daemon = true;              // start lpd
    bool tcp = false;                // lpd takes jobs on TCP port 515 too
    std::vector<std::string> env;    // "NAME=value" entries for the command
};

// Runs command inside the sandbox of spooler with printcap as /etc/printcap;
// the status is the command's, 125 when the sandbox itself failed.
inline RunResult RunInSpoolerSandbox(const std::string& spooler, const std::string& printcap,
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
    if (options.tcp)
        args.push_back("--tcp");
    args.push_back(spooler);
    args.push_back(printcap);
    args.push_back("--");
    args.insert(args.end(), command.begin(), command.end());
    ProgramRun run(args);
    run.env = options.env;
    return run_program(run);
}

}  // namespace ovk_test

#endif
