// The LPR adapters against the real LPRng and BSD lpd: queues and aliases
// from a printcap with an include, jobs listed, held, released, moved and
// cancelled, queues disabled and enabled (also from outside), and what the
// adapters do when lpd is not running.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "lpr.h"
#include "lpr/lpr-sandbox.h"

using namespace ovk;
using ovk_test::read_file;
using ovk_test::wait_until;
using ovk_test::write_file;

namespace {

class LprQueues : public ovk_test::LprSandboxTest {
protected:
    // Starts the library inside the sandbox; the devices of the queues are
    // files that lpd may write.
    void Start(const std::string& options = "")
    {
        for (const char* device : {"/tmp/main.out", "/tmp/other.out", "/tmp/more.out"})
            write_file(device, "", 0666);
        WriteConfig(options);
        OVK_ErrorMsg = ovk_error_stderr;
        setenv("ORVEX_CONFIG", Config().c_str(), 1);
        unsetenv("PRINTER");
        ASSERT_EQ(OVK_Init("test", nullptr, 0), 1);
    }

    // True when the device holds the document (BSD lpd ends a job with a
    // form feed).
    bool Arrived(const std::string& device, const std::string& doc) const
    {
        std::string data = read_file(device), sent = read_file(doc);
        return data == sent || (!Lprng() && data == sent + "\f");
    }

    // A PostScript document of the given size.
    std::string Document(const std::string& name, size_t size) const
    {
        std::string path = work + "/" + name;
        write_file(path, "%!PS\n" + std::string(size - 5, '%'));
        return path;
    }

    // The queue's job of that size, after a refresh.
    static JobHandle* JobOfSize(QueueHandle* q, int size)
    {
        for (JobHandle* j = backend->GetFirstJob(q); j; j = backend->GetNextJob(j))
            if (backend->GetJobSize(j) == size)
                return j;
        return nullptr;
    }

    // The printcap of the job tests: jobs wait in the input filter until
    // /tmp/go exists.
    std::string WaitingQueues()
    {
        std::string filter = work + "/hold-filter";
        write_file(filter, "#!/bin/sh\nwhile [ ! -e /tmp/go ]; do sleep 0.1; done\nexec cat\n", 0755);
        return "main|alias:\\\n\t:sh:mx#0:\\\n\t:sd=/var/spool/lpd/main:\\\n\t:if=" + filter +
               ":\\\n\t:lp=/tmp/main.out:\n"
               "other:sh:mx#0:sd=/var/spool/lpd/other:if=" + filter + ":lp=/tmp/other.out:\n";
    }
};

}  // namespace

TEST_P(LprQueues, QueuesAndAliasesFromAPrintcapWithAnInclude)
{
    mkdir((work + "/printcap.d").c_str(), 0755);
    write_file(work + "/printcap.d/more", "# included\nmore|extra:sh:mx#0:sd=/var/spool/lpd/more:lp=/tmp/more.out:\n");
    // LPRng reads the included file; BSD lpd knows no include lines.
    OVK_LPR_IN_SANDBOX("# this machine\nmain|alias|Main printer:sh:mx#0:sd=/var/spool/lpd/main:lp=/tmp/main.out:\n"
                       "include " + work + "/printcap.d/more\n");
    Start();
    EXPECT_EQ(backend->GetNumQueues(), 2);
    QueueHandle* main = backend->FindQueue("Main printer");
    ASSERT_NE(main, nullptr);
    EXPECT_STREQ(backend->GetQueueName(main), "main");
    EXPECT_EQ(backend->GetNumQueueAliases(main), 2);
    EXPECT_STREQ(backend->GetQueueAlias(main, 1), "alias");
    EXPECT_STREQ(backend->GetQueueAlias(main, 2), "Main printer");
    QueueHandle* more = backend->FindQueue("extra");
    ASSERT_NE(more, nullptr);
    EXPECT_STREQ(backend->GetQueueName(more), "more");
    EXPECT_STREQ(backend->GetQueueDevice(more), "/tmp/more.out");
    EXPECT_EQ(backend->GetDefaultQueue(), main);

    // lpd answered for the queues it knows.
    EXPECT_EQ(backend->GetQueueStatus(main), OVK_QUEUE_IDLE) << backend->GetQueueStatusText(main);
    EXPECT_STREQ(backend->GetQueueStatusText(main), Lprng() ? "Idle" : "no entries");
    if (Lprng()) {
        EXPECT_EQ(backend->GetQueueStatus(more), OVK_QUEUE_IDLE) << backend->GetQueueStatusText(more);
        // A job for the included queue reaches its device.
        std::string doc = Document("doc.ps", 100);
        EXPECT_EQ(backend->PrintFile(more, doc.c_str(), 1, 50, 0), 1);
        EXPECT_TRUE(wait_until([&] { return Arrived("/tmp/more.out", doc); })) << read_file("/tmp/more.out");
    }
}

