// Test helper for the LPR adapters against the real spoolers: a test runs
// itself again inside the spooler sandbox (spooler-sandbox.sh) beside a real
// LPRng or BSD lpd, where its body drives the adapter; outside, it checks
// that the inner run passed.  The test's folder is shared with the sandbox
// and holds the installation tree, the configuration and the printcap.
#ifndef OVK_TEST_LPR_SANDBOX_H
#define OVK_TEST_LPR_SANDBOX_H

#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "config-files.h"
#include "sandbox.h"
#include "spooler-sandbox.h"

namespace ovk_test {

// Waits up to seconds for done() to hold; true when it did.
inline bool wait_until(const std::function<bool()>& done, int seconds = 30)
{
    for (int i = 0; i < seconds * 10; i++) {
        if (done())
            return true;
        usleep(100000);
    }
    return done();
}

// Parameter: "lprng" or "bsd".
class LprSandboxTest : public testing::TestWithParam<std::string> {
protected:
    // True in the run inside the sandbox.
    static bool Inside() { return getenv("SPOOLER_SANDBOX") != nullptr; }

    const std::string& Spooler() const { return GetParam(); }
    bool Lprng() const { return GetParam() == "lprng"; }

    // The test's folder: made outside, shared with the inner run.
    std::string work;

    // The folder's installation tree and configuration file.
    std::string Root() const { return work + "/root"; }
    std::string Config() const { return work + "/orvexprint.cfg"; }

    void SetUp() override
    {
        if (const char* shared = getenv("OVK_LPR_WORK")) {
            work = shared;
            return;
        }
        own_ = std::make_unique<TempDir>();
        work = own_->path;
        mkdir(Root().c_str(), 0755);
        mkdir((Root() + "/filters").c_str(), 0755);
    }

    void TearDown() override
    {
        if (Inside() && HasFailure())
            if (const char* log = getenv("SPOOLER_SANDBOX_LOG"))
                std::cerr << "lpd log:\n" << read_file(log);
    }

    // Outside the sandbox: runs this test again inside it, with printcap as
    // /etc/printcap (and lpd started unless daemon is false, taking jobs on
    // 127.0.0.1:515 with tcp).
    void RunInside(const std::string& printcap, bool daemon = true, bool tcp = false)
    {
        write_file(work + "/printcap", printcap);
        char exe[PATH_MAX];
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        ASSERT_GT(n, 0);
        exe[n] = '\0';
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string filter = std::string(info->test_suite_name()) + "." + info->name();
        SandboxOptions options;
        options.binds = {work};
        options.daemon = daemon;
        options.tcp = tcp;
        options.env = {"OVK_LPR_WORK=" + work};
        RunResult r = RunInSpoolerSandbox(Spooler(), work + "/printcap", {exe, "--gtest_filter=" + filter}, options);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("[  PASSED  ] 1 test."), std::string::npos) << r.out << r.err;
    }

    // Writes the configuration of the inner run: the system of the spooler,
    // the installation tree and these further elements.
    void WriteConfig(const std::string& body) const
    {
        write_config(Config(), Root(), Spooler(), body);
    }

    // A program of the installation's filter folder.
    void WriteFilter(const std::string& name, const std::string& script) const
    {
        write_file(Root() + "/filters/" + name, script, 0755);
    }

private:
    std::unique_ptr<TempDir> own_;
};

// Outside the sandbox, runs the test inside it and returns; inside, the
// test's body goes on.
#define OVK_LPR_IN_SANDBOX(...)                  \
    do {                                         \
        if (!Inside()) {                         \
            OVK_REQUIRE_SPOOLER(Spooler());      \
            RunInside(__VA_ARGS__);              \
            return;                              \
        }                                        \
    } while (0)

inline std::string SpoolerName(const testing::TestParamInfo<std::string>& info)
{
    return info.param;
}

}  // namespace ovk_test

#endif
