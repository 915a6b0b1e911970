// The LPD backend against the real LPRng and BSD lpd: a job handed over on
// port 515 of the sandbox (from a reserved port, as BSD lpd demands) shows
// in the receiving queue's lpq while the queue is stopped, and its data
// reaches the queue's device once the queue is started again.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "lpr/lpr-sandbox.h"
#include "run-program.h"

using ovk_test::read_file;
using ovk_test::wait_until;
using ovk_test::write_file;

namespace {

class LpdfeedToSpooler : public ovk_test::LprSandboxTest {
protected:
    // What a spooler command says on standard output and error.
    static std::string Say(const std::vector<std::string>& argv)
    {
        ovk_test::RunResult r = ovk_test::run_program(ovk_test::ProgramRun(argv));
        return r.out + r.err;
    }
};

TEST_P(LpdfeedToSpooler, TheJobReachesTheQueueAndItsDevice)
{
    OVK_LPR_IN_SANDBOX("out:sh:mx#0:sd=/var/spool/lpd/out:lp=/dev/null:\n"
                       "rq:sh:sf:mx#0:sd=/var/spool/lpd/rq:lp=/tmp/rq.out:\n",
                       true, true);
    write_file("/tmp/rq.out", "", 0666);
    std::string user = Lprng() ? "daemon" : "lp";
    WriteConfig("<option name=\"lpuser\" value=\"" + user + "\"/>\n"
                "<printer queue=\"out\" connection=\"lpd\" lpd_host=\"127.0.0.1\" lpd_queue=\"/rq?reserve=yes\" "
                "lpd_retry=\"1\"/>\n");
    // The queue holds its jobs until it is started again.
    Say({"/usr/sbin/lpc", "stop", "rq"});

    std::string data;
    for (int i = 0; i < 4000; i++)
        data += "line " + std::to_string(i) + " of the job sent by lpdfeed\n";
    // Under BSD LPR the owner follows -n, under LPRng it is glued to it.
    std::vector<std::string> argv = {ovk_test::built_program("backends/lpdfeed"), "-Pout", "-j77", "-Jtitle"};
    if (Lprng())
        argv.push_back("-njoe");
    else
        argv.insert(argv.end(), {"-n", "joe"});
    ovk_test::ProgramRun run(argv, data);
    run.env = {"ORVEX_CONFIG=" + Config()};
    ovk_test::RunResult r = ovk_test::run_program(run);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("INFO: Data file sent successfully\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("INFO: Connected from port 7"), std::string::npos) << r.err;

    std::string lpq;
    EXPECT_TRUE(wait_until([&] {
        lpq = Say({"/usr/bin/lpq", "-Prq"});
        return lpq.find("joe") != std::string::npos;
    })) << lpq;
    EXPECT_NE(lpq.find(std::to_string(data.size())), std::string::npos) << lpq;

    Say({"/usr/sbin/lpc", "start", "rq"});
    EXPECT_TRUE(wait_until([&] { return read_file("/tmp/rq.out") == data; }))
        << read_file("/tmp/rq.out").size() << " of " << data.size() << " bytes; lpq says:\n"
        << Say({"/usr/bin/lpq", "-Prq"});
}

INSTANTIATE_TEST_SUITE_P(Spoolers, LpdfeedToSpooler, testing::Values("bsd", "lprng"), ovk_test::SpoolerName);

}  // namespace
