// Tests of the LPR adapters' reading of spooler output: lpq listings into
// queue states and job lists, the answers of lpc and lprm, and queue names,
// on outputs recorded from the real LPRng and BSD LPR programs
// (tests/support/lpr-output).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lpr.h"
#include "lpr/lpr-fixture.h"
#include "sandbox.h"

using namespace ovk;
using ovk_test::read_file;
using ovk_test::recorded;
using ovk_test::TempDir;
using ovk_test::use_spooler;
using ovk_test::write_file;

namespace {

// A stream over text.
FILE* text_stream(const std::string& text)
{
    // tmpfile gives an unnamed file that disappears when it is closed. The rewind is needed
    // because the stream stands at its end after the write, and C requires a reposition between
    // writing and reading. The tests hand the stream on and don't close it themselves.
    FILE* f = tmpfile();
    fputs(text.c_str(), f);
    rewind(f);
    return f;
}

// The recorded output without the lines that begin with prefix.
std::string recorded_without(const std::string& name, const std::string& prefix)
{
    std::string text = read_file(recorded(name)), out;
    // Each round takes one line with its newline, so kept lines join again unchanged. With
    // "ab\ncd" and the prefix "a", the first round has end 2, drops "ab\n" and moves at to 3. The
    // second finds no newline, keeps "cd" and sets at to 5, the size, which ends the loop.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
        // compare gives 0 on a match, so a line is kept when it differs. A line shorter than the
        // prefix differs too and stays.
        if (line.compare(0, prefix.size(), prefix))
            out += line;
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

// The queues of the recorded outputs ("main" with the alias "alias", and
// "other"), read from a printcap by the adapters' model.
struct LprListing : ovk_test::LprQueuesTest {
    // The entry of main is spread over continuation lines while that of other stands on one line,
    // so both printcap layouts go through the reader. Extra entries are appended as they are and
    // must each end with a newline.
    void load(const PrintingSystemBackend* spooler, const std::string& extra_entries = "")
    {
        OVK_ErrorMsg = ovk_error_stderr;
        read_queues(spooler, "main|alias:\\\n\t:sd=/var/spool/lpd/main:\\\n\t:lp=/tmp/main.out:\n"
                             "other:sd=/var/spool/lpd/other:lp=/tmp/other.out:\n" +
                                 extra_entries);
    }

    // An unknown name gives null, and a null queue tells the parser that the listing covers all
    // queues. A name passed on to parse must therefore be one that load has read.
    static LprQueue* queue(const char* name) { return lpr_queue(LPR_FindQueue(name)); }

    // Pass a null q for a listing of all queues. A recording that can't be opened arrives as a
    // null stream, which leaves the job list as it was.
    static void parse(const std::string& file, LprQueue* q) { LPR_ParseLpq(fopen(recorded(file).c_str(), "r"), q); }

    // The queue's jobs as "id owner [files] size state", newest parsed first.
    static std::vector<std::string> jobs(LprQueue* q)
    {
        std::vector<std::string> out;
        // New jobs go to the front of the list, so the expected lists run from the bottom of a
        // listing to its top, and the active job comes last.
        for (JobHandle* j = LPR_GetFirstJob(lpr_handle(q)); j; j = LPR_GetNextJob(j))
            out.push_back(std::to_string(LPR_GetJobID(j)) + " " + LPR_GetJobUser(j) + " [" + LPR_GetJobName(j) +
                          "] " + std::to_string(LPR_GetJobSize(j)) + " " + LPR_GetJobStatusText(j));
        return out;
    }
};

}  // namespace

TEST_F(LprListing, LprngJobsKeepTitlesWithBlanksAndTheirStates)
{
    load(&lprng_backend);
    LprQueue* main = queue("main");
    // The second recording is read into the same queue without a new load. Five jobs after both
    // rounds show that a listing replaces the earlier jobs instead of adding to them, which would
    // give ten.
    for (const char* file : {"lprng-lpq-jobs.out", "lprng-lpq-jobs-alias.out"}) {
        parse(file, main);
        EXPECT_EQ(jobs(main), (std::vector<std::string>{
                                  "83 root@localhost+83 [/tmp/report2.ps] 5 Suspended",
                                  "91 root@localhost+91 [(STDIN)] 6 Queued",
                                  "86 root@localhost+86 [Title With Blanks] 6 Queued",
                                  "81 root@localhost+81 [/tmp/my report.txt] 4 Queued",
                                  "68 root@localhost+68 [(STDIN)] 6 Processing",
                              }))
            << file;
        EXPECT_EQ(LPR_GetNumJobs(lpr_handle(main)), 5);
        EXPECT_EQ(LPR_GetQueueStatus(lpr_handle(main)), OVK_QUEUE_PROCESSING);
        // This text says nothing of printing, yet the state above is processing, in line with job
        // 68, which is active.
        EXPECT_STREQ(LPR_GetQueueStatusText(lpr_handle(main)), "waiting for subserver to exit at 08:45:45.008");
    }
}

TEST_F(LprListing, LprngListingOfAllQueuesFillsEachQueue)
{
    load(&lprng_backend);
    // Without a queue to fill, the parser has to find the queue of each part of the output by the
    // name the listing gives.
    parse("lprng-lpq-all.out", nullptr);
    EXPECT_EQ(jobs(queue("main")).size(), 5u);
    EXPECT_EQ(jobs(queue("other")), (std::vector<std::string>{"129 root@localhost+129 [(STDIN)] 7 Queued",
                                                              "115 root@localhost+115 [(STDIN)] 6 Processing"}));
    EXPECT_EQ(LPR_GetQueueStatus(lpr_handle(queue("other"))), OVK_QUEUE_PROCESSING);

    // A queue the model does not know: its jobs go nowhere, the others stay.
    LPR_Exit();
    // The model is built by hand here because load would bring "other" back, and the listing must
    // now name a queue that the printcap lacks.
    use_spooler(&lprng_backend);
    write_file(dir / "printcap", "main|alias:sd=/var/spool/lpd/main:\n");
    LPR_ReadPrintcap((dir / "printcap").c_str(), 1, LPR_AddQueueName);
    parse("lprng-lpq-all.out", nullptr);
    EXPECT_EQ(jobs(queue("main")).size(), 5u);
    // Reading a listing never adds a queue to the model: the count stays at the one entry of the
    // printcap.
    EXPECT_EQ(LPR_GetNumQueues(), 1);
}

TEST_F(LprListing, FinishedJobsAreDroppedAndAnIdleQueueIsIdle)
{
    load(&lprng_backend);
    LprQueue* main = queue("main");
    // Filling the list first gives the next parse something to remove, so the empty list below is
    // the work of the listing with the finished jobs.
    parse("lprng-lpq-jobs.out", main);
    parse("lprng-lpq-done.out", main);
    EXPECT_TRUE(jobs(main).empty());
    EXPECT_EQ(LPR_GetQueueStatus(lpr_handle(main)), OVK_QUEUE_IDLE);
    // An idle queue still shows the spooler's last message when the listing has one; the state and
    // the text are checked apart.
    EXPECT_STREQ(LPR_GetQueueStatusText(lpr_handle(main)), "job 'root@localhost+91' saved at 08:45:45.283");
    parse("lprng-lpq-disabled.out", main);  // the done job 83 is not listed
    EXPECT_EQ(jobs(main).size(), 3u);
    parse("lprng-lpq-idle.out", main);
    EXPECT_TRUE(jobs(main).empty());
    // The text of an earlier listing must not linger. When a listing leaves no message, the text
    // is made from the state.
    EXPECT_STREQ(LPR_GetQueueStatusText(lpr_handle(main)), "Idle");
}

TEST_F(LprListing, QueueStateFollowsEachListing)
{
    // The two listings are held in different forms: disabled is the text itself, with the lines of
    // active jobs cut out so that no printing job competes with the disabled state, while enabled
    // is the name of a recording.
    struct Case {
        const PrintingSystemBackend* spooler;
        std::string disabled;  // a listing of the disabled queue without an active job
        const char* enabled;   // a listing after it was enabled from outside
        int enabled_state;
    } cases[] = {
        {&lprng_backend, recorded_without("lprng-lpq-disabled.out", "active"), "lprng-lpq-idle.out", OVK_QUEUE_IDLE},
        {&lprng_backend, recorded_without("lprng-lpq-stopped.out", "active"), "lprng-lpq-jobs.out",
         OVK_QUEUE_PROCESSING},
        {&bsd_backend, recorded_without("bsd-lpq-disabled.out", "active"), "bsd-lpq-idle.out", OVK_QUEUE_IDLE},
        {&bsd_backend, recorded_without("bsd-lpq-stopped.out", "active"), "bsd-lpq-jobs.out", OVK_QUEUE_PROCESSING},
    };
    for (auto& c : cases) {
        load(c.spooler);
        LprQueue* main = queue("main");
        LPR_ParseLpq(text_stream(c.disabled), main);
        // The recordings of stopped queues are expected to read as disabled as well, for both
        // spoolers.
        EXPECT_EQ(LPR_GetQueueStatus(lpr_handle(main)), OVK_QUEUE_DISABLED) << c.disabled;
        EXPECT_STREQ(LPR_GetQueueStatusText(lpr_handle(main)), "Disabled");
        // The disabled state must not stick. Someone may enable the queue with lpc outside the
        // library, and the next listing is how the model learns of it.
        parse(c.enabled, main);
        EXPECT_EQ(LPR_GetQueueStatus(lpr_handle(main)), c.enabled_state) << c.enabled;
        // Disabled by the adapter, then a listing that says otherwise.
        main->state = OVK_QUEUE_DISABLED;
        // The state was set by hand, as a successful disable leaves it. The listing still wins, so
        // the model follows the spooler and not its own last command.
        parse(c.enabled, main);
        EXPECT_EQ(LPR_GetQueueStatus(lpr_handle(main)), c.enabled_state) << c.enabled;
        // Clears the model before the next spooler is loaded. The framework calls TearDown once
        // more after the test body, so it has to bear repeated calls without a SetUp between them.
        TearDown();
    }
}

TEST_F(LprListing, LprngListingThatFailedShowsWhy)
{
    // The extra entry makes "nosuch" known to the printcap though the server has no such queue, so
    // the model has a record that can take the error.
    load(&lprng_backend, "nosuch:sd=/var/spool/lpd/nosuch:\n");
    LprQueue* main = queue("main");
    parse("lprng-lpq-jobs.out", main);
    parse("lprng-nolpd-lpq.out", main);
    // A listing that reports an error empties the job list, unlike a null stream, which keeps it.
    EXPECT_TRUE(jobs(main).empty());
    EXPECT_EQ(LPR_GetQueueStatus(lpr_handle(main)), OVK_QUEUE_UNKNOWN);
    // The reason contains " - " itself, so the parser must not cut the message at its last dash.
    EXPECT_STREQ(LPR_GetQueueStatusText(lpr_handle(main)), "cannot open connection - No such file or directory");

    LprQueue* nosuch = queue("nosuch");
    parse("lprng-lpq-noqueue.out", nosuch);
    EXPECT_EQ(LPR_GetQueueStatus(lpr_handle(nosuch)), OVK_QUEUE_UNKNOWN);
    EXPECT_STREQ(LPR_GetQueueStatusText(lpr_handle(nosuch)),
                 "ERROR: spool queue for 'nosuch' does not exist on server localhost");

    // The listing of all queues without lpd names every queue.
    LPR_ParseLpq(text_stream("Printer 'main@localhost' - cannot open connection - No such file or directory\n"
                             "Make sure the remote host supports the LPD protocol\n"
                             "Printer 'other@localhost' - cannot open connection - No such file or directory\n"
                             "Make sure the remote host supports the LPD protocol\n"),
                 nullptr);
    // Checking the second queue shows that the parser reads on past the advice line that follows
    // the first error.
    EXPECT_EQ(LPR_GetQueueStatus(lpr_handle(queue("other"))), OVK_QUEUE_UNKNOWN);
}

TEST_F(LprListing, BsdJobsKeepFileNamesWithDigits)
{
    load(&bsd_backend);
    LprQueue* main = queue("main");
    parse("bsd-lpq-jobs.out", main);
    // Blanks and digits in a file name must not be taken for column ends or for the size. Job
    // number 0 is a real job here, so 0 can't stand for "no job".
    EXPECT_EQ(jobs(main), (std::vector<std::string>{
                              "1 root [/tmp/my report.txt] 4 Queued",
                              "2 root [/tmp/report2.ps] 5 Queued",
                              "3 root [/tmp/plain] 6 Queued",
                              "4 root [(standard input)] 6 Queued",
                              "0 root [(standard input)] 6 Processing",
                          }));
    EXPECT_EQ(LPR_GetQueueStatus(lpr_handle(main)), OVK_QUEUE_PROCESSING);
    EXPECT_STREQ(LPR_GetQueueStatusText(lpr_handle(main)), "main is ready and printing");

    parse("bsd-lpq-idle.out", main);
    EXPECT_TRUE(jobs(main).empty());
    EXPECT_EQ(LPR_GetQueueStatus(lpr_handle(main)), OVK_QUEUE_IDLE);
    EXPECT_STREQ(LPR_GetQueueStatusText(lpr_handle(main)), "no entries");

    // The warning of a queue without daemon, and an empty line among the jobs.
    std::string jobs_text = read_file(recorded("bsd-lpq-jobs.out"));
    // Puts an empty line in front of the row that starts with "2nd". This and the cut at "Rank"
    // below need both words in the recording: find would otherwise give npos, and insert and
    // substr would throw.
    jobs_text.insert(jobs_text.find("2nd"), "\n");
    // Cutting the text at the column heading drops the status line before it, so the warning is
    // the one message left. Its text is kept without the word "Warning:".
    LPR_ParseLpq(text_stream("Warning: no daemon present\n" + jobs_text.substr(jobs_text.find("Rank"))), main);
    EXPECT_EQ(jobs(main).size(), 5u);
    EXPECT_STREQ(LPR_GetQueueStatusText(lpr_handle(main)), "no daemon present");

    // A job whose name looks like a warning, larger than an int counts.
    LPR_ParseLpq(text_stream(jobs_text + "5th    root       7    Warning: notes.txt           3000000000 bytes\n"),
                 main);
    // 3000000000 doesn't fit an int and is held at 2147483647 instead of wrapping to a negative
    // size. The row was parsed last, so it is at the front of the list.
    EXPECT_EQ(jobs(main).front(), "7 root [Warning: notes.txt] 2147483647 Queued");
    // "Warning:" inside a job row belongs to the title; the status line above the rows keeps its
    // place as the text.
    EXPECT_STREQ(LPR_GetQueueStatusText(lpr_handle(main)), "main is ready and printing");
}

TEST_F(LprListing, SelectionSurvivesARefresh)
{
    load(&lprng_backend);
    LprQueue* main = queue("main");
    parse("lprng-lpq-jobs.out", main);
    for (JobHandle* j = LPR_GetFirstJob(lpr_handle(main)); j; j = LPR_GetNextJob(j))
        if (LPR_GetJobID(j) == 81 || LPR_GetJobID(j) == 83)
            LPR_SelectJob(j);
    parse("lprng-lpq-disabled.out", main);  // 81 is gone, 83 is done
    parse("lprng-lpq-jobs.out", main);      // both are back: only 83 was kept
    std::vector<int> selected;
    for (JobHandle* j = LPR_GetFirstJob(lpr_handle(main)); j; j = LPR_GetNextJob(j))
        if (LPR_IsJobSelected(j))
            selected.push_back(LPR_GetJobID(j));
    // Selection is carried from one listing to the next by job. One listing without the job ends
    // it, and the same number coming back later starts unselected.
    EXPECT_TRUE(selected.empty());

    parse("lprng-lpq-jobs.out", main);
    LPR_SelectJob(LPR_GetFirstJob(lpr_handle(main)));
    // The id is carried across the parse, not the handle, because the parse builds the list anew.
    int id = LPR_GetJobID(LPR_GetFirstJob(lpr_handle(main)));
    parse("lprng-lpq-jobs.out", main);
    for (JobHandle* j = LPR_GetFirstJob(lpr_handle(main)); j; j = LPR_GetNextJob(j))
        EXPECT_EQ(LPR_IsJobSelected(j), LPR_GetJobID(j) == id) << LPR_GetJobID(j);
    LPR_UnselectJob(LPR_GetFirstJob(lpr_handle(main)));
    EXPECT_EQ(LPR_IsJobSelected(LPR_GetFirstJob(lpr_handle(main))), 0);

    // A failed lpq (no stream) keeps the list.
    LPR_ParseLpq(nullptr, main);
    // No stream means there is no news about the queue, so the five jobs stay, where an empty
    // listing would have removed them.
    EXPECT_EQ(LPR_GetNumJobs(lpr_handle(main)), 5);
}

TEST_F(LprListing, StatusWords)
{
    load(&bsd_backend);
    LprQueue* q = queue("main");
    // The wording decides the state, and the earlier state matters for "no entries", which turns
    // processing into idle but leaves disabled alone. "printing disabled" holds both words, and
    // disabled outranks printing.
    struct Case {
        const char* status;
        int before, after;
    } cases[] = {
        {"main is ready and printing", OVK_QUEUE_DISABLED, OVK_QUEUE_PROCESSING},
        {"Printing job 3", OVK_QUEUE_IDLE, OVK_QUEUE_PROCESSING},
        {"queue stopped by operator", OVK_QUEUE_DISABLED, OVK_QUEUE_STOPPED},
        {"main queue is turned off", OVK_QUEUE_IDLE, OVK_QUEUE_DISABLED},
        {"printing disabled", OVK_QUEUE_IDLE, OVK_QUEUE_DISABLED},
        {"no entries", OVK_QUEUE_PROCESSING, OVK_QUEUE_IDLE},
        {"no entries", OVK_QUEUE_DISABLED, OVK_QUEUE_DISABLED},  // within one listing
    };
    for (auto& c : cases) {
        q->state = c.before;
        // The text has to be stored first, since the next call derives the state from the stored
        // text and the state set above.
        LPR_SetStatus(q, c.status);
        LPR_SetStateFromStatus(q);
        EXPECT_EQ(q->state, c.after) << c.status;
    }
}

TEST_F(LprListing, ControlOutputTellsSuccessAndFailure)
{
    // kind tells the check which answer counts as success: a job command must name a job, while a
    // queue command may succeed on a message about the queue alone.
    struct Case {
        const char* file;
        int kind;
        int ok;
    } cases[] = {
        {"lprng-lpc-hold.out", LPR_CONTROL_JOB, 1},
        {"lprng-lpc-release.out", LPR_CONTROL_JOB, 1},
        {"lprng-lpc-move.out", LPR_CONTROL_JOB, 1},
        {"lprng-lpc-hold-noperm.out", LPR_CONTROL_JOB, 0},
        {"lprng-lpc-start.out", LPR_CONTROL_QUEUE, 1},
        {"lprng-lpc-stop.out", LPR_CONTROL_QUEUE, 1},
        {"lprng-lpc-enable.out", LPR_CONTROL_QUEUE, 1},
        {"lprng-lpc-disable.out", LPR_CONTROL_QUEUE, 1},
        {"lprng-lpc-reread.out", LPR_CONTROL_QUEUE, 1},
        {"lprng-lpc-noqueue.out", LPR_CONTROL_QUEUE, 0},
        {"lprng-lpc-disable-noperm.out", LPR_CONTROL_QUEUE, 0},
        {"lprng-lpc-stop-noperm.out", LPR_CONTROL_QUEUE, 0},
        {"lprng-nolpd-lpc-disable.out", LPR_CONTROL_QUEUE, 0},
        {"lprng-nolpd-lpc-start.out", LPR_CONTROL_QUEUE, 0},
        {"lprng-lprm-ok.out", LPR_CONTROL_REMOVE, 1},
        {"lprng-lprm-noperm.out", LPR_CONTROL_REMOVE, 0},
        {"lprng-lprm-nojob.out", LPR_CONTROL_REMOVE, 0},
        {"lprng-lprm-noqueue.out", LPR_CONTROL_REMOVE, 0},
        {"lprng-nolpd-lprm.out", LPR_CONTROL_REMOVE, 0},
        {"bsd-lpc-start.out", LPR_CONTROL_QUEUE, 1},
        {"bsd-lpc-stop.out", LPR_CONTROL_QUEUE, 1},
        {"bsd-lpc-enable.out", LPR_CONTROL_QUEUE, 1},
        {"bsd-lpc-disable.out", LPR_CONTROL_QUEUE, 1},
        {"bsd-lpc-restart.out", LPR_CONTROL_QUEUE, 1},
        {"bsd-lpc-noqueue.out", LPR_CONTROL_QUEUE, 0},
        {"bsd-lpc-disable-noperm.out", LPR_CONTROL_QUEUE, 0},
        {"bsd-lpc-hold.out", LPR_CONTROL_JOB, 0},
        {"bsd-nolpd-lpc-start.out", LPR_CONTROL_QUEUE, 0},
        {"bsd-nolpd-lpc-disable.out", LPR_CONTROL_QUEUE, 1},  // the lock file, without lpd
        {"bsd-lprm-ok.out", LPR_CONTROL_REMOVE, 1},
        {"bsd-lprm-noperm.out", LPR_CONTROL_REMOVE, 0},
        {"bsd-lprm-nojob.out", LPR_CONTROL_REMOVE, 0},
        {"bsd-nolpd-lprm.out", LPR_CONTROL_REMOVE, 0},
    };
    for (auto& c : cases) {
        // rfind with position 0 can match at the start alone, so this tests for the prefix
        // "lprng". Any other file name selects the BSD backend, whose wording differs.
        use_spooler(std::string(c.file).rfind("lprng", 0) == 0 ? &lprng_backend : &bsd_backend);
        // A null stream also gives 0, so a row that expects 0 proves something just when its
        // recording can be opened.
        EXPECT_EQ(LPR_CheckControlOutput(fopen(recorded(c.file).c_str(), "r"), "lpc", c.kind), c.ok) << c.file;
    }
    // LPRng holds, releases and moves nothing when no job has the number,
    // and still says "updated".
    use_spooler(&lprng_backend);
    EXPECT_EQ(LPR_CheckControlOutput(text_stream("Printer: main@localhost\nmain@localhost: updated\n"), "lpc",
                                     LPR_CONTROL_JOB),
              0);
    // The command runner returns null for a program that is missing or ends with an error, and
    // this check turns that into a failed command.
    EXPECT_EQ(LPR_CheckControlOutput(nullptr, "lpc", LPR_CONTROL_QUEUE), 0);

    // BSD lpc restart all: on queues that never ran, abort finds no lock
    // file, which is no failure and is not told; a failure that it tells for
    // every queue is told once.
    use_spooler(&bsd_backend);
    // The capture starts before the first call, so the single line expected at the end also proves
    // that the successful restart printed nothing.
    testing::internal::CaptureStderr();
    EXPECT_EQ(LPR_CheckControlOutput(text_stream("a:\n\tcannot open lock file\na:\n\tdaemon started\n"
                                                 "b:\n\tcannot open lock file\nb:\n\tdaemon started\n"),
                                     "/usr/sbin/lpc", LPR_CONTROL_QUEUE),
              1);
    EXPECT_EQ(LPR_CheckControlOutput(text_stream("a:\n\tno daemon to abort\na:\n\tcouldn't start daemon\n"
                                                 "b:\n\tcannot open lock file\nb:\n\tcouldn't start daemon\n"
                                                 "c:\n\tno daemon to abort\nc:\n\tcouldn't start daemon\n"),
                                     "/usr/sbin/lpc", LPR_CONTROL_QUEUE),
              0);
    // Three queues failed alike, yet the message appears once, under the program's name without
    // its directory. The lines about the missing lock file or daemon are left out.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "lpc: couldn't start daemon\n");
}

TEST_F(LprListing, LprngNamesCompareEqualOnlyWhenEqual)
{
    std::string host = OVK_GetHostName();
    // Without a dot find gives npos and substr returns the whole name, so the rows for the short
    // and the full name then test the same thing. "box.lan" gives "box".
    std::string short_host = host.substr(0, host.find('.'));
    load(&lprng_backend, "laser@localhost:sd=/var/spool/lpd/laser:\n");
    // A result of 0 means equal, as with strcmp. The host part may be left out or be any name of
    // this machine, but the queue part must match in full: both "mai" and "mainly" differ from
    // "main".
    struct Case {
        const char* queue;
        std::string name;
        int result;
    } cases[] = {
        {"main", "main", 0},
        {"main", "MAIN", 0},
        {"main", "alias", 0},
        {"main", "main@localhost", 0},
        {"main", "main@127.0.0.1", 0},
        {"main", "main@" + host, 0},
        {"main", "main@" + short_host, 0},
        {"main", "main@elsewhere", 1},
        {"main", "mai", 1},
        {"main", "mainly", 1},
        {"main", "mainly@localhost", 1},
        {"laser@localhost", "laser", 0},
        {"laser@localhost", "LASER@" + short_host, 0},
        {"laser@localhost", "laserjet", 1},
        {"laser@localhost", "lase", 1},
    };
    for (auto& c : cases)
        EXPECT_EQ(LPR_CompareQueueName(LPR_FindQueue(c.queue), c.name.c_str()), c.result) << c.queue << " " << c.name;
    // Lookup has to be as strict as the comparison; a prefix match would hand out laser@localhost
    // for "laserjet".
    EXPECT_EQ(lpr_queue(LPR_FindQueue("laserjet")), nullptr);
    TearDown();

    load(&bsd_backend);
    EXPECT_EQ(LPR_CompareQueueName(LPR_FindQueue("main"), "Main"), 0);
    // For BSD the host part is not split off, so the whole string is compared and differs, though
    // letter case is still ignored.
    EXPECT_EQ(LPR_CompareQueueName(LPR_FindQueue("main"), "main@localhost"), 1);
    EXPECT_EQ(LPR_FindQueue("alias"), LPR_FindQueue("main"));
}

TEST_F(LprListing, QueueAccessors)
{
    // Each entry takes another path to its device: a remote host, a pipe, the null device and no
    // device at all. With main and other this makes the six queues counted below.
    load(&bsd_backend, "remote:rm=server:rp=lp:\npipe:lp=|/usr/bin/cat:\nnull:lp=/dev/null:\nbare:sh:\n");
    QueueHandle* main = LPR_FindQueue("main");
    EXPECT_STREQ(LPR_GetQueueName(main), "main");
    // The count leaves out the queue's own name, but index 0 returns it. Valid indexes thus run
    // from 0 to the count itself: here 0 and 1, with 2 giving null.
    EXPECT_EQ(LPR_GetNumQueueAliases(main), 1);
    EXPECT_STREQ(LPR_GetQueueAlias(main, 0), "main");
    EXPECT_STREQ(LPR_GetQueueAlias(main, -1), "main");
    EXPECT_STREQ(LPR_GetQueueAlias(main, 1), "alias");
    EXPECT_EQ(LPR_GetQueueAlias(main, 2), nullptr);
    EXPECT_STREQ(LPR_GetQueueDevice(main), "/tmp/main.out");
    EXPECT_STREQ(LPR_GetQueueTypeText(main), "Local");
    EXPECT_STREQ(LPR_GetQueueDevice(LPR_FindQueue("remote")), "Remote");
    EXPECT_STREQ(LPR_GetQueueTypeText(LPR_FindQueue("pipe")), "Remote");
    EXPECT_STREQ(LPR_GetQueueDevice(LPR_FindQueue("null")), "Remote");
    // A queue without a device gives null, while a null queue gives "None" below, so callers must
    // be ready for both.
    EXPECT_EQ(LPR_GetQueueDevice(LPR_FindQueue("bare")), nullptr);
    EXPECT_STREQ(LPR_GetQueueStatusText(main), "Idle");
    EXPECT_STREQ(LPR_GetQueueLocation(main), "Unavailable");
    EXPECT_STREQ(LPR_GetQueueDescription(main), "Unavailable");

    // Null queues.
    EXPECT_STREQ(LPR_GetQueueName(nullptr), "");
    EXPECT_EQ(LPR_GetQueueStatus(nullptr), OVK_QUEUE_UNKNOWN);
    EXPECT_EQ(LPR_GetQueueStatusText(nullptr), nullptr);
    EXPECT_STREQ(LPR_GetQueueDevice(nullptr), "None");
    EXPECT_STREQ(LPR_GetQueueTypeText(nullptr), "Local");
    EXPECT_EQ(LPR_IsRemoteQueue(nullptr), 0);
    EXPECT_EQ(LPR_GetNumJobs(nullptr), 0);
    EXPECT_EQ(LPR_GetFirstJob(nullptr), nullptr);
    EXPECT_EQ(LPR_GetNextQueue(nullptr), nullptr);
    EXPECT_EQ(LPR_GetNextJob(nullptr), nullptr);

    int n = 0;
    for (QueueHandle* q = LPR_GetFirstQueue(); q; q = LPR_GetNextQueue(q))
        n++;
    EXPECT_EQ(n, LPR_GetNumQueues());
    EXPECT_EQ(n, 6);
    EXPECT_EQ(LPR_KeepsQueues(), 0);
    EXPECT_EQ(LPR_IsExtendedSpooler(), 0);
    // Switches the backend while the queues stay loaded: the answer follows the active spooler,
    // not the queues.
    use_spooler(&lprng_backend);
    EXPECT_EQ(LPR_IsExtendedSpooler(), 1);
}