TEST_P(LprQueues, JobListedHeldReleasedMovedCancelled)
{
    OVK_LPR_IN_SANDBOX(WaitingQueues());
    Start();
    QueueHandle* main = backend->FindQueue("alias");
    QueueHandle* other = backend->FindQueue("other");
    ASSERT_TRUE(main && other);
    // The first job waits in the filter; the others wait behind it.
    ASSERT_EQ(backend->PrintFile(main, Document("first.ps", 100).c_str(), 1, 50, 0), 1);
    ASSERT_EQ(backend->PrintFile(main, Document("report2.ps", 200).c_str(), 1, 50, 0), 1);
    ASSERT_EQ(backend->PrintFile(main, Document("my report.ps", 300).c_str(), 1, 50, 0), 1);
    ASSERT_TRUE(wait_until([&] {
        backend->UpdateJobs(main);
        return backend->GetNumJobs(main) == 3 && backend->GetQueueStatus(main) == OVK_QUEUE_PROCESSING;
    })) << backend->GetNumJobs(main) << " jobs, " << backend->GetQueueStatusText(main);

    JobHandle* first = JobOfSize(main, 100);
    JobHandle* report = JobOfSize(main, 300);
    ASSERT_TRUE(first && report && JobOfSize(main, 200));
    EXPECT_STREQ(backend->GetJobStatusText(first), "Processing");
    EXPECT_STREQ(backend->GetJobStatusText(report), "Queued");
    // LPRng lists the title lpr got (the base name); BSD the file column of
    // a job read from standard input.
    EXPECT_STREQ(backend->GetJobName(report), Lprng() ? "my report.ps" : "(standard input)");
    EXPECT_STREQ(backend->GetJobName(JobOfSize(main, 200)), Lprng() ? "report2.ps" : "(standard input)");
    EXPECT_EQ(std::string(backend->GetJobUser(report)).rfind("root", 0), 0u) << backend->GetJobUser(report);
    int report_id = backend->GetJobID(report);
    backend->SelectJob(report);

    // Held and released: LPRng does it, BSD lpc has no such commands.
    EXPECT_EQ(backend->HoldJob(main, report), Lprng() ? 1 : 0);
    backend->UpdateJobs(main);
    report = JobOfSize(main, 300);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(backend->GetJobID(report), report_id);
    EXPECT_EQ(backend->IsJobSelected(report), 1);
    EXPECT_STREQ(backend->GetJobStatusText(report), Lprng() ? "Suspended" : "Queued");
    EXPECT_EQ(backend->ReleaseJob(main, report), Lprng() ? 1 : 0);
    backend->UpdateJobs(main);
    report = JobOfSize(main, 300);
    ASSERT_NE(report, nullptr);
    EXPECT_STREQ(backend->GetJobStatusText(report), "Queued");

    // Moved to the other queue (LPRng).
    EXPECT_EQ(backend->MoveJob(main, other, JobOfSize(main, 200)), Lprng() ? 1 : 0);
    backend->UpdateJobs(nullptr);
    EXPECT_EQ(JobOfSize(other, 200) != nullptr, Lprng());
    EXPECT_EQ(JobOfSize(main, 200) == nullptr, Lprng());

    // Cancelled; a second cancel finds no job.
    report = JobOfSize(main, 300);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(backend->CancelJob(main, report), 1);
    backend->UpdateJobs(main);
    EXPECT_EQ(JobOfSize(main, 300), nullptr);
    JobHandle* gone = JobOfSize(main, 100);
    ASSERT_NE(gone, nullptr);
    write_file("/tmp/go", "");
    ASSERT_TRUE(wait_until([&] {
        backend->UpdateJobs(main);
        return backend->GetNumJobs(main) == 0;
    }));
    auto* stale = static_cast<LprJob*>(calloc(1, sizeof(LprJob)));
    stale->id = report_id;
    EXPECT_EQ(backend->CancelJob(main, lpr_job_handle(stale)), 0);
    free(stale);
    EXPECT_EQ(backend->GetQueueStatus(main), OVK_QUEUE_IDLE);
}

