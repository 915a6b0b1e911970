// The LPD backend, run as the built program against a line printer daemon
// stand-in on port 515 of a private network namespace: the job as it
// arrives (control file lines, file names, queue options, an empty job, a
// long local host name through a UTS namespace), a server that refuses,
// stays silent or closes in the middle of the data file, a server that is
// not there yet, reserved ports, the configuration failures, and the spooled
// copy of the job that never stays behind.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sched.h>

#include <csignal>
#include <random>

#include "backend-fixture.h"
#include "lpd-standin.h"
#include "tcp-sink.h"

using ovk_test::LpdStandIn;
using ovk_test::Program;
using ovk_test::ProgramRun;
using ovk_test::RunResult;
using Mode = ovk_test::LpdStandIn::Mode;

using ovk_test::count;
using ovk_test::stream_of;

namespace {

struct Lpdfeed : ovk_test::BackendFixture {
    std::string spool = dir / "spool";

    void SetUp() override
    {
        OVK_REQUIRE(geteuid() == 0 ? "" : "port 515 of a private network namespace needs root");
        ASSERT_TRUE(ovk_test::enter_private_network());
        mkdir(spool.c_str(), 01777);
        chmod(spool.c_str(), 01777);
    }

    // The printer on 127.0.0.1 with queue text lpd_queue; tries again after a second.
    void configure_queue(const std::string& queue, const std::string& more = "")
    {
        configure("lpd_host=\"127.0.0.1\" lpd_queue=\"" + queue + "\" lpd_retry=\"1\" lpd_timeout=\"2\" " + more);
    }

    ProgramRun job(const std::string& data, const std::string& user = "joe")
    {
        ProgramRun run = backend_job("lpdfeed", data);
        run.argv = {run.argv[0], "-Pq", "-j42", "-n" + user, "-Jtitle"};
        run.env.push_back("TMPDIR=" + spool);
        return run;
    }

    // Files left in the spool folder of the backend.
    int spooled_files()
    {
        int n = 0;
        DIR* d = opendir(spool.c_str());
        while (struct dirent* e = d ? readdir(d) : nullptr)
            n += e->d_name[0] != '.';
        if (d)
            closedir(d);
        return n;
    }
};

// The local host name as the backend sees it.
std::string host_name()
{
    char name[256] = "";
    gethostname(name, sizeof name - 1);
    return std::string(name).substr(0, 31);
}

}  // namespace

