// The raw TCP backend, run as the built program against printers on
// 127.0.0.1: delivery and the back channel, a printer that refuses at first,
// one that stops reading, one that drops the connection, and the
// configuration failures.  The printer comes from an LPRng configuration of
// the test's own, read in a private mount namespace.
#include <gtest/gtest.h>

#include <csignal>
#include <random>

#include "backend-fixture.h"
#include "tcp-sink.h"

using ovk_test::built_program;
using ovk_test::Program;
using ovk_test::ProgramRun;
using ovk_test::RunResult;
using ovk_test::TcpSink;

using ovk_test::count;
using ovk_test::stream_of;

namespace {

// Sum of the byte counts that the back-channel lines report.
unsigned back_channel_bytes(const std::string& err)
{
    const std::string prefix = "INFO: Received ";
    unsigned total = 0;
    for (size_t at = err.find(prefix); at != std::string::npos; at = err.find(prefix, at + 1))
        total += static_cast<unsigned>(std::stoul(err.substr(at + prefix.size())));
    return total;
}

struct Sockfeed : ovk_test::BackendFixture {
    // sockfeed as a driver under BSD LPR or LPRng starts it, on job.
    ProgramRun job(const std::string& data, const std::string& printer = "q")
    {
        return backend_job("sockfeed", data, printer);
    }

    static std::string at(int port, const std::string& more = "")
    {
        return "socket_host=\"127.0.0.1\" socket_port=\"" + std::to_string(port) + "\" " + more;
    }
};

}  // namespace

TEST_F(Sockfeed, DeliversTheStreamAndReadsTheBackChannel)
{
    TcpSink::Behaviour b;
    b.reply_at_start = std::string(100, 's');
    b.reply_at_end = "DONE";
    TcpSink printer(b);
    ASSERT_TRUE(printer.ok());
    configure(at(printer.port()));

    std::string data = stream_of(200000);
    RunResult r = run_program(job(data));
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(printer.wait_for_jobs(1));
    ASSERT_EQ(printer.jobs().size(), 1u);
    EXPECT_TRUE(printer.jobs()[0] == data) << "received " << printer.jobs()[0].size() << " bytes";
    EXPECT_EQ(back_channel_bytes(r.err), 104u) << r.err;
    EXPECT_EQ(count(r.err, "ERROR"), 0u) << r.err;

    // An empty job opens the connection and ends it at once.
    RunResult empty = run_program(job(""));
    EXPECT_EQ(empty.status, 0) << empty.err;
    ASSERT_TRUE(printer.wait_for_jobs(2));
    EXPECT_EQ(printer.jobs().at(1), "");
}

TEST_F(Sockfeed, WithoutPortGoesTo9100)
{
    configure("socket_host=\"localhost\"");
    ProgramRun run = job("to the default port");
    // Port 9100 of a private network namespace is ours.
    ovk_test::ChildResult child = ovk_test::run_child([&] {
        if (!ovk_test::enter_private_network())
            return 2;
        TcpSink printer({}, 9100);
        if (!printer.ok())
            return 3;
        RunResult r = run_program(run);
        printer.wait_for_jobs(1, 10);
        auto jobs = printer.jobs();
        printf("status %d, %zu connections\n%s", r.status, jobs.size(), r.err.c_str());
        return r.status == 0 && jobs.size() == 1 && jobs[0] == "to the default port" ? 0 : 1;
    });
    EXPECT_EQ(child.status, 0) << child.output;
}

TEST_F(Sockfeed, WaitsWhileThePrinterRefuses)
{
    int port = TcpSink::free_port();
    configure(at(port));
    std::string data = stream_of(50000);
    Program feed(job(data));
    ASSERT_TRUE(feed.wait_for_err("INFO: Network host '127.0.0.1' is busy; will retry in 5 seconds...\n"))
        << feed.err();
    TcpSink printer({}, port);
    ASSERT_TRUE(printer.ok());
    RunResult r = feed.wait();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count(r.err, "is busy"), 1u) << r.err;
    ASSERT_TRUE(printer.wait_for_jobs(1));
    EXPECT_TRUE(printer.jobs()[0] == data);
}

TEST_F(Sockfeed, FailsWhenThePrinterStopsReading)
{
    TcpSink::Behaviour b;
    b.stall_after = 65536;
    b.receive_buffer = 4096;
    TcpSink printer(b);
    ASSERT_TRUE(printer.ok());
    configure(at(printer.port(), "socket_timeout=\"2\""));

    Program feed(job(stream_of(16 << 20)));
    for (int i = 0; i < 600 && printer.bytes_received() < b.stall_after; i++)
        usleep(50000);
    ASSERT_GE(printer.bytes_received(), b.stall_after);
    // A cancel during the transfer does not cut it off; the timeout ends it.
    kill(feed.pid(), SIGTERM);
    RunResult r = feed.wait();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("ERROR: The printer has taken no data for 2 seconds\n"), std::string::npos) << r.err;
}

TEST_F(Sockfeed, StopsAtTheFirstFailedSend)
{
    TcpSink::Behaviour b;
    b.close_after = 4096;
    b.receive_buffer = 4096;
    TcpSink printer(b);
    ASSERT_TRUE(printer.ok());
    configure(at(printer.port()));

    RunResult r = run_program(job(stream_of(16 << 20)));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(count(r.err, "ERROR: Unable to send print file to printer: "), 1u) << r.err;
}

TEST_F(Sockfeed, ConfigurationFailures)
{
    struct Case {
        const char* parameters;
        const char* printer;
        const char* message;
    } cases[] = {
        {"", "q", "ERROR: The address for the printer was not specified.\n"},
        {"socket_host=\"no-such-host.invalid\"", "q", "ERROR: Unable to resolve printer address 'no-such-host.invalid'\n"},
        {"socket_host=\"127.0.0.1\" socket_port=\"printer\"", "q", "ERROR: Invalid printer port 'printer'\n"},
        {"socket_host=\"127.0.0.1\"", "elsewhere",
         "ERROR: Unable to locate printer 'elsewhere'\nERROR: Unable to initialize printer\n"},
    };
    for (const auto& c : cases) {
        configure(c.parameters);
        RunResult r = run_program(job("data", c.printer));
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.err, c.message);
    }
}