TEST_P(LprQueues, QueueDisabledAndEnabled)
{
    OVK_LPR_IN_SANDBOX("main:sh:mx#0:sd=/var/spool/lpd/main:lp=/tmp/main.out:\n");
    Start();
    QueueHandle* q = backend->FindQueue("main");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(backend->IsQueueDisabled(q), 0);
    EXPECT_EQ(backend->DisableQueue(q), 1);
    EXPECT_EQ(backend->GetQueueStatus(q), OVK_QUEUE_DISABLED);
    EXPECT_STREQ(backend->GetQueueStatusText(q), "Disabled");
    backend->UpdateJobs(q);
    EXPECT_EQ(backend->GetQueueStatus(q), OVK_QUEUE_DISABLED) << "lpq says so too";
    // LPRng refuses jobs, and the print path says so; BSD lpr queues the
    // job of root, which waits.
    std::string doc = Document("doc.ps", 100);
    EXPECT_EQ(backend->PrintFile(q, doc.c_str(), 1, 50, 0), Lprng() ? 0 : 1);

    // Enabled from outside: a later listing shows it.
    ASSERT_EQ(system("lpc start main >/dev/null && lpc enable main >/dev/null"), 0);
    EXPECT_TRUE(wait_until([&] {
        backend->UpdateJobs(q);
        return backend->GetQueueStatus(q) == OVK_QUEUE_IDLE;
    })) << backend->GetQueueStatusText(q);
    EXPECT_EQ(backend->IsQueueDisabled(q), 0);
    EXPECT_EQ(backend->GetNumJobs(q), 0);

    // Disabled from outside: lpc status tells.
    ASSERT_EQ(system("lpc disable main >/dev/null && lpc stop main >/dev/null"), 0);
    EXPECT_EQ(backend->IsQueueDisabled(q), 1);
    EXPECT_EQ(backend->EnableQueue(q), 1);
    EXPECT_EQ(backend->GetQueueStatus(q), OVK_QUEUE_IDLE);
    EXPECT_EQ(backend->IsQueueDisabled(q), 0);
    EXPECT_EQ(backend->PrintFile(q, doc.c_str(), 1, 50, 0), 1);
    EXPECT_TRUE(wait_until([&] { return Arrived("/tmp/main.out", doc); })) << read_file("/tmp/main.out");
}

TEST_P(LprQueues, WithoutLpd)
{
    OVK_LPR_IN_SANDBOX("main:sh:mx#0:sd=/var/spool/lpd/main:lp=/tmp/main.out:\n", false);
    Start();
    QueueHandle* q = backend->FindQueue("main");
    ASSERT_NE(q, nullptr);
    std::string doc = Document("doc.ps", 100);
    if (Lprng()) {
        // lpq ends with 0 and says it cannot reach lpd.
        EXPECT_EQ(backend->GetQueueStatus(q), OVK_QUEUE_UNKNOWN);
        EXPECT_STREQ(backend->GetQueueStatusText(q), "cannot open connection - No such file or directory");
        EXPECT_EQ(backend->IsQueueDisabled(q), 0);
        EXPECT_EQ(backend->DisableQueue(q), 0);
        EXPECT_EQ(backend->EnableQueue(q), 0);
        EXPECT_EQ(backend->GetQueueStatus(q), OVK_QUEUE_UNKNOWN);
        EXPECT_EQ(LPR_ReloadSpooler(), 0);
        // lpr gives up after its retries.
        EXPECT_EQ(backend->PrintFile(q, doc.c_str(), 1, 50, 0), 0);
    } else {
        // BSD lpq and lpc read the spool folder; lpr queues the job.
        EXPECT_EQ(backend->GetQueueStatus(q), OVK_QUEUE_IDLE);
        EXPECT_EQ(backend->PrintFile(q, doc.c_str(), 1, 50, 0), 1);
        backend->UpdateJobs(q);
        ASSERT_EQ(backend->GetNumJobs(q), 1);
        EXPECT_STREQ(backend->GetQueueStatusText(q), "no daemon present");
        EXPECT_EQ(backend->EnableQueue(q), 0);  // lpc cannot start the queue's daemon
        EXPECT_EQ(backend->CancelJob(q, backend->GetFirstJob(q)), 1);
        backend->UpdateJobs(q);
        EXPECT_EQ(backend->GetNumJobs(q), 0);
        EXPECT_EQ(backend->DisableQueue(q), 1);  // the lock file's bits
        EXPECT_EQ(backend->IsQueueDisabled(q), 1);
        EXPECT_EQ(LPR_ReloadSpooler(), 0);
    }
}

