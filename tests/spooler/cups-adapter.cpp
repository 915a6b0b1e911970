// The CUPS adapter against a real private cupsd: the library starts with
// system "cups", reads queues (a class among them) and jobs (held ones
// stay listed), controls jobs and queues, moves, prints through lp with the
// job's options, stores defaults through lpoptions, adds, updates and
// deletes queues; and, against the stand-in server, the refusals the real
// scheduler does not give here.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "cups-ipp.h"
#include "cups-fixture.h"
#include "cupsd-harness.h"
#include "ipp-standin.h"

using namespace ovk_test;
using ovk::backend;

namespace {

// Besides being the body of doc.ps, this text is compared byte for byte with what the recording lp
// reads on its standard input. The printing test also looks for "(Adapter page) show" and "%%EOF"
// in the device's output, so those parts must stay.
const char* const DOCUMENT =
    "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
    "/Times-Roman findfont 24 scalefont setfont 72 720 moveto (Adapter page) show showpage\n%%EOF\n";

// Tests that alter this PPD search it for "*DefaultPageSize: A4" and replace the match by length;
// if the text were not found, std::string::replace would throw for the position npos.
std::string test_ppd()
{
    return std::string(OVK_TEST_SUPPORT_DIR) + "/cups/postscript.ppd";
}

// A private scheduler with the test's folder, its configuration and a document.
struct CupsWork {
    // Declared before cupsd because the scheduler is constructed from dir.path; members are
    // destroyed in reverse, so the folder also outlives the scheduler that works in it.
    TempDir dir;
    Cupsd cupsd{dir.path};
    // Filled by start() and add_queue() when they fail, and streamed into the assertion messages.
    std::string why;

    // Writes the document but does not start the scheduler: some tests must first set
    // cupsd.file_devices or cupsd.admin_user, and one starts it inside a child's own namespace.
    CupsWork() { write_file(dir / "doc.ps", DOCUMENT); }

    // Runs a CUPS client program against the scheduler; its output, or "status N: …" on failure.
    std::string client(const std::string& name, std::vector<std::string> args)
    {
        // The program and the server option go in front of the caller's arguments, so {"-d"} for
        // lpstat becomes: lpstat -h server -d. A caller passes only what follows the server.
        args.insert(args.begin(), {Cupsd::program(name), "-h", cupsd.server()});
        RunResult r = run_program(ProgramRun(args));
        // Success returns standard output alone, so comparing with "" proves both a zero status
        // and silence. A failure always starts with "status ", which tests can match as a prefix.
        return r.status == 0 ? r.out : "status " + std::to_string(r.status) + ": " + r.out + r.err;
    }

    // Writes the library's configuration with the extra elements; its path.
    std::string config(const std::string& extra = "")
    {
        // Each call rewrites the same orvexprint.cfg, so a later call replaces the earlier
        // configuration and returns the same path.
        write_file(dir / "orvexprint.cfg", cups_config(dir.path, cupsd.port(), extra));
        return dir / "orvexprint.cfg";
    }
};

// The id of "request id is q-12 (1 file(s))".
int job_id(const std::string& lp_output)
{
    // The search runs backwards from the " (" so that dashes inside a queue name do no harm. In
    // "request id is q-12 (1 file(s))" the " (" is at 18, the last dash before it at 15, and atoi
    // reads "12 (1…" as 12. Text without a dash, such as an error, gives 0, which the callers
    // reject with ASSERT_GT.
    size_t dash = lp_output.rfind('-', lp_output.find(" ("));
    return dash == std::string::npos ? 0 : atoi(lp_output.c_str() + dash + 1);
}

}  // namespace

