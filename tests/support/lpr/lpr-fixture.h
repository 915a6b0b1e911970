// Test helpers for the LPR adapters on recorded spooler output: the path of
// an output recorded from the real LPRng and BSD LPR programs
// (tests/support/lpr-output), and a fixture whose queues come from a printcap
// in the test's folder, read by the adapters' model.
#ifndef OVK_TEST_LPR_FIXTURE_H
#define OVK_TEST_LPR_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "lpr.h"
#include "sandbox.h"

namespace ovk_test {

// The recorded output of that name.
inline std::string recorded(const std::string& name)
{
    return std::string(OVK_TEST_SUPPORT_DIR) + "/lpr-output/" + name;
}

// Selects the spooler's descriptor and its rules, as its Init would.
inline void use_spooler(const ovk::PrintingSystemBackend* spooler)
{
    ovk::backend = spooler;
    ovk::LPR_SetSpooler(spooler && spooler->id == ovk::OVK_SYSTEM_LPRNG);
}

// Queues of a printcap in dir; the adapter ends after each test.
struct LprQueuesTest : testing::Test {
    TempDir dir;

    // Selects the spooler's descriptor and reads the queues of the printcap text.
    void read_queues(const ovk::PrintingSystemBackend* spooler, const std::string& printcap)
    {
        use_spooler(spooler);
        write_file(dir / "printcap", printcap);
        ovk::LPR_ReadPrintcap((dir / "printcap").c_str(), 1, ovk::LPR_AddQueueName);
    }

    void TearDown() override
    {
        ovk::LPR_Exit();
        ovk::backend = nullptr;
    }
};

}  // namespace ovk_test

#endif
