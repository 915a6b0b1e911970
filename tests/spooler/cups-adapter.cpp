// The CUPS adapter against a real private cupsd: the library starts with
// system "cups", reads queues (a class among them) and jobs (held ones
// stay listed), controls jobs and queues, moves, prints through lp with the
// job's options, stores defaults through lpoptions, adds, updates and
// deletes queues; and, against the stand-in server, the refusals the real
// scheduler does not give here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "cups-adapter.h"
#include "cups-fixture.h"
#include "cupsd-harness.h"
#include "ipp-standin.h"

using namespace ovk_test;
using ovk::backend;

namespace {

const char* const DOCUMENT =
    "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
    "/Times-Roman findfont 24 scalefont setfont 72 720 moveto (Adapter page) show showpage\n%%EOF\n";

std::string test_ppd()
{
    return std::string(OVK_TEST_SUPPORT_DIR) + "/cups/postscript.ppd";
}

// A private scheduler with the test's folder, its configuration and a document.
struct CupsWork {
    TempDir dir;
    Cupsd cupsd{dir.path};
    std::string why;

    CupsWork() { write_file(dir / "doc.ps", DOCUMENT); }

    // Runs a CUPS client program against the scheduler; its output, or "status N: …" on failure.
    std::string client(const std::string& name, std::vector<std::string> args)
    {
        args.insert(args.begin(), {Cupsd::program(name), "-h", cupsd.server()});
        RunResult r = run_program(ProgramRun(args));
        return r.status == 0 ? r.out : "status " + std::to_string(r.status) + ": " + r.out + r.err;
    }

    // Writes the library's configuration with the extra elements; its path.
    std::string config(const std::string& extra = "")
    {
        write_file(dir / "orvexprint.cfg", cups_config(dir.path, cupsd.port(), extra));
        return dir / "orvexprint.cfg";
    }
};

// The id of "request id is q-12 (1 file(s))".
int job_id(const std::string& lp_output)
{
    size_t dash = lp_output.rfind('-', lp_output.find(" ("));
    return dash == std::string::npos ? 0 : atoi(lp_output.c_str() + dash + 1);
}

}  // namespace