// Uses two children on one scheduler: the first sees it without queues, the second after queues, a
// class and a held job were set up through the CUPS programs. The adapter is thus compared with
// state it did not create itself.
TEST(CupsAdapter, StartsOnAnEmptySchedulerAndReadsQueuesAndAClass)
{
    OVK_REQUIRE_CUPSD();
    CupsWork w;
    ASSERT_TRUE(w.cupsd.start(&w.why)) << w.why;

    // No queue at all: the start succeeds with an empty list.
    std::string cfg = w.config();
    // The library runs in the child, so the CHILD_ checks there report through child_failures; the
    // parent sees the result as the status and shows the child's output when it is not 0.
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

    // The device URIs decide the type texts checked below: a file device makes alpha "Local", and
    // the socket URI makes beta "Remote". Nothing is printed to beta.
    ASSERT_TRUE(w.cupsd.add_queue("alpha", w.cupsd.file_device("alpha.prn"), test_ppd(), &w.why)) << w.why;
    ASSERT_TRUE(w.cupsd.add_queue("beta", "socket://127.0.0.1:9", test_ppd(), &w.why)) << w.why;
    EXPECT_EQ(w.client("lpadmin", {"-p", "alpha", "-L", "Room 1", "-D", "First floor"}), "");
    // lpadmin creates the class when it does not exist yet, so this one call yields the third
    // destination, team, with alpha as its member.
    EXPECT_EQ(w.client("lpadmin", {"-p", "alpha", "-c", "team"}), "");
    // The hold keeps the job on the queue until the child has read it; an ordinary job could
    // finish and leave the list first. The title is compared with GetJobName below.
    std::string held = w.client("lp", {"-d", "alpha", "-H", "hold", "-t", "held title", w.dir / "doc.ps"});
    int job = job_id(held);
    ASSERT_GT(job, 0) << held;

    // Registers a printer for alpha alone, which is why the registry holds one printer below while
    // the adapter lists three queues.
    cfg = w.config("  <printer queue=\"alpha\" ppd=\"" + test_ppd() + "\"/>\n");
    r = run_child([&] {
        if (!child_start(cfg))
            return child_failures;
        // The reply lists alpha, beta, team: the list holds them the other way round.
        CHILD_EQ(backend->GetNumQueues(), 3);
        ovk::QueueHandle* first = backend->GetFirstQueue();
        CHILD_STR(backend->GetQueueName(first), "team");
        CHILD_STR(backend->GetQueueName(backend->GetNextQueue(first)), "beta");
        // Looked up in capitals on purpose: the lookup ignores case, yet CompareQueueName, checked
        // next, tells "ALPHA" from "alpha".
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
        // The slash binds tighter than the plus, so the folder and file name are joined first and
        // "file:" is put in front of the whole path.
        CHILD_STR(backend->GetQueueDevice(alpha), ("file:" + w.dir / "alpha.prn").c_str());
        CHILD_STR(backend->GetQueueDevice(beta), "socket://127.0.0.1:9");
        // The adapter's status numbers go with its texts: 1 with "Idle" here, and in the other
        // tests 3 with "Stopped" and 0 with "Unknown".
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
        // An unset password reads as an empty string, whereas a name the adapter does not know,
        // and a user set to "", read as null. Callers must be ready for both.
        CHILD_STR(backend->GetSetting("password"), "");
        CHILD_STR(backend->GetSetting("user"), ovk::OVK_GetUserName());
        CHILD_STR(backend->GetSetting("autorestart"), "no");
        CHILD_STR(backend->GetSetting("lpr"), "/usr/bin/lp");
        CHILD_EQ(backend->GetSetting("unknown") == nullptr, true);
        // The value given here leaves the setting at "no"; the restart test switches it on through
        // the configuration with a lower-case "yes".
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
            // The owner is the account that ran lp, so this check needs the test to run as root.
            CHILD_STR(backend->GetJobUser(j), "root");
            CHILD_STR(backend->GetJobStatusText(j), "Held");
            // IPP counts job sizes in units of 1024 octets, so a size in bytes is a whole multiple
            // of 1024, and it must be above 0 for a job that holds a document.
            CHILD_EQ(backend->GetJobSize(j) % 1024, 0);
            CHILD_EQ(backend->GetJobSize(j) > 0, true);
            backend->SelectJob(j);
        }
        // The selection survives a refresh of all queues and of the one queue.
        backend->UpdateJobs(nullptr);
        // The job is fetched again after each refresh instead of reusing the old handle, since a
        // refresh may replace the job records. What has to survive is the selection, not the
        // pointer.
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

// Walks two held jobs and two queues through the control calls, refreshing after each change so
// that the checks see the scheduler's answer and not just the adapter's own record.
TEST(CupsAdapter, ControlsJobsAndQueuesOnTheScheduler)
{
    OVK_REQUIRE_CUPSD();
    CupsWork w;
    ASSERT_TRUE(w.cupsd.start(&w.why)) << w.why;
    ASSERT_TRUE(w.cupsd.add_queue("alpha", w.cupsd.file_device("alpha.prn"), test_ppd(), &w.why)) << w.why;
    ASSERT_TRUE(w.cupsd.add_queue("beta", w.cupsd.file_device("beta.prn"), test_ppd(), &w.why)) << w.why;
    // Both jobs are submitted on hold, since the device is a plain file and a free job would print
    // at once, leaving nothing to move, release or cancel.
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
        // Finds a job by id in a queue's current list, or null when it is not there. Every use
        // looks the job up afresh, so no handle is carried across UpdateJobs, and a null result
        // serves as proof that a job has left the queue.
        auto job = [&](ovk::QueueHandle* q, int id) -> ovk::JobHandle* {
            for (ovk::JobHandle* j = backend->GetFirstJob(q); j; j = backend->GetNextJob(j))
                if (backend->GetJobID(j) == id)
                    return j;
            return nullptr;
        };
        // Disable: rejecting and paused; enable again.
        CHILD_EQ(backend->DisableQueue(alpha), 1);
        // The disabled flag is read before any refresh, so DisableQueue must have updated the
        // record itself. The status is checked after UpdateQueues and so comes from the scheduler.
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
        // Because beta is stopped, the released job stays "Pending" instead of printing and
        // vanishing, and the hold that follows still has a job to act on.
        CHILD_EQ(backend->ReleaseJob(beta, job(beta, second)), 1);
        backend->UpdateJobs(beta);
        // The ternary turns a missing job into "", so the check fails by comparison and no null
        // job is passed to GetJobStatusText.
        CHILD_STR(job(beta, second) ? backend->GetJobStatusText(job(beta, second)) : "", "Pending");
        CHILD_EQ(backend->HoldJob(beta, job(beta, second)), 1);
        backend->UpdateJobs(beta);
        CHILD_STR(job(beta, second) ? backend->GetJobStatusText(job(beta, second)) : "", "Held");
        CHILD_EQ(backend->CancelJob(beta, job(beta, second)), 1);
        backend->UpdateJobs(nullptr);
        CHILD_EQ(job(beta, second) == nullptr, true);
        // A job the scheduler does not know: refused with the reason.
        ovk::CupsJob ghost = {99999, 0, 3, nullptr, nullptr, 0, 0, nullptr};
        // The parent expects the refusal directly behind this marker. The flush pushes the marker
        // out of the stdio buffer first; otherwise a message written by another route could land
        // ahead of it.
        printf("--- cancel ghost\n");
        fflush(stdout);
        // The ghost record is built by hand and belongs to no list. Its id, 99999, is one the
        // scheduler has not given out, so the refusal has to come from the scheduler's reply.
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

// Goes through the combinations of LPDEST and PRINTER inside one started adapter, without
// restarting it between rows.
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
        // Each row is LPDEST, PRINTER and the expected queue. LPDEST wins when both name queues
        // (row 1), and PRINTER counts when LPDEST is unset (row 2), but not with the value "lp"
        // (row 3). In row 4 LPDEST=nosuch with PRINTER=alpha gives beta: an unknown LPDEST does
        // not pass the choice on to PRINTER.
        struct Case {
            const char* lpdest;
            const char* printer;
            const char* want;
        } cases[] = {
            {"alpha", "beta", "alpha"}, {nullptr, "alpha", "alpha"}, {nullptr, "lp", "beta"},
            {"nosuch", "alpha", "beta"}, {nullptr, nullptr, "beta"},
        };
        for (const Case& c : cases) {
            // A null entry removes the variable, so that neither the previous row nor the caller's
            // environment leaks into this one.
            c.lpdest ? setenv("LPDEST", c.lpdest, 1) : unsetenv("LPDEST");
            c.printer ? setenv("PRINTER", c.printer, 1) : unsetenv("PRINTER");
            // The variables change after the start, so this also requires GetDefaultQueue to
            // consult the environment at each call.
            CHILD_STR(backend->GetQueueName(backend->GetDefaultQueue()), c.want);
        }
        return child_failures;
    });
    EXPECT_EQ(r.status, 0) << r.output;
}