TEST_F(Lpdfeed, DeliversTheJobWithItsControlFile)
{
    LpdStandIn server({Mode::Accept});
    ASSERT_TRUE(server.ok());
    configure_queue("/lp");
    std::string data = stream_of(100000);
    Program feed(job(data));
    int number = feed.pid() % 1000;
    RunResult r = feed.wait();
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(server.wait_for(1));
    auto c = server.connections();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].queue, "lp");  // the first character is passed over
    ASSERT_EQ(c[0].files.size(), 2u) << r.err;
    char file[64];
    snprintf(file, sizeof file, "dfA%03d%s", number, host_name().c_str());
    EXPECT_EQ(c[0].files[0].kind, 'c');
    EXPECT_EQ(c[0].files[0].data, "H" + host_name() + "\nPjoe\nJ42\nl" + file + "\nU" + file + "\nN42\n");
    EXPECT_EQ(c[0].files[1].kind, 'd');
    EXPECT_EQ(c[0].files[1].command, "100000 " + std::string(file));
    EXPECT_TRUE(c[0].files[1].data == data);
    EXPECT_NE(r.err.find("INFO: Connected from port 515...\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("INFO: Spooling LPR job, 0% complete...\n"), std::string::npos);
    EXPECT_NE(r.err.find("INFO: Spooling LPR job, 98% complete...\n"), std::string::npos);
    EXPECT_NE(r.err.find("INFO: Data file sent successfully\n"), std::string::npos);
    EXPECT_EQ(spooled_files(), 0);
}

TEST_F(Lpdfeed, QueueOptions)
{
    struct Case {
        const char* queue;
        const char* line3;     // the line after J, the banner line or the print line
        const char* first;     // the kind of the file sent first
        const char* message;   // a line the backend writes, or ""
    } cases[] = {
        {"xq?banner=yes+format=o+order=data,control", "Ljoe", "d", ""},
        {"xq?BANNER=On+Format=Otext+ORDER=Control,Data", "Ljoe", "c", ""},
        {"xq?banner=no+format=z", "l", "c", "ERROR: Unknown format character \"z\"\n"},
        {"xq?order=sideways+banner", "l", "c", "ERROR: Unknown file order \"sideways\"\n"},
        {"xq?format=+order=+reserve=no+manual_copies=no+colour=red+plain", "l", "c", ""},
    };
    for (const Case& c : cases) {
        LpdStandIn server({Mode::Accept});
        ASSERT_TRUE(server.ok());
        configure_queue(c.queue);
        RunResult r = run_program(job("data"));
        EXPECT_EQ(r.status, 0) << c.queue << r.err;
        ASSERT_TRUE(server.wait_for(1));
        auto conn = server.connections();
        ASSERT_EQ(conn.size(), 1u);
        EXPECT_EQ(conn[0].queue, "q") << c.queue;
        ASSERT_EQ(conn[0].files.size(), 2u) << c.queue;
        EXPECT_EQ(std::string(1, conn[0].files[0].kind), c.first) << c.queue;
        const std::string& control = conn[0].files[conn[0].files[0].kind == 'c' ? 0 : 1].data;
        size_t line3 = control.find("\nJ42\n") + 5;
        EXPECT_EQ(control.substr(line3, strlen(c.line3)), c.line3) << c.queue << "\n" << control;
        if (std::string(c.line3) == "Ljoe") {
            EXPECT_EQ(control[line3 + 5], strstr(c.queue, "=o") || strstr(c.queue, "=O") ? 'o' : 'l') << control;
        }
        if (*c.message)
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << r.err;
    }
}

TEST_F(Lpdfeed, AnEmptyJobSendsALengthOfZero)
{
    LpdStandIn server({Mode::Accept});
    ASSERT_TRUE(server.ok());
    configure_queue("/lp");
    RunResult r = run_program(job(""));
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(server.wait_for(1));
    auto c = server.connections();
    ASSERT_EQ(c.at(0).files.size(), 2u);
    EXPECT_EQ(c[0].files[1].command.substr(0, 5), "0 dfA");
    EXPECT_EQ(c[0].files[1].data, "");
    EXPECT_EQ(r.err.find("complete..."), std::string::npos) << r.err;
}

TEST_F(Lpdfeed, ControlFileTextsAreBoundedAndCarryNoControlCharacters)
{
    LpdStandIn server({Mode::Accept});
    ASSERT_TRUE(server.ok());
    configure_queue("/lp");
    std::string long_host(40, 'h');
    ProgramRun run = job("data", std::string(40, 'u') + "\nNinjected");
    run.argv[2] = "-j" + std::string(120, 'j');
    auto outer = run.in_child;
    run.in_child = [&] {
        return unshare(CLONE_NEWUTS) == 0 && sethostname(long_host.c_str(), long_host.size()) == 0 && outer();
    };
    Program feed(run);
    int number = feed.pid() % 1000;
    RunResult r = feed.wait();
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(server.wait_for(1));
    auto c = server.connections();
    ASSERT_EQ(c.at(0).files.size(), 2u);
    char file[64];
    snprintf(file, sizeof file, "dfA%03d%s", number, long_host.substr(0, 31).c_str());
    std::string job_name(99, 'j');
    EXPECT_EQ(c[0].files[0].data, "H" + long_host.substr(0, 31) + "\nP" + std::string(31, 'u') + "\nJ" + job_name +
                                      "\nl" + file + "\nU" + file + "\nN" + job_name + "\n");
    EXPECT_EQ(c[0].files[0].command.substr(c[0].files[0].command.find(' ') + 1), "cfA" + std::string(file + 3));
}

TEST_F(Lpdfeed, ARefusedJobIsSentAgainInFull)
{
    LpdStandIn server({Mode::RefuseJob, Mode::Accept});
    ASSERT_TRUE(server.ok());
    configure_queue("/lp");
    std::string data = stream_of(20000);
    RunResult r = run_program(job(data));
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(server.wait_for(2));
    auto c = server.connections();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_TRUE(c[0].files.empty());  // no control or data file after the refusal
    ASSERT_EQ(c[1].files.size(), 2u);
    EXPECT_TRUE(c[1].files[1].data == data);
    EXPECT_NE(r.err.find("ERROR: Remote host did not accept the job for queue 'lp' (1)\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("INFO: Will try again in 1 seconds...\n"), std::string::npos) << r.err;
}

TEST_F(Lpdfeed, ASilentServerOrOneThatClosesMidFileIsNeverTakenForAcceptance)
{
    std::string data = stream_of(300000);
    for (Mode mode : {Mode::Silent, Mode::CloseMidData}) {
        LpdStandIn server({mode, Mode::Accept});
        ASSERT_TRUE(server.ok());
        configure_queue("/lp");
        RunResult r = run_program(job(data));
        EXPECT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(server.wait_for(2));
        auto c = server.connections();
        ASSERT_EQ(c.size(), 2u) << r.err;
        ASSERT_EQ(c[1].files.size(), 2u) << r.err;
        EXPECT_TRUE(c[1].files[1].data == data);
        if (mode == Mode::Silent)
            EXPECT_NE(r.err.find("DEBUG: lpd_command returning 4\n"), std::string::npos) << r.err;  // EINTR
        else
            EXPECT_NE(r.err.find("ERROR: Remote host did not accept data file ("), std::string::npos) << r.err;
        EXPECT_EQ(count(r.err, "INFO: Data file sent successfully\n"), 1u) << r.err;
    }
}

TEST_F(Lpdfeed, WaitsForAServerThatIsNotThereYet)
{
    configure_queue("/lp");
    Program feed(job("late"));
    ASSERT_TRUE(feed.wait_for_err(
        "WARNING: Network host '127.0.0.1' is busy, down, or unreachable; will retry in 1 seconds...\n"))
        << feed.err();
    LpdStandIn server({Mode::Accept});
    ASSERT_TRUE(server.ok());
    RunResult r = feed.wait();
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(server.wait_for(1));
    EXPECT_EQ(server.connections().at(0).files.at(1).data, "late");
}

TEST_F(Lpdfeed, ReservedPortsAsRootAndOrdinaryOnesOtherwise)
{
    LpdStandIn server({Mode::Accept});
    ASSERT_TRUE(server.ok());
    configure_queue("/lp?reserve=yes");
    RunResult r = run_program(job("as root"));
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(server.wait_for(1));
    // The first run's connection lingers on its port after it closed (the
    // backend closes first): the next port down is taken.
    RunResult second = run_program(job("732 busy"));
    EXPECT_EQ(second.status, 0) << second.err;

    ProgramRun as_nobody = job("as nobody");
    auto outer = as_nobody.in_child;
    as_nobody.in_child = [outer] { return outer() && setgid(65534) == 0 && setuid(65534) == 0; };
    chmod(dir.path.c_str(), 0755);
    RunResult third = run_program(as_nobody);
    EXPECT_EQ(third.status, 0) << third.err;

    ASSERT_TRUE(server.wait_for(3));
    auto c = server.connections();
    ASSERT_EQ(c.size(), 3u);
    EXPECT_LE(c[0].peer_port, 732);
    EXPECT_GE(c[0].peer_port, 721);
    EXPECT_NE(r.err.find("INFO: Connected from port " + std::to_string(c[0].peer_port) + "...\n"),
              std::string::npos)
        << r.err;
    EXPECT_LT(c[1].peer_port, 732);
    EXPECT_GE(c[1].peer_port, 721);
    EXPECT_GT(c[2].peer_port, 1023);
    EXPECT_NE(third.err.find("INFO: Connected from port 515...\n"), std::string::npos) << third.err;
    EXPECT_EQ(c[2].files.at(1).data, "as nobody");
}

TEST_F(Lpdfeed, ConfigurationFailures)
{
    struct Case {
        const char* parameters;
        const char* message;
    } cases[] = {
        {"lpd_queue=\"/lp\"", "ERROR: The address for the printer was not specified.\n"},
        {"lpd_host=\"127.0.0.1\"", "ERROR: Remote printer was not specified.\n"},
        {"lpd_host=\"127.0.0.1\" lpd_queue=\"l?banner=yes\"",
         "ERROR: The remote queue 'l' names no queue after its first character\n"},
        {"lpd_host=\"no-such-host.invalid\" lpd_queue=\"/lp\"",
         "ERROR: Unable to locate printer 'no-such-host.invalid' - "},
    };
    for (const auto& c : cases) {
        configure(c.parameters);
        RunResult r = run_program(job("data"));
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(spooled_files(), 0) << c.message;
    }
}

TEST_F(Lpdfeed, ACancelledJobLeavesNoSpooledCopy)
{
    configure_queue("/lp");
    Program feed(job(stream_of(50000)));
    ASSERT_TRUE(feed.wait_for_err("is busy, down, or unreachable")) << feed.err();
    EXPECT_EQ(spooled_files(), 1);
    RunResult r = feed.stop(SIGTERM);
    EXPECT_EQ(r.status, 100 + SIGTERM) << r.err;
    EXPECT_EQ(spooled_files(), 0);
}