TEST(CupsAdapter, StartsOnAnEmptySchedulerAndReadsQueuesAndAClass)
{
    OVK_REQUIRE_CUPSD();
    CupsWork w;
    ASSERT_TRUE(w.cupsd.start(&w.why)) << w.why;

    // No queue at all: the start succeeds with an empty list.
    std::string cfg = w.config();
    ChildResult r = run_child([&] {
        if (child_start(cfg)) {
            CHILD_EQ(backend->id, 1);
            CHILD_STR(backend->name, "CUPS v1.1");
            CHILD_EQ(backend->GetNumQueues(), 0);
            CHILD_EQ(backend->GetFirstQueue() == nullptr, true);
            CHILD_EQ(backend->GetDefaultQueue() == nullptr, true);
        }
        return child_failures;
    });
    EXPECT_EQ(r.status, 0) << r.output;

    ASSERT_TRUE(w.cupsd.add_queue("alpha", w.cupsd.file_device("alpha.prn"), test_ppd(), &w.why)) << w.why;
    ASSERT_TRUE(w.cupsd.add_queue("beta", "socket://127.0.0.1:9", test_ppd(), &w.why)) << w.why;
    EXPECT_EQ(w.client("lpadmin", {"-p", "alpha", "-L", "Room 1", "-D", "First floor"}), "");
    EXPECT_EQ(w.client("lpadmin", {"-p", "alpha", "-c", "team"}), "");
    std::string held = w.client("lp", {"-d", "alpha", "-H", "hold", "-t", "held title", w.dir / "doc.ps"});
    int job = job_id(held);
    ASSERT_GT(job, 0) << held;

    cfg = w.config("  <printer queue=\"alpha\" ppd=\"" + test_ppd() + "\"/>\n");
    r = run_child([&] {
        if (!child_start(cfg))
            return child_failures;
        // The reply lists alpha, beta, team: the list holds them the other way round.
        CHILD_EQ(backend->GetNumQueues(), 3);
        ovk::QueueHandle* first = backend->GetFirstQueue();
        CHILD_STR(backend->GetQueueName(first), "team");
        CHILD_STR(backend->GetQueueName(backend->GetNextQueue(first)), "beta");
        ovk::QueueHandle* alpha = queue_named("ALPHA");
        ovk::QueueHandle* beta = queue_named("beta");
        ovk::QueueHandle* team = queue_named("team");
        CHILD_EQ(backend->CompareQueueName(alpha, "ALPHA") != 0, true);
        CHILD_EQ(backend->CompareQueueName(alpha, "alpha"), 0);
        CHILD_STR(backend->GetQueueTypeText(team), "Class");
        CHILD_STR(backend->GetQueueTypeText(beta), "Remote");
        CHILD_STR(backend->GetQueueTypeText(alpha), "Local");
        CHILD_EQ(backend->IsRemoteQueue(beta), 1);
        CHILD_EQ(backend->IsRemoteQueue(alpha), 0);
        CHILD_STR(backend->GetQueueLocation(alpha), "Room 1");
        CHILD_STR(backend->GetQueueDescription(alpha), "First floor");
        CHILD_STR(backend->GetQueueDevice(alpha), ("file:" + w.dir / "alpha.prn").c_str());
        CHILD_STR(backend->GetQueueDevice(beta), "socket://127.0.0.1:9");
        CHILD_EQ(backend->GetQueueStatus(alpha), 1);
        CHILD_STR(backend->GetQueueStatusText(alpha), "Idle");
        CHILD_EQ(backend->IsQueueDisabled(alpha), 0);
        // Null queues and the constant slots.
        CHILD_STR(backend->GetQueueName(nullptr), "");
        CHILD_STR(backend->GetQueueStatusText(nullptr), "Unknown");
        CHILD_STR(backend->GetQueueLocation(nullptr), "Unknown");
        CHILD_STR(backend->GetQueueTypeText(nullptr), "Unknown");
        CHILD_EQ(backend->GetNumJobs(nullptr), 0);
        CHILD_EQ(backend->KeepsQueues(), 1);
        CHILD_EQ(backend->IsExtendedSpooler(), 1);
        CHILD_EQ(backend->GetNumQueueAliases(alpha), 0);
        CHILD_EQ(backend->GetQueueAlias(alpha, 0) == nullptr, true);
        // Settings as the start left them.
        CHILD_STR(backend->GetSetting("port"), std::to_string(w.cupsd.port()).c_str());
        CHILD_STR(backend->GetSetting("password"), "");
        CHILD_STR(backend->GetSetting("user"), ovk::OVK_GetUserName());
        CHILD_STR(backend->GetSetting("autorestart"), "no");
        CHILD_STR(backend->GetSetting("lpr"), "/usr/bin/lp");
        CHILD_EQ(backend->GetSetting("unknown") == nullptr, true);
        backend->SetSetting("autorestart", "Yes");
        CHILD_STR(backend->GetSetting("autorestart"), "no");
        backend->SetSetting("user", "");
        CHILD_EQ(backend->GetSetting("user") == nullptr, true);
        // The registry is bound to the queue record.
        CHILD_EQ(ovk::OVK_GetNumPrinters(), 1);
        CHILD_EQ(ovk::OVK_GetFirstPrinter()->queue == alpha, true);
        // The held job, with its name and owner.
        CHILD_EQ(backend->GetNumJobs(alpha), 1);
        ovk::JobHandle* j = backend->GetFirstJob(alpha);
        if (j) {
            CHILD_EQ(backend->GetJobID(j), job);
            CHILD_STR(backend->GetJobName(j), "held title");
            CHILD_STR(backend->GetJobUser(j), "root");
            CHILD_STR(backend->GetJobStatusText(j), "Held");
            CHILD_EQ(backend->GetJobSize(j) % 1024, 0);
            CHILD_EQ(backend->GetJobSize(j) > 0, true);
            backend->SelectJob(j);
        }
        // The selection survives a refresh of all queues and of the one queue.
        backend->UpdateJobs(nullptr);
        j = backend->GetFirstJob(alpha);
        CHILD_EQ(j && backend->IsJobSelected(j), true);
        backend->UpdateJobs(alpha);
        j = backend->GetFirstJob(alpha);
        CHILD_EQ(j && backend->IsJobSelected(j), true);
        CHILD_EQ(backend->CanAdminister(), 1);
        return child_failures;
    });
    EXPECT_EQ(r.status, 0) << r.output;
}