// Submits once through the real lp to see the options arrive at the device, then swaps in a
// recording script to see the exact arguments and input, and finally programs that fail.
TEST(CupsAdapter, PrintsThroughLpWithTheJobsOptions)
{
    OVK_REQUIRE_CUPSD();
    CupsWork w;
    ASSERT_TRUE(w.cupsd.start(&w.why)) << w.why;
    ASSERT_TRUE(w.cupsd.add_queue("office", w.cupsd.file_device("office.prn"), test_ppd(), &w.why)) << w.why;
    // A stand-in for lp that writes its arguments and what it reads.
    write_file(w.dir / "record-lp", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + w.dir / "argv" + "'\ncat > '" +
                                        w.dir / "stdin" + "'\n", 0755);
    write_file(w.dir / "picture.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n"
                                      "0 0 moveto 100 100 lineto stroke showpage\n");
    // The job-sheets option comes from the configuration and PageSize is set at run time below;
    // the recorded arguments must carry both, PageSize first.
    std::string printer = "  <printer queue=\"office\" ppd=\"" + test_ppd() + "\">\n"
                          "    <option name=\"job-sheets\" value=\"none\"/>\n  </printer>\n";
    std::string cfg = w.config(printer);
    ChildResult r = run_child([&] {
        if (!child_start(cfg))
            return child_failures;
        ovk::QueueHandle* office = queue_named("office");
        // Letter differs from the PPD's A4 default, so finding Letter in the output proves that
        // the option was passed on and is not just the default.
        ovk::OVK_SetPrinterOption(ovk::OVK_GetFirstPrinter(), "PageSize", "Letter", 0);
        // The real lp: the job reaches the queue's device with its page size.
        CHILD_EQ(backend->PrintFile(office, (w.dir / "doc.ps").c_str(), 1, 50, 0), 1);
        // The argument order, and copies and priority kept in range.
        backend->SetSetting("lpr", (w.dir / "record-lp").c_str());
        // Out-of-range values are brought to the nearest limit: 0 copies is recorded as "-n 1" and
        // priority 500 as "-p 100". The submission still succeeds.
        CHILD_EQ(backend->PrintFile(office, (w.dir / "doc.ps").c_str(), 0, 500, 0), 1);
        printf("--- argv\n%s", read_file(w.dir / "argv").c_str());
        // No file: lp reads the caller's standard input.
        int in = open((w.dir / "doc.ps").c_str(), O_RDONLY);
        // The document becomes the child's own descriptor 0, which the started lp inherits. The
        // first descriptor can be closed because the duplicate keeps the file open.
        dup2(in, 0);
        close(in);
        // With copies 2 and priority 1, both in range, the values must reach lp unchanged.
        CHILD_EQ(backend->PrintFile(office, nullptr, 2, 1, 0), 1);
        CHILD_EQ(read_file(w.dir / "stdin"), std::string(DOCUMENT));
        printf("--- argv without file\n%s", read_file(w.dir / "argv").c_str());
        // EPS: Ghostscript's PostScript on lp's standard input, no file argument.
        CHILD_EQ(backend->PrintFile(office, (w.dir / "picture.eps").c_str(), 1, 50, 1), 1);
        // rfind with position 0 can match at the start only, so this is a "begins with" test.
        CHILD_EQ(read_file(w.dir / "stdin").rfind("%!PS", 0), 0u);
        CHILD_EQ(read_file(w.dir / "argv").find("picture.eps"), std::string::npos);
        // A Ghostscript that fails fails the submission.
        ovk::OVK_SetOption("ghostscript", "/bin/false");
        printf("--- failing ghostscript\n");
        fflush(stdout);
        CHILD_EQ(backend->PrintFile(office, (w.dir / "picture.eps").c_str(), 1, 50, 1), 0);
        // A program that fails.
        backend->SetSetting("lpr", "/bin/false");
        CHILD_EQ(backend->PrintFile(office, (w.dir / "doc.ps").c_str(), 1, 50, 0), 0);
        return child_failures;
    });
    EXPECT_EQ(r.status, 0) << r.output;
    // The fixed start of each recorded argument list, one argument per line. The number of copies
    // follows "-n", so it is added by each expectation.
    std::string head = "-h\n" + w.cupsd.server() + "\n-d\noffice\n-n\n";
    // The "--" before the path ends lp's options, so that a file name starting with a dash is
    // still taken as a file.
    EXPECT_NE(r.output.find("--- argv\n" + head + "1\n-p\n100\n-o\nPageSize=Letter\n-o\njob-sheets=none\n--\n" +
                            w.dir / "doc.ps" + "\n"),
              std::string::npos)
        << r.output;
    // The "---" at the end is the start of the next marker, "--- failing ghostscript". Its place
    // right behind job-sheets=none proves that the list ends there, with neither "--" nor a file
    // name.
    EXPECT_NE(r.output.find("--- argv without file\n" + head + "2\n-p\n1\n-o\nPageSize=Letter\n-o\njob-sheets=none\n---"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("--- failing ghostscript\nGhostscript could not convert the EPS file"),
              std::string::npos)
        << r.output;
    // The job of the real lp arrived with its options.
    for (int i = 0; i < 600 && read_file(w.dir / "office.prn").find("%%EOF") == std::string::npos; i++)
        usleep(100000);
    // lp returns once the job is queued, before it is printed, so the loop above polls for the end
    // of the document: 600 waits of 0.1 seconds, 60 seconds at most. After a timeout the checks
    // below fail and show the scheduler's log.
    std::string out = read_file(w.dir / "office.prn");
    EXPECT_NE(out.find("*PageSize Letter"), std::string::npos) << out.substr(0, 2000) << w.cupsd.log();
    EXPECT_NE(out.find("(Adapter page) show"), std::string::npos);
}

TEST(CupsAdapter, StoresQueueAndUserDefaultsThroughLpoptions)
{
    OVK_REQUIRE_CUPSD();
    CupsWork w;
    ASSERT_TRUE(w.cupsd.start(&w.why)) << w.why;
    ASSERT_TRUE(w.cupsd.add_queue("office", w.cupsd.file_device("office.prn"), test_ppd(), &w.why)) << w.why;
    mkdir((w.dir / "home").c_str(), 0755);
    mkdir((w.dir / "etc").c_str(), 0755);
    mkdir((w.dir / "fake").c_str(), 0755);
    // An lpoptions that fails, found first on PATH.
    write_file(w.dir / "fake/lpoptions", "#!/bin/sh\necho \"$@\" >> '" + w.dir / "fake-calls" + "'\nexit 1\n", 0755);
    std::string cfg = w.config();
    // The namespace, the private /etc and HOME must be in place before the library starts, or
    // lpoptions would change the real files of the machine. Status 99 tells a failed setup from
    // failed checks.
    ChildResult r = run_child([&] {
        // lpoptions writes ~/.cups and, as root, /etc/cups: both private here.
        if (!enter_private_mounts() || !overlay_etc(w.dir / "etc"))
            return 99;
        setenv("HOME", (w.dir / "home").c_str(), 1);
        if (!child_start(cfg))
            return child_failures;
        ovk::QueueHandle* office = queue_named("office");
        const char* options[] = {"PageSize=Letter", "sides=two-sided-long-edge"};
        CHILD_EQ(backend->SaveQueueOptions(office, 2, options), 1);
        CHILD_EQ(backend->SetUserDefaultQueue(office), 1);
        // Copied into a string before setenv, because the pointer from getenv need not stay valid
        // once the variable is changed.
        std::string path = getenv("PATH");
        setenv("PATH", (w.dir / "fake:" + path).c_str(), 1);
        CHILD_EQ(backend->SaveQueueOptions(office, 2, options), 0);
        CHILD_EQ(backend->SetUserDefaultQueue(office), 0);
        setenv("PATH", path.c_str(), 1);
        // Runs the real program after PATH is restored, in the same namespace and with the same
        // HOME, so it reads back the files that the successful calls wrote.
        RunResult shown = run_program(ProgramRun({Cupsd::program("lpoptions"), "-h", w.cupsd.server(), "-p", "office"}));
        printf("--- lpoptions\n%s\n", shown.out.c_str());
        printf("--- lpoptions files\n%s%s\n", read_file("/etc/cups/lpoptions").c_str(),
               read_file(w.dir / "home/.cups/lpoptions").c_str());
        return child_failures;
    });
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("PageSize=Letter"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("sides=two-sided-long-edge"), std::string::npos) << r.output;
    // An lpoptions file starts the line of the default destination with "Default", which shows
    // that SetUserDefaultQueue was stored.
    EXPECT_NE(r.output.find("Default office"), std::string::npos) << r.output;
    // The failing first run ran no second one.
    EXPECT_EQ(read_file(w.dir / "fake-calls"), "-h " + w.cupsd.server() + " -x office\n-h " + w.cupsd.server() +
                                                   " -d office\n");
}

TEST(CupsAdapter, AddsUpdatesAndDeletesQueues)
{
    OVK_REQUIRE_CUPSD();
    CupsWork w;
    ASSERT_TRUE(w.cupsd.start(&w.why)) << w.why;
    ASSERT_TRUE(w.cupsd.add_queue("kept", w.cupsd.file_device("kept.prn"), test_ppd(), &w.why)) << w.why;
    // A PPD with CRLF line ends, Letter by default and a Resolution option.
    std::string ppd = read_file(test_ppd());
    // The 20 characters are exactly "*DefaultPageSize: A4". With Letter as the default, setting A4
    // later forces a real change in the PPD.
    ppd.replace(ppd.find("*DefaultPageSize: A4"), 20, "*DefaultPageSize: Letter");
    ppd += "*OpenUI *Resolution: PickOne\n*OrderDependency: 20 AnySetup *Resolution\n*DefaultResolution: 600dpi\n"
           "*Resolution 600dpi: \"<</HWResolution[600 600]>>setpagedevice\"\n"
           "*Resolution 300dpi: \"<</HWResolution[300 300]>>setpagedevice\"\n*CloseUI: *Resolution\n";
    std::string crlf;
    for (char c : ppd)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    write_file(w.dir / "added.ppd", crlf);
    // Called for added.prn without using the returned URI: the test hands the plain path to
    // OVK_AddPrinter, so that the adapter has to build the file: URI itself.
    w.cupsd.file_device("added.prn");
    std::string cfg = w.config();
    ChildResult r = run_child([&] {
        if (!child_start(cfg))
            return child_failures;
        CHILD_EQ(backend->GetNumQueues(), 1);
        // A device path becomes a file: URI; the new record comes first, state unknown.
        ovk::Printer* p = ovk::OVK_AddPrinter("added", "Added one", (w.dir / "added.prn").c_str(), "Hall",
                                              (w.dir / "added.ppd").c_str(), "PS");
        CHILD_EQ(p != nullptr, true);
        if (!p)
            return child_failures;
        CHILD_EQ(backend->GetNumQueues(), 2);
        CHILD_EQ(backend->GetFirstQueue() == p->queue, true);
        CHILD_STR(backend->GetQueueDevice(p->queue), ("file:" + w.dir / "added.prn").c_str());
        // Adding a queue does not read its state back. The status stays 0 until UpdateQueues,
        // after which the same record, still reached through p->queue, says "Idle".
        CHILD_EQ(backend->GetQueueStatus(p->queue), 0);
        CHILD_STR(backend->GetQueueStatusText(p->queue), "Unknown");
        CHILD_STR(backend->GetQueueLocation(p->queue), "Hall");
        CHILD_EQ(backend->UpdateQueues(), 1);
        CHILD_STR(backend->GetQueueStatusText(p->queue), "Idle");
        // A4 marked, Resolution left alone: the scheduler's copy says so.
        ovk::OVK_SetPrinterOption(p, "PageSize", "A4", 0);
        CHILD_EQ(backend->UpdateQueuePPD(p), 1);
        // Deleting a queue the list no longer holds still succeeds.
        ovk::CupsQueue stray = {};
        // A writable array, because the record's name is a plain char pointer that a string
        // literal cannot initialise in C++.
        char name[] = "kept";
        stray.name = name;
        // The record carries just a name, yet the scheduler's queue "kept" is deleted. The
        // adapter's list keeps its own record of "kept", so the count stays 2.
        CHILD_EQ(backend->DeleteQueue(&stray.handle), 1);
        CHILD_EQ(backend->GetNumQueues(), 2);
        // Removing the printer also deletes its queue from the scheduler: with "kept" gone as
        // well, lpstat finds no destination below. The count of 1 is the list's remaining record
        // of "kept", since no refresh took place.
        CHILD_EQ(ovk::OVK_RemovePrinter(p), 1);
        CHILD_EQ(backend->GetNumQueues(), 1);
        return child_failures;
    });
    EXPECT_EQ(r.status, 0) << r.output;
    // The scheduler saw the rewritten PPD before the queue went.
    std::string lpstat = w.client("lpstat", {"-v"});
    EXPECT_EQ(lpstat.rfind("status 1: lpstat: No destinations", 0), 0u) << lpstat;
    // The queue is gone by now and cannot be inspected, so the scheduler's access log serves as
    // evidence that the add or modify request reached it.
    std::string log = read_file(w.cupsd.path("log/access_log"));
    EXPECT_NE(log.find("CUPS-Add-Modify-Printer"), std::string::npos) << log;
}

TEST(CupsAdapter, UpdatedDefaultsShowInLpoptionsAndAStockSchedulerRefusesDevicePaths)
{
    OVK_REQUIRE_CUPSD();
    CupsWork w;
    // Must be set before start(), which brings the scheduler up with this choice. A device path,
    // turned into a file: URI, is then refused.
    w.cupsd.file_devices = false;
    ASSERT_TRUE(w.cupsd.start(&w.why)) << w.why;
    ASSERT_TRUE(w.cupsd.add_queue("net", "socket://127.0.0.1:9", test_ppd(), &w.why)) << w.why;
    std::string ppd = read_file(test_ppd());
    ppd.replace(ppd.find("*DefaultPageSize: A4"), 20, "*DefaultPageSize: Letter");
    ppd += "*OpenUI *Resolution: PickOne\n*OrderDependency: 20 AnySetup *Resolution\n*DefaultResolution: 600dpi\n"
           "*Resolution 600dpi: \"<</HWResolution[600 600]>>setpagedevice\"\n*CloseUI: *Resolution\n";
    write_file(w.dir / "net.ppd", ppd);
    std::string cfg = w.config("  <printer queue=\"net\" ppd=\"" + w.dir / "net.ppd" + "\"/>\n");
    ChildResult r = run_child([&] {
        if (!child_start(cfg))
            return child_failures;
        printf("--- refused\n");
        fflush(stdout);
        // A refused add returns null and must leave the list as it was, which the count of 1 after
        // it confirms.
        CHILD_EQ(backend->AddQueue("dev", "d", (w.dir / "dev.prn").c_str(), "l", test_ppd().c_str(), "PS") == nullptr,
                 true);
        CHILD_EQ(backend->GetNumQueues(), 1);
        ovk::Printer* p = ovk::OVK_GetFirstPrinter();
        ovk::OVK_SetPrinterOption(p, "PageSize", "A4", 0);
        CHILD_EQ(backend->UpdateQueuePPD(p), 1);
        return child_failures;
    });
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("--- refused\nadd-printer failed: "), std::string::npos) << r.output;
    // The scheduler's stored copy shows what UpdateQueuePPD sent: the default page size changed
    // from Letter to A4, while the Resolution default, which was not set, is still 600dpi.
    std::string stored = read_file(w.cupsd.path("root/ppd/net.ppd"));
    EXPECT_NE(stored.find("*DefaultPageSize: A4\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("*DefaultResolution: 600dpi\n"), std::string::npos) << stored;
    // lpoptions -l puts an asterisk before the current choice of each option, so "*A4" means that
    // clients see the new default.
    std::string shown = w.client("lpoptions", {"-p", "net", "-l"});
    EXPECT_NE(shown.find("*A4"), std::string::npos) << shown;
}

namespace {

// The Get-Printers reply of a stand-in scheduler with one idle queue "office".
std::string one_printer()
{
    // The group tag opens the printer's attributes, and the attributes behind it belong to that
    // printer until the next group tag. This is what lets a reply list several printers one after
    // another.
    return std::string(1, IPP_GROUP_PRINTER) + ipp_attribute(0x42, "printer-name", "office") +
           ipp_attribute(0x23, "printer-state", ipp_integer(3)) +
           ipp_attribute(0x45, "printer-uri-supported", "ipp://localhost/printers/office") +
           ipp_attribute(0x45, "device-uri", "socket://10.0.0.1:9100");
}

}  // namespace

TEST(CupsAdapter, RefusedCommandsSayWhyAndStopThere)
{
    // Operation ids the stand-in sees after the start's one request.
    IppStandIn server([](const HttpRequest& q, int) {
        // Each refused operation gets its own status code, which the adapter turns into text:
        // 0x0401 on the cancel becomes "You don't own job ID 42!", 0x0404 on the hold "cannot be
        // changed in its present state", and 0x0400 on CUPS-Accept-Jobs
        // "client-error-bad-request".
        switch (q.operation()) {
        case ovk::CUPS_OP_GET_PRINTERS:
            return ipp_answer(0, one_printer());
        case ovk::CUPS_OP_CANCEL_JOB:
            return ipp_answer(0x0401);
        case ovk::CUPS_OP_HOLD_JOB:
            return ipp_answer(0x0404);
        case ovk::CUPS_OP_ACCEPT_JOBS:
            return ipp_answer(0x0400);
        default:
            // Other operations succeed, so a Resume-Printer sent after the refused
            // CUPS-Accept-Jobs would pass unnoticed here; the list of operations at the end is
            // what would reveal it.
            return ipp_answer(0);
        }
    });
    ASSERT_TRUE(server.ok());
    TempDir dir;
    write_file(dir / "orvexprint.cfg", cups_config(dir.path, server.port()));
    ChildResult r = run_child([&] {
        if (!child_start(dir / "orvexprint.cfg"))
            return child_failures;
        ovk::QueueHandle* office = queue_named("office");
        ovk::CupsJob job = {42, 0, 3, nullptr, nullptr, 0, 0, nullptr};
        printf("--- cancel\n");
        fflush(stdout);
        CHILD_EQ(backend->CancelJob(office, reinterpret_cast<ovk::JobHandle*>(&job)), 0);
        printf("--- hold\n");
        fflush(stdout);
        CHILD_EQ(backend->HoldJob(office, reinterpret_cast<ovk::JobHandle*>(&job)), 0);
        printf("--- enable\n");
        fflush(stdout);
        backend->GetFirstQueue();
        // Set by hand to make the queue look closed to new jobs. The flag must still be 0 after
        // the refused call, which shows that EnableQueue does not mark the queue open when the
        // scheduler says no.
        ovk::cups_queue(office)->accepting = 0;
        CHILD_EQ(backend->EnableQueue(office), 0);
        CHILD_EQ(ovk::cups_queue(office)->accepting, 0);
        return child_failures;
    });
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("--- cancel\nYou don't own job ID 42!\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("--- hold\nJob ID 42 cannot be changed in its present state!\n"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("--- enable\npause-printer failed: client-error-bad-request\n"), std::string::npos)
        << r.output;
    // No Resume-Printer after the refused CUPS-Accept-Jobs; the job request names its user.
    std::vector<int> ops;
    for (auto& q : server.requests())
        ops.push_back(q.operation());
    EXPECT_EQ(ops, (std::vector<int>{ovk::CUPS_OP_GET_PRINTERS, ovk::CUPS_OP_CANCEL_JOB, ovk::CUPS_OP_HOLD_JOB,
                                     ovk::CUPS_OP_ACCEPT_JOBS}));
    // Request 0 is the queue list read at the start, so index 1 is the cancel.
    EXPECT_NE(server.requests()[1].body.find("requesting-user-name"), std::string::npos);
}

// The job id doubles as a counter: seeing which id is listed tells which request filled the list,
// and thus whether a call sent anything.
TEST(CupsAdapter, JobListsAreReadOnceWhenFirstNeeded)
{
    // Every Get-Jobs answer lists one job of "office" whose id is the request's index.
    IppStandIn server([](const HttpRequest& q, int index) {
        if (q.operation() == ovk::CUPS_OP_GET_PRINTERS)
            return ipp_answer(0, one_printer());
        // The job-printer-uri ties the job to the queue "office". The ids come out as 1 (all
        // jobs), 2 (jobs of office) and 4 (all jobs again), because request 0 and request 3 read
        // the printers.
        return ipp_answer(0, std::string(1, IPP_GROUP_JOB) + ipp_attribute(0x21, "job-id", ipp_integer(index)) +
                                 ipp_attribute(0x45, "job-printer-uri", "ipp://localhost/printers/office"));
    });
    ASSERT_TRUE(server.ok());
    TempDir dir;
    write_file(dir / "orvexprint.cfg", cups_config(dir.path, server.port()));
    ChildResult r = run_child([&] {
        if (!child_start(dir / "orvexprint.cfg"))
            return child_failures;
        ovk::QueueHandle* office = queue_named("office");
        // Returns the id of the first job, or -1 for an empty list, a value no request index can
        // have.
        auto listed = [&] {
            ovk::JobHandle* j = backend->GetFirstJob(office);
            return j ? backend->GetJobID(j) : -1;
        };
        // The start sent request 0 (the printers); the jobs come with the first look.
        CHILD_EQ(backend->GetNumJobs(nullptr), 0);
        CHILD_EQ(backend->GetNumJobs(office), 1);
        CHILD_EQ(listed(), 1);
        // Asked twice on purpose: the id stays 1, so reading the list again sends no new request.
        CHILD_EQ(listed(), 1);
        // Once read, a refresh of one queue asks for that queue.
        backend->UpdateJobs(office);
        CHILD_EQ(listed(), 2);
        // After a reload they are unread again; a refresh of one queue then reads all.
        backend->SetSetting("address", "localhost");
        backend->UpdateJobs(office);
        CHILD_EQ(listed(), 4);
        return child_failures;
    });
    EXPECT_EQ(r.status, 0) << r.output;
    std::vector<std::string> sent;
    for (auto& q : server.requests()) {
        if (q.operation() != ovk::CUPS_OP_GET_JOBS) {
            sent.push_back(q.operation() == ovk::CUPS_OP_GET_PRINTERS ? "printers" : "other");
            continue;
        }
        EXPECT_NE(q.body.find("requesting-user-name"), std::string::npos);
        // A request for one queue names that queue's URI in its body and a request for all jobs
        // does not, which is how the two are told apart.
        sent.push_back(q.body.find("/printers/office") != std::string::npos ? "jobs of office" : "all jobs");
    }
    EXPECT_EQ(sent, (std::vector<std::string>{"printers", "all jobs", "jobs of office", "printers", "all jobs"}));
}

TEST(CupsAdapter, ASchedulerThatIsDownFailsTheStartAfterTryingItsInitScript)
{
    OVK_REQUIRE_CUPSD();
    CupsWork w;
    // The init script of the test: it notes its argument and starts the private cupsd.
    ASSERT_TRUE(w.cupsd.start(&w.why)) << w.why;
    // The queue is added while the scheduler runs and stays in its configuration on disk, so the
    // scheduler that the script starts later has one queue to report.
    ASSERT_TRUE(w.cupsd.add_queue("office", w.cupsd.file_device("office.prn"), test_ppd(), &w.why)) << w.why;
    w.cupsd.stop();
    write_file(w.dir / "init-fails", "#!/bin/sh\necho \"$@\" >> '" + w.dir / "calls" + "'\nexit 3\n", 0755);
    // cupsd goes to the background unless told otherwise, so the script ends while the scheduler
    // keeps running. The exec passes cupsd's own exit status to whoever ran the script.
    write_file(w.dir / "init-starts", "#!/bin/sh\necho \"$@\" >> '" + w.dir / "calls" + "'\nexec " +
                                          Cupsd::SCHEDULER + " -c '" + w.cupsd.path("root/cupsd.conf") + "' -s '" +
                                          w.cupsd.path("root/cups-files.conf") + "'\n", 0755);
    for (std::string script : {"init-fails", "init-starts"}) {
        SCOPED_TRACE(script);
        // Clears the previous pass's notes, so that "start\n" below means exactly one call in this
        // pass.
        unlink((w.dir / "calls").c_str());
        write_file(w.dir / "orvexprint.cfg", cups_config(w.dir.path, w.cupsd.port(), "", w.dir / script));
        ChildResult r = run_child([&] {
            // A process namespace of its own: no other cupsd counts as running.
            if (!enter_private_mounts())
                return 99;
            return in_private_pids([&] {
                int ok = ovk::ovk_load_config((w.dir / "orvexprint.cfg").c_str(), nullptr, 0);
                // The backend is asked for its queues only after a successful start; otherwise -1
                // is printed. The parent compares the whole line, so the child can simply return
                // 0.
                printf("start=%d queues=%d\n", ok, ok ? backend->GetNumQueues() : -1);
                return 0;
            });
        });
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(read_file(w.dir / "calls"), "start\n");
        if (script == "init-fails") {
            // The queue list says so once; the job lists are not read at the start.
            EXPECT_EQ(child_output(r),
                      "Starting cups server failed!\n\nConnection to CUPS server failed.\nstart=0 queues=-1\n");
        } else {
            EXPECT_EQ(child_output(r), "start=1 queues=1\n");
        }
    }
}

TEST(CupsAdapter, BasicAuthenticationWithARealAccount)
{
    OVK_REQUIRE_CUPSD();
    OVK_REQUIRE(access("/etc/pam.d/cups", R_OK) == 0 ? "" : "/etc/pam.d/cups is missing (Debian package cups-daemon)");
    CupsWork w;
    mkdir((w.dir / "etc").c_str(), 0755);
    // Must be set before start(), which happens inside the child.
    w.cupsd.admin_user = "printadm";
    RunResult hash = run_program(ProgramRun(
        {"/usr/bin/python3", "-W", "ignore", "-c", "import crypt; print(crypt.crypt('right pass', '$6$orvexsalt'))"}));
    ASSERT_EQ(hash.status, 0) << hash.err;
    // Drops the newline that print adds, which would otherwise break the shadow entry into two
    // lines.
    hash.out.pop_back();
    for (std::string password : {"right pass", "wrong pass"}) {
        SCOPED_TRACE(password);
        // Port 0 holds the place until the scheduler has started in the child; the port is filled
        // in there.
        write_file(w.dir / "orvexprint.cfg",
                   cups_config(w.dir.path, 0, option_element("user", "printadm") + option_element("password", password)));
        ChildResult r = run_child([&] {
            // The account lives in this namespace's /etc only; cupsd checks it through PAM.
            if (!enter_private_mounts() || !overlay_etc(w.dir / "etc"))
                return 99;
            // The account has to exist before cupsd starts, and cupsd must start inside this
            // namespace to see it. Both files are closed first so that the buffered entries are
            // written. The return values 99, 98 and 97 tell which step of the setup failed.
            FILE* pw = fopen("/etc/passwd", "a");
            FILE* sh = fopen("/etc/shadow", "a");
            if (!pw || !sh)
                return 98;
            fprintf(pw, "printadm:x:4711:4711:Print admin:/nonexistent:/usr/sbin/nologin\n");
            fprintf(sh, "printadm:%s:19000:0:99999:7:::\n", hash.out.c_str());
            fclose(pw);
            fclose(sh);
            // Refused passwords answer at once (no two-second delay per try).
            write_file("/etc/pam.d/cups", "auth required pam_unix.so nodelay\naccount required pam_unix.so\n");
            std::string why;
            if (!w.cupsd.start(&why)) {
                printf("cupsd: %s\n", why.c_str());
                return 97;
            }
            // The port is the new scheduler's.
            std::string cfg = read_file(w.dir / "orvexprint.cfg");
            // The 9 characters are value="0" with its quotes. The quotes keep the search from
            // matching a longer number that contains a 0.
            cfg.replace(cfg.find("value=\"0\""), 9, "value=\"" + std::to_string(w.cupsd.port()) + "\"");
            write_file(w.dir / "orvexprint.cfg", cfg);
            if (!child_start(w.dir / "orvexprint.cfg"))
                return child_failures;
            bool right = password == "right pass";
            // The start succeeds with either password; the difference shows in CanAdminister and
            // in whether the add is accepted.
            CHILD_EQ(backend->CanAdminister(), right ? 1 : 0);
            printf("--- add\n");
            fflush(stdout);
            std::string name = right ? "secured" : "refused";
            ovk::QueueHandle* q = backend->AddQueue(name.c_str(), "d", "socket://127.0.0.1:9", "l",
                                                    test_ppd().c_str(), "PS");
            CHILD_EQ(q != nullptr, right);
            // The list is checked as well as the return value: a refused add must leave no record
            // behind.
            CHILD_EQ(backend->FindQueue(name.c_str()) != nullptr, right);
            // The library's reaper would collect the scheduler before the harness can.
            signal(SIGCHLD, SIG_DFL);
            w.cupsd.stop();
            return child_failures;
        });
        EXPECT_EQ(r.status, 0) << r.output << w.cupsd.log().substr(0, 3000);
        if (password == "wrong pass") {
            EXPECT_NE(r.output.find("--- add\nadd-printer failed: client-error-not-authorized\n"), std::string::npos)
                << r.output;
        }
        // Searches all that the child printed, error messages included, in both passes.
        EXPECT_EQ(r.output.find(password), std::string::npos) << "the password never shows";
    }
}

// Scheduler, library and init script all run inside one process namespace, so that stopping and
// restarting affects the private cupsd alone.
TEST(CupsAdapter, AConnectionBrokenByTheSchedulerRestartsIt)
{
    OVK_REQUIRE_CUPSD();
    CupsWork w;
    ChildResult r = run_child([&] {
        if (!enter_private_mounts())
            return 99;
        return in_private_pids([&] {
            std::string why;
            if (!w.cupsd.start(&why) ||
                !w.cupsd.add_queue("office", w.cupsd.file_device("office.prn"), test_ppd(), &why)) {
                printf("cupsd: %s\n", why.c_str());
                return 97;
            }
            write_file(w.dir / "init-starts", "#!/bin/sh\necho \"$@\" >> '" + w.dir / "calls" + "'\nexec " +
                                                  Cupsd::SCHEDULER + " -c '" + w.cupsd.path("root/cupsd.conf") +
                                                  "' -s '" + w.cupsd.path("root/cups-files.conf") + "'\n",
                       0755);
            // Restarting is switched on in the configuration here, since the adapter's own value
            // is "no".
            write_file(w.dir / "orvexprint.cfg",
                       cups_config(w.dir.path, w.cupsd.port(), option_element("autorestart", "yes"), w.dir / "init-starts"));
            if (!child_start(w.dir / "orvexprint.cfg"))
                return child_failures;
            // The scheduler goes away while the adapter holds a connection.
            http_t* http = ovk::CUPS_Connect();
            // Restores the default handling of ended children, so that the harness can wait for
            // the scheduler it stops in the next line.
            signal(SIGCHLD, SIG_DFL);
            w.cupsd.stop();
            // The request goes out on the connection opened before the stop. To return a reply
            // with error 0 the adapter must notice the broken connection, run the init script with
            // "restart", connect again and repeat the request.
            ipp_t* reply = ovk::cupsDoRequest(http, ovk::ipp_create_new_request(ovk::CUPS_OP_GET_PRINTERS), "/",
                                              "root", nullptr, nullptr);
            CHILD_EQ(reply != nullptr, true);
            CHILD_EQ(ovk::cupsLastError(), 0);
            // The caller owns both the reply and the connection and frees them itself.
            ippDelete(reply);
            httpClose(http);
            return child_failures;
        });
    });
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("HTTP Error: "), std::string::npos) << r.output;
    EXPECT_EQ(read_file(w.dir / "calls"), "restart\n");
}

TEST(CupsAdapter, PpdRewriteAndSchedulerChangesAgainstTheStandIn)
{
    auto scheduler = [](std::vector<std::string> names) {
        // The names are captured by value because the returned handler is called long after the
        // factory's parameter is gone.
        return [names](const HttpRequest& q, int) {
            if (q.operation() != ovk::CUPS_OP_GET_PRINTERS)
                return ipp_answer(0);
            std::string printers;
            for (auto& n : names)
                printers += std::string(1, IPP_GROUP_PRINTER) + ipp_attribute(0x42, "printer-name", n) +
                            ipp_attribute(0x23, "printer-state", ipp_integer(3));
            return ipp_answer(0, printers);
        };
    };
    // The second scheduler lists "office" too, so a change of port shows both a record that is
    // kept and one that is new.
    IppStandIn first(scheduler({"office"})), second(scheduler({"office", "annex"}));
    ASSERT_TRUE(first.ok() && second.ok());
    TempDir dir;
    // CR, CRLF and LF line ends, a line longer than any buffer, no line end at the end.
    const std::string long_line = "*% " + std::string(3000, 'z');
    std::string ppd = read_file(test_ppd());
    // The replaced lengths include the line end: 21 characters for the page size line, which gets
    // CRLF, and 23 for the page region line, which gets a lone CR.
    ppd.replace(ppd.find("*DefaultPageSize: A4\n"), 21, "*DefaultPageSize: Letter\r\n");
    ppd.replace(ppd.find("*DefaultPageRegion: A4\n"), 23, "*DefaultPageRegion: A4\r");
    ppd += "*OpenUI *Resolution: PickOne\n*DefaultResolution: 600dpi\n*Resolution 600dpi: \"\"\n"
           "*CloseUI: *Resolution\n" + long_line + "\n*% the end";
    write_file(dir / "office.ppd", ppd);
    write_file(dir / "orvexprint.cfg",
               cups_config(dir.path, first.port(), "  <printer queue=\"office\" ppd=\"" + dir / "office.ppd" + "\">\n"
                                                   "    <option name=\"media\" value=\"A4\"/>\n  </printer>\n"));
    ChildResult r = run_child([&] {
        if (!child_start(dir / "orvexprint.cfg"))
            return child_failures;
        ovk::Printer* p = ovk::OVK_GetFirstPrinter();
        // A4 undoes the Letter written into the file above, so the PPD that is sent can be
        // compared with the original test PPD plus the appended part.
        ovk::OVK_SetPrinterOption(p, "PageSize", "A4", 0);
        // Attached to the queue's record and not to the configuration, so finding it after the
        // reload proves that the record itself was kept.
        ovk::OVK_AddCUPSOption(p->queue, "job-sheets", "none");
        CHILD_EQ(backend->UpdateQueuePPD(p), 1);
        // Bad ports are refused; a new port reloads, keeping the records of queues still there.
        ovk::QueueHandle* before = p->queue;
        // Neither value may take effect: 70000 is above 65535 and "x" is no number. The port must
        // read as before, and no reload may follow.
        backend->SetSetting("port", "70000");
        backend->SetSetting("port", "x");
        CHILD_STR(backend->GetSetting("port"), std::to_string(first.port()).c_str());
        backend->SetSetting("port", std::to_string(second.port()).c_str());
        CHILD_EQ(backend->GetNumQueues(), 2);
        CHILD_EQ(backend->FindQueue("office") == before, true);
        CHILD_STR(ovk::OVK_GetCUPSOptionQueue(before, "job-sheets"), "none");
        CHILD_EQ(backend->FindQueue("annex") != nullptr, true);
        // The first look at the jobs since the start, so it sends the single Get-Jobs, and it goes
        // to the second scheduler.
        CHILD_EQ(backend->GetNumJobs(before), 0);
        return child_failures;
    });
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("The CUPS port \"70000\" is not a number from 1 to 65535; it is ignored."),
              std::string::npos)
        << r.output;
    // Holds the last add or modify request. If there was none it stays empty, and the check of its
    // resource fails.
    HttpRequest update;
    for (auto& q : first.requests())
        if (q.operation() == ovk::CUPS_OP_ADD_MODIFY_PRINTER)
            update = q;
    EXPECT_EQ(update.resource, "/admin/");
    // The PPD follows the IPP attributes in the body. When it is missing, find gives npos, and min
    // turns that into the body's size: the result is an empty string and a failed comparison
    // instead of an exception from substr.
    std::string sent = update.body.substr(std::min(update.body.find("*PPD-Adobe"), update.body.size()));
    std::string want = read_file(test_ppd());
    want.replace(want.find("*DefaultPageSize: A4\n"), 21, "*DefaultPageSize: A4\n");
    // In the expected text every line ends in a plain LF, whatever the file had; the
    // 3003-character line is whole, and the last line, which had no line end, has gained one.
    want += "*OpenUI *Resolution: PickOne\n*DefaultResolution: 600dpi\n*Resolution 600dpi: \"\"\n"
            "*CloseUI: *Resolution\n" + long_line + "\n*% the end\n";
    EXPECT_EQ(sent, want);
    // The second scheduler got the requests of the reload: the printers, then
    // the jobs when they were first needed; the first one no Get-Jobs at all.
    std::vector<int> ops;
    for (auto& q : second.requests())
        ops.push_back(q.operation());
    EXPECT_EQ(ops, (std::vector<int>{ovk::CUPS_OP_GET_PRINTERS, ovk::CUPS_OP_GET_JOBS}));
    for (auto& q : first.requests())
        EXPECT_NE(q.operation(), ovk::CUPS_OP_GET_JOBS);
}