TEST_P(LprQueues, WithoutLpdTheReloadScriptStartsIt)
{
    std::string script = work + "/start-lpd";
    write_file(script, Lprng() ? "#!/bin/sh\n[ \"$1\" = start ] || exit 2\n/usr/sbin/checkpc -f >/dev/null 2>&1\n"
                                 "/usr/sbin/lpd -F </dev/null >/dev/null 2>&1 &\n"
                                 "for i in $(seq 100); do [ -e /run/lprng/socket ] && exit 0; sleep 0.1; done\nexit 1\n"
                               : "#!/bin/sh\n[ \"$1\" = start ] || exit 2\n/usr/sbin/lpd -s </dev/null >/dev/null 2>&1\n"
                                 "for i in $(seq 100); do [ -e /dev/printer ] && exit 0; sleep 0.1; done\nexit 1\n",
               0755);
    OVK_LPR_IN_SANDBOX("main:sh:mx#0:sd=/var/spool/lpd/main:lp=/tmp/main.out:\n", false);
    Start("<option name=\"reload\" value=\"" + script + "\"/>\n");
    QueueHandle* q = backend->FindQueue("main");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(backend->GetQueueStatus(q), OVK_QUEUE_IDLE) << backend->GetQueueStatusText(q);
    std::string doc = Document("doc.ps", 100);
    EXPECT_EQ(backend->PrintFile(q, doc.c_str(), 1, 50, 0), 1);
    EXPECT_TRUE(wait_until([&] { return Arrived("/tmp/main.out", doc); })) << read_file("/tmp/main.out");
}

// BSD lpc restart all says "cannot open lock file" for every queue that
// never ran: there was no daemon to stop, so the reload after adding a queue
// succeeds and none of those lines reaches the user.
TEST_P(LprQueues, ReloadIsQuietOnQueuesThatNeverRan)
{
    OVK_LPR_IN_SANDBOX("a:sh:mx#0:sd=/var/spool/lpd/a:lp=/tmp/a.out:\n"
                       "b:sh:mx#0:sd=/var/spool/lpd/b:lp=/tmp/b.out:\n"
                       "c:sh:mx#0:sd=/var/spool/lpd/c:lp=/tmp/c.out:\n");
    Start();
    if (!Lprng()) {
        FILE* out = popen("lpc restart all 2>&1", "r");
        std::string said;
        LPR_ReadStream(out, said);
        pclose(out);
        ASSERT_NE(said.find("cannot open lock file"), std::string::npos) << "the spooler says it: " << said;
    }
    testing::internal::CaptureStderr();
    QueueHandle* added = backend->AddQueue("added", nullptr, "file:/tmp/added.out", nullptr, nullptr, "PS");
    int reloaded = LPR_ReloadSpooler();
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(reloaded, 1);
    EXPECT_EQ(err.find("lock file"), std::string::npos) << err;
    EXPECT_EQ(err.find("lpc: "), std::string::npos) << err;
    // lpd knows the new queue.
    backend->UpdateJobs(added);
    EXPECT_EQ(backend->GetQueueStatus(added), OVK_QUEUE_IDLE) << backend->GetQueueStatusText(added);
}

INSTANTIATE_TEST_SUITE_P(Spoolers, LprQueues, testing::Values("lprng", "bsd"), ovk_test::SpoolerName);