TEST(CupsAdapter, ControlsJobsAndQueuesOnTheScheduler)
{
    OVK_REQUIRE_CUPSD();
    CupsWork w;
    ASSERT_TRUE(w.cupsd.start(&w.why)) << w.why;
    ASSERT_TRUE(w.cupsd.add_queue("alpha", w.cupsd.file_device("alpha.prn"), test_ppd(), &w.why)) << w.why;
    ASSERT_TRUE(w.cupsd.add_queue("beta", w.cupsd.file_device("beta.prn"), test_ppd(), &w.why)) << w.why;
    int first = job_id(w.client("lp", {"-d", "alpha", "-H", "hold", w.dir / "doc.ps"}));
    int second = job_id(w.client("lp", {"-d", "alpha", "-H", "hold", w.dir / "doc.ps"}));
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    std::string cfg = w.config();
    ChildResult r = run_child([&] {
        if (!child_start(cfg))
            return child_failures;
        ovk::QueueHandle* alpha = queue_named("alpha");
        ovk::QueueHandle* beta = queue_named("beta");
        CHILD_EQ(backend->GetNumJobs(alpha), 2);
        auto job = [&](ovk::QueueHandle* q, int id) -> ovk::JobHandle* {
            for (ovk::JobHandle* j = backend->GetFirstJob(q); j; j = backend->GetNextJob(j))
                if (backend->GetJobID(j) == id)
                    return j;
            return nullptr;
        };
        // Disable: rejecting and paused; enable again.
        CHILD_EQ(backend->DisableQueue(alpha), 1);
        CHILD_EQ(backend->IsQueueDisabled(alpha), 1);
        CHILD_EQ(backend->UpdateQueues(), 1);
        CHILD_EQ(backend->GetQueueStatus(alpha), 3);
        CHILD_STR(backend->GetQueueStatusText(alpha), "Stopped");
        CHILD_EQ(backend->EnableQueue(alpha), 1);
        CHILD_EQ(backend->UpdateQueues(), 1);
        CHILD_EQ(backend->GetQueueStatus(alpha), 1);
        CHILD_EQ(backend->IsQueueDisabled(alpha), 0);
        // Move the second job to beta, release the first, hold it again.
        CHILD_EQ(backend->MoveJob(alpha, beta, job(alpha, second)), 1);
        backend->UpdateJobs(nullptr);
        CHILD_EQ(job(beta, second) != nullptr, true);
        CHILD_EQ(job(alpha, second) == nullptr, true);
        CHILD_EQ(backend->DisableQueue(beta), 1);  // the released job waits
        CHILD_EQ(backend->ReleaseJob(beta, job(beta, second)), 1);
        backend->UpdateJobs(beta);
        CHILD_STR(job(beta, second) ? backend->GetJobStatusText(job(beta, second)) : "", "Pending");
        CHILD_EQ(backend->HoldJob(beta, job(beta, second)), 1);
        backend->UpdateJobs(beta);
        CHILD_STR(job(beta, second) ? backend->GetJobStatusText(job(beta, second)) : "", "Held");
        CHILD_EQ(backend->CancelJob(beta, job(beta, second)), 1);
        backend->UpdateJobs(nullptr);
        CHILD_EQ(job(beta, second) == nullptr, true);
        // A job the scheduler does not know: refused with the reason.
        ovk::CupsJob ghost = {99999, 0, 3, nullptr, nullptr, 0, 0, nullptr};
        printf("--- cancel ghost\n");
        fflush(stdout);
        CHILD_EQ(backend->CancelJob(alpha, reinterpret_cast<ovk::JobHandle*>(&ghost)), 0);
        // The default queue: the scheduler's, and the configuration option.
        CHILD_EQ(backend->SetDefaultQueue(beta), 1);
        CHILD_EQ(backend->GetDefaultQueue() == beta, true);
        return child_failures;
    });
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("--- cancel ghost\nlprm: Job or printer not found!\n"), std::string::npos) << r.output;
    EXPECT_NE(read_file(w.dir / "orvexprint.cfg").find("name=\"vexmo-default-printer\" value=\"beta\""),
              std::string::npos);
    EXPECT_NE(w.client("lpstat", {"-d"}).find("beta"), std::string::npos);
}

TEST(CupsAdapter, DefaultQueueFallsBackToTheEnvironment)
{
    OVK_REQUIRE_CUPSD();
    CupsWork w;
    ASSERT_TRUE(w.cupsd.start(&w.why)) << w.why;
    ASSERT_TRUE(w.cupsd.add_queue("alpha", w.cupsd.file_device("alpha.prn"), test_ppd(), &w.why)) << w.why;
    ASSERT_TRUE(w.cupsd.add_queue("beta", w.cupsd.file_device("beta.prn"), test_ppd(), &w.why)) << w.why;
    std::string cfg = w.config();
    ChildResult r = run_child([&] {
        if (!child_start(cfg))
            return child_failures;
        struct Case {
            const char* lpdest;
            const char* printer;
            const char* want;
        } cases[] = {
            {"alpha", "beta", "alpha"}, {nullptr, "alpha", "alpha"}, {nullptr, "lp", "beta"},
            {"nosuch", "alpha", "beta"}, {nullptr, nullptr, "beta"},
        };
        for (const Case& c : cases) {
            c.lpdest ? setenv("LPDEST", c.lpdest, 1) : unsetenv("LPDEST");
            c.printer ? setenv("PRINTER", c.printer, 1) : unsetenv("PRINTER");
            CHILD_STR(backend->GetQueueName(backend->GetDefaultQueue()), c.want);
        }
        return child_failures;
    });
    EXPECT_EQ(r.status, 0) << r.output;
}
