// Tests of the LPR adapters' spooler commands: the command runner, the
// command lines of job and queue control and their answers (outputs recorded
// from the real lpc and lprm, replayed by a stand-in), the disabled test, the
// spooler reload, and the settings as the library start hands them over.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "lpr.h"
#include "config-files.h"
#include "lpr/lpr-fixture.h"
#include "sandbox.h"

using namespace ovk;
using ovk_test::read_file;
using ovk_test::recorded;
using ovk_test::TempDir;
using ovk_test::write_file;

namespace {

const std::string replay = std::string(OVK_TEST_SUPPORT_DIR) + "/lpr/replay-spooler";

void reaper(int)
{
    ovk_collect_children();
}

// The queues "main" (alias "alias") and "other", with lpc, lprm and lpq
// replaced by the stand-in; the stand-in's calls land in dir/args.
struct LprCommands : ovk_test::LprQueuesTest {
    SignalHandler old_handler = nullptr;

    void SetUp() override
    {
        OVK_ErrorMsg = ovk_error_stderr;
        // The library's reaper collects every child that ends.
        old_handler = OVK_Signal(SIGCHLD, reaper);
        setenv("OVK_TEST_ARGS", (dir / "args").c_str(), 1);
    }

    void TearDown() override
    {
        LprQueuesTest::TearDown();
        OVK_Signal(SIGCHLD, old_handler);
        for (const char* name : {"OVK_TEST_ARGS", "OVK_TEST_REPLY", "OVK_TEST_STATUS"})
            unsetenv(name);
    }

    void load(const PrintingSystemBackend* spooler)
    {
        LPR_Exit();
        mkdir((dir / "bin").c_str(), 0755);
        for (const char* program : {"lpc", "lprm", "lpq", "reload"}) {
            std::string path = dir / ("bin/" + std::string(program));
            if (symlink(replay.c_str(), path.c_str()) < 0 && errno != EEXIST)
                ADD_FAILURE() << path;
            LPR_SetSetting(program, path.c_str());
        }
        LPR_SetSetting("server", "srv");
        read_queues(spooler, "main|alias:sd=/var/spool/lpd/main:\nother:sd=/var/spool/lpd/other:\n");
    }

    // The stand-in prints this recorded output and ends with status; its
    // calls are counted from here.
    void reply(const std::string& file, int status = 0)
    {
        unlink((dir / "args").c_str());
        setenv("OVK_TEST_REPLY", recorded(file).c_str(), 1);
        setenv("OVK_TEST_STATUS", std::to_string(status).c_str(), 1);
    }

    // The stand-in's calls since the last look, one line each.
    std::string calls()
    {
        std::string text = read_file(dir / "args");
        unlink((dir / "args").c_str());
        return text;
    }

    static QueueHandle* q(const char* name) { return LPR_FindQueue(name); }

    // A job record of the queue with that id.
    static JobHandle* job(QueueHandle* queue, int id)
    {
        auto* j = static_cast<LprJob*>(calloc(1, sizeof(LprJob)));
        j->id = id;
        j->files = strdup("f");
        j->owner = strdup("o");
        LprQueue* lq = lpr_queue(queue);
        j->next = lq->jobs;
        lq->jobs = j;
        lq->num_jobs++;
        return lpr_job_handle(j);
    }

    static std::string read_all(FILE* f)
    {
        std::string text, line;
        while (LPR_ReadLine(f, line))
            text += line + "\n";
        LPR_CloseCommand(f);
        return text;
    }
};

}  // namespace

TEST_F(LprCommands, RunnerReadsTheWholeOutputAndTheStatus)
{
    load(&lprng_backend);
    // More than a pipe holds: the command does not block on a full pipe.
    FILE* f = LPR_OpenCommand(nullptr, "/bin/sh", {"-c", "seq 1 200000"});
    ASSERT_NE(f, nullptr);
    std::string line, last;
    int lines = 0;
    while (LPR_ReadLine(f, line)) {
        lines++;
        last = line;
    }
    LPR_CloseCommand(f);
    EXPECT_EQ(lines, 200000);
    EXPECT_EQ(last, "200000");

    // Each argument is one argument, whatever it holds; an empty line is a line.
    f = LPR_OpenCommand(nullptr, "/usr/bin/printf", {"%s|\\n\\n", "a b;c", "$(echo x)"});
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_all(f), "a b;c|\n\n$(echo x)|\n\n");

    // A failing or missing program gives no stream, though the reaper runs.
    EXPECT_EQ(LPR_OpenCommand(nullptr, "/bin/sh", {"-c", "echo output; exit 3"}), nullptr);
    EXPECT_EQ(LPR_OpenCommand(nullptr, "/nonexistent/lpq", {}), nullptr);
    EXPECT_EQ(LPR_OpenCommand(nullptr, "/bin/sh", {"-c", "kill -9 $$"}), nullptr);
    LPR_CloseCommand(nullptr);
}

TEST_F(LprCommands, QueueArgumentOfEachSpooler)
{
    struct Case {
        const PrintingSystemBackend* spooler;
        const char* setting;
        std::string expected;
    } cases[] = {
        {&lprng_backend, "lpq", "-Pmain@srv\n"},
        {&lprng_backend, "lpc", "-Pmain@srv status\n"},
        {&bsd_backend, "lpq", "-Pmain\n"},
        {&bsd_backend, "lprm", "-Pmain status\n"},
        {&bsd_backend, "lpc", "status\n"},
    };
    for (auto& c : cases) {
        load(c.spooler);
        std::vector<std::string> args;
        if (std::string(c.setting) != "lpq")
            args.push_back("status");
        LPR_CloseCommand(LPR_OpenCommand(lpr_queue(q("alias")), LPR_Setting(c.setting), args));
        EXPECT_EQ(calls(), c.expected) << c.setting;
    }
}

TEST_F(LprCommands, JobControlCommandLinesAndAnswers)
{
    load(&lprng_backend);
    QueueHandle* main = q("main");
    reply("lprng-lpc-hold.out");
    EXPECT_EQ(LPR_HoldJob(main, job(main, 83)), 1);
    EXPECT_EQ(calls(), "-Pmain@srv hold main 83\n");
    reply("lprng-lpc-release.out");
    EXPECT_EQ(LPR_ReleaseJob(main, job(main, 83)), 1);
    EXPECT_EQ(calls(), "-Pmain@srv release main 83\n");
    reply("lprng-lpc-move.out");
    EXPECT_EQ(LPR_MoveJob(main, q("other"), job(main, 83)), 1);
    EXPECT_EQ(calls(), "move main 83 other\n");
    reply("lprng-lprm-ok.out");
    EXPECT_EQ(LPR_CancelJob(main, job(main, 81)), 1);
    EXPECT_EQ(calls(), "-Pmain@srv 81\n");
    reply("lprng-lprm-noperm.out");
    EXPECT_EQ(LPR_CancelJob(main, job(main, 81)), 0);
    reply("lprng-lpc-hold-noperm.out");
    EXPECT_EQ(LPR_HoldJob(main, job(main, 81)), 0);
    reply("lprng-lpc-hold.out", 1);  // an exit status other than 0 fails too
    EXPECT_EQ(LPR_HoldJob(main, job(main, 83)), 0);

    load(&bsd_backend);
    main = q("main");
    reply("bsd-lprm-ok.out");
    EXPECT_EQ(LPR_CancelJob(main, job(main, 1)), 1);
    EXPECT_EQ(calls(), "-Pmain 1\n");
    reply("bsd-lprm-nojob.out");
    EXPECT_EQ(LPR_CancelJob(main, job(main, 1)), 0);
    // BSD lpc knows neither hold nor release nor move (and ends with 1).
    reply("bsd-lpc-hold.out", 1);
    EXPECT_EQ(LPR_HoldJob(main, job(main, 2)), 0);
    EXPECT_EQ(calls(), "hold main 2\n");
    reply("bsd-lpc-move.out", 1);
    EXPECT_EQ(LPR_MoveJob(main, q("other"), job(main, 2)), 0);
    EXPECT_EQ(calls(), "move main 2 other\n");
}

TEST_F(LprCommands, EnablingAndDisablingQueues)
{
    struct Case {
        const PrintingSystemBackend* spooler;
        std::string enable_reply, disable_reply, failing_reply;
        std::string enable_calls, disable_calls;
    } cases[] = {
        {&lprng_backend, "lprng-lpc-enable.out", "lprng-lpc-disable.out", "lprng-nolpd-lpc-start.out",
         "-Pmain@srv start main\n-Pmain@srv enable main\n", "-Pmain@srv disable main\n-Pmain@srv stop main\n"},
        {&bsd_backend, "bsd-lpc-enable.out", "bsd-lpc-disable.out", "bsd-nolpd-lpc-start.out",
         "start main\nenable main\n", "disable main\nstop main\n"},
    };
    for (auto& c : cases) {
        load(c.spooler);
        QueueHandle* main = q("main");
        reply(c.disable_reply);
        EXPECT_EQ(LPR_DisableQueue(main), 1);
        EXPECT_EQ(calls(), c.disable_calls);
        EXPECT_EQ(LPR_GetQueueStatus(main), OVK_QUEUE_DISABLED);
        EXPECT_EQ(backend->IsQueueDisabled(main), 1);  // state 4 answers without a command
        EXPECT_EQ(calls(), "");
        reply(c.enable_reply);
        EXPECT_EQ(LPR_EnableQueue(main), 1);
        EXPECT_EQ(calls(), c.enable_calls);
        EXPECT_EQ(LPR_GetQueueStatus(main), OVK_QUEUE_IDLE);
        // A failed first command: no second one, no change of state.
        reply(c.failing_reply);
        EXPECT_EQ(LPR_DisableQueue(main), 0);
        EXPECT_EQ(calls(), c.disable_calls.substr(0, c.disable_calls.find('\n') + 1));
        EXPECT_EQ(LPR_GetQueueStatus(main), OVK_QUEUE_IDLE);
    }
}

TEST_F(LprCommands, DisabledTestReadsLpcStatus)
{
    struct Case {
        const PrintingSystemBackend* spooler;
        const char* file;
        int status;
        int disabled;
    } cases[] = {
        {&lprng_backend, "lprng-lpc-status-disabled.out", 0, 1},
        {&lprng_backend, "lprng-lpc-status-stopped.out", 0, 1},  // printing disabled
        {&lprng_backend, "lprng-lpc-status-enabled.out", 0, 0},
        {&lprng_backend, "lprng-lpc-status-idle.out", 0, 0},
        {&lprng_backend, "lprng-lpc-status-noqueue.out", 0, 0},
        {&lprng_backend, "lprng-nolpd-lpc-status.out", 0, 0},
        {&lprng_backend, "lprng-lpc-status-disabled.out", 1, 0},
        {&bsd_backend, "bsd-lpc-status-disabled.out", 0, 1},
        {&bsd_backend, "bsd-lpc-status-stopped.out", 0, 0},  // queuing enabled
        {&bsd_backend, "bsd-lpc-status-enabled.out", 0, 0},
        {&bsd_backend, "bsd-lpc-status-noqueue.out", 0, 0},
        {&bsd_backend, "bsd-nolpd-lpc-status.out", 0, 0},
    };
    for (auto& c : cases) {
        load(c.spooler);
        reply(c.file, c.status);
        EXPECT_EQ(c.spooler->IsQueueDisabled(q("main")), c.disabled) << c.file;
        EXPECT_EQ(calls(), c.spooler == &lprng_backend ? "-Pmain@srv status main\n" : "status main\n");
    }
}

TEST_F(LprCommands, ReloadingTheSpooler)
{
    load(&lprng_backend);
    LPR_SetSetting("reload", nullptr);
    reply("lprng-lpc-reread.out");
    EXPECT_EQ(LPR_ReloadSpooler(), 1);
    EXPECT_EQ(calls(), "reread\n");
    reply("lprng-nolpd-lpc-start.out");
    EXPECT_EQ(LPR_ReloadSpooler(), 0);
    // With an init script: it gets "reload" or "start" and its status counts.
    LPR_SetSetting("reload", (dir / "bin/reload").c_str());
    reply("lprng-lpc-reread.out", 1);
    EXPECT_EQ(LPR_ReloadSpooler(), 0);
    std::string call = calls();
    EXPECT_TRUE(call == "start\n" || call == "reload\n") << call;

    load(&bsd_backend);
    LPR_SetSetting("reload", nullptr);
    reply("bsd-lpc-restart.out");
    EXPECT_EQ(LPR_ReloadSpooler(), 1);
    EXPECT_EQ(calls(), "restart all\n");
    // After one queue's entry changed, only its daemon restarts.
    reply("bsd-lpc-restart.out");
    EXPECT_EQ(LPR_ReloadSpooler("main"), 1);
    EXPECT_EQ(calls(), "restart main\n");
    // lpd is down: lpc cannot start the queues' daemons; the script starts lpd.
    reply("bsd-nolpd-lpc-start.out");
    EXPECT_EQ(LPR_ReloadSpooler(), 0);
    LPR_SetSetting("reload", (dir / "bin/reload").c_str());
    reply("bsd-nolpd-lpc-start.out");
    EXPECT_EQ(LPR_ReloadSpooler(), 1);
    EXPECT_EQ(calls(), "restart all\nstart\n");
}

// The settings as the library start hands them over: from the system-wide
// file before Init, from the user's file after it.
TEST(LprSettings, ProgramsAndFilesComeOnlyFromTheSystemWideFile)
{
    TempDir root, etc, home;
    mkdir((etc / "upper").c_str(), 0755);
    write_file(etc / "upper/printcap", "lp:sd=/var/spool/lpd/lp:\n");
    std::string system_options, user_options;
    for (const char* key : {"lpc", "lpr", "lprm", "lpq", "reload", "printconf", "printcap", "spooldir"}) {
        system_options += ovk_test::option_element(key, "/bin/true");
        user_options += ovk_test::option_element(key, "/home/user/evil");
    }
    for (const char* key : {"server", "printconf-db", "lpuser", "lpgroup"})
        user_options += ovk_test::option_element(key, std::string("user-") + key);
    ovk_test::write_config(root / "orvexprint.cfg", root.path, "bsd", system_options);
    ovk_test::write_user_config(home / ".orvexprintrc", user_options);

    ovk_test::ChildResult r = ovk_test::run_child([&] {
        if (!ovk_test::enter_private_mounts() || !ovk_test::overlay_etc(etc.path) || !ovk_test::bind_home(home.path))
            return 91;
        setenv("ORVEX_CONFIG", (root / "orvexprint.cfg").c_str(), 1);
        if (!OVK_Init("test", nullptr, 1))
            return 92;
        for (const char* key : {"lpc", "lpr", "lprm", "lpq", "printconf", "printcap", "spooldir"})
            EXPECT_STREQ(backend->GetSetting(key), "/bin/true") << key;
        EXPECT_EQ(backend->GetSetting("reload"), nullptr);
        EXPECT_STREQ(LPR_Setting("reload"), "/bin/true");
        for (const char* key : {"server", "printconf-db", "lpuser", "lpgroup"})
            EXPECT_STREQ(backend->GetSetting(key), ("user-" + std::string(key)).c_str()) << key;
        EXPECT_EQ(backend->GetSetting("nosuch"), nullptr);
        OVK_Exit();
        // Ended: every setting is unset again.
        EXPECT_EQ(LPR_Setting("lpr"), nullptr);
        return testing::Test::HasFailure() ? 1 : 0;
    });
    EXPECT_EQ(r.status, 0) << r.output;
}

TEST(LprSettings, DefaultsAfterInit)
{
    TempDir etc;
    mkdir((etc / "upper").c_str(), 0755);
    write_file(etc / "upper/printcap", "lp|default:sd=/var/spool/lpd/lp:\n");
    ovk_test::ChildResult r = ovk_test::run_child([&] {
        if (!ovk_test::enter_private_mounts() || !ovk_test::overlay_etc(etc.path))
            return 91;
        OVK_ErrorMsg = ovk_error_stderr;
        backend = &lprng_backend;
        LPR_SetSetting("lpq", "/bin/true");
        EXPECT_EQ(backend->Init(), 1);
        struct {
            const char* key;
            std::string value;
        } defaults[] = {
            {"printcap", "/etc/printcap"}, {"server", OVK_GetHostName()}, {"lpc", "/usr/sbin/lpc"},
            {"lpr", "/usr/bin/lpr"},       {"lprm", "/usr/bin/lprm"},     {"lpq", "/bin/true"},
            {"spooldir", "/var/spool/lpd"}, {"lpuser", "lp"},             {"lpgroup", "lp"},
        };
        for (auto& d : defaults)
            EXPECT_STREQ(LPR_GetSetting(d.key), d.value.c_str()) << d.key;
        for (const char* key : {"printconf", "printconf-db", "reload"})
            EXPECT_EQ(LPR_GetSetting(key), nullptr) << key;
        EXPECT_EQ(LPR_GetNumQueues(), 1);
        EXPECT_EQ(LPR_FindQueue("default"), LPR_FindQueue("lp"));
        // A missing printcap file named by the setting is reported and kept.
        LPR_Exit();
        LPR_SetSetting("printcap", "/nonexistent/printcap");
        EXPECT_STREQ(LPR_GetSetting("printcap"), "/nonexistent/printcap");
        LPR_Exit();
        return testing::Test::HasFailure() ? 1 : 0;
    });
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("The specified printcap file does not exist!"), std::string::npos) << r.output;
}

namespace {

// The operations that read a queue's state or jobs first after the start.
struct FirstRead {
    const char* name;
    std::function<void(QueueHandle* main)> call;
    bool own_listing;  // lpq runs for the queue alone
};

const FirstRead first_reads[] = {
    {"GetNumJobs", [](QueueHandle* q) { backend->GetNumJobs(q); }, false},
    {"GetFirstJob", [](QueueHandle* q) { backend->GetFirstJob(q); }, false},
    {"GetQueueStatus", [](QueueHandle* q) { backend->GetQueueStatus(q); }, false},
    {"GetQueueStatusText", [](QueueHandle* q) { backend->GetQueueStatusText(q); }, false},
    {"IsQueueDisabled", [](QueueHandle* q) { backend->IsQueueDisabled(q); }, false},
    {"EnableQueue", [](QueueHandle* q) { backend->EnableQueue(q); }, false},
    {"DisableQueue", [](QueueHandle* q) { backend->DisableQueue(q); }, false},
    {"UpdateJobsOfOneQueue", [](QueueHandle* q) { backend->UpdateJobs(q); }, true},
};

struct ListingSpooler {
    const char* system;
    const char* listing;        // what the stand-in lpq prints
    const char* listing_calls;  // the lpq runs of a refresh of all queues
    const char* own_call;       // the lpq run of a refresh of main
    int other_jobs;
};

const ListingSpooler listing_spoolers[] = {
    {"lprng", "lprng-lpq-all.out", "-a\n", "-Pmain@srv\n", 2},
    {"bsd", "bsd-lpq-jobs.out", "-Pother\n-Pmain\n", "-Pmain\n", 5},
};

using ListingCase = std::tuple<int, int>;  // spooler, first read

class LprStart : public testing::TestWithParam<ListingCase> {};

std::string ListingCaseName(const testing::TestParamInfo<ListingCase>& info)
{
    return std::string(listing_spoolers[std::get<0>(info.param)].system) + "_" +
           first_reads[std::get<1>(info.param)].name;
}

}  // namespace

// A library start reads no lpq listing: programs that only submit or print
// never run lpq.  The first operation that needs a queue's state or jobs
// reads the listings of all queues, once; an explicit refresh runs lpq again.
TEST_P(LprStart, ListingsAreReadWhenFirstNeeded)
{
    const ListingSpooler& s = listing_spoolers[std::get<0>(GetParam())];
    const FirstRead& first = first_reads[std::get<1>(GetParam())];
    TempDir root, etc;
    mkdir((etc / "upper").c_str(), 0755);
    write_file(etc / "upper/printcap", "main|alias:sd=/var/spool/lpd/main:\nother:sd=/var/spool/lpd/other:\n");
    ovk_test::write_config(root / "orvexprint.cfg", root.path, s.system,
                           ovk_test::option_element("lpq", replay) + ovk_test::option_element("lpc", "/bin/true") +
                               ovk_test::option_element("server", "srv"));
    const std::string log = root / "lpq-calls";
    auto calls = [&] {
        std::string text = read_file(log);
        unlink(log.c_str());
        return text;
    };
    ovk_test::ChildResult r = ovk_test::run_child([&] {
        if (!ovk_test::enter_private_mounts() || !ovk_test::overlay_etc(etc.path))
            return 91;
        setenv("ORVEX_CONFIG", (root / "orvexprint.cfg").c_str(), 1);
        setenv("OVK_TEST_ARGS", log.c_str(), 1);
        setenv("OVK_TEST_REPLY", recorded(s.listing).c_str(), 1);
        unsetenv("PRINTER");
        if (!OVK_Init("test", nullptr, 0))
            return 92;
        // What a submission asks of the adapter.
        QueueHandle* main = backend->FindQueue("alias");
        QueueHandle* other = backend->FindQueue("other");
        if (!main || !other)
            return 93;
        backend->GetDefaultQueue();
        backend->GetQueueName(main);
        backend->GetQueueDevice(main);
        backend->GetQueueTypeText(main);
        EXPECT_EQ(calls(), "") << "lpq ran before a listing was needed";

        first.call(main);
        // A refresh of one queue runs lpq for it alone (adding a queue to a
        // long printcap costs one listing); the others are read when first
        // needed.
        EXPECT_EQ(calls(), first.own_listing ? s.own_call : s.listing_calls);
        EXPECT_EQ(backend->GetNumJobs(other), s.other_jobs);
        if (first.own_listing) {
            EXPECT_EQ(calls(), s.listing_calls);
        }
        // The listings are read: nothing reads them again.
        EXPECT_EQ(backend->GetQueueStatus(other), OVK_QUEUE_PROCESSING);
        EXPECT_NE(backend->GetFirstJob(other), nullptr);
        EXPECT_NE(backend->GetQueueStatusText(main), nullptr);
        backend->IsQueueDisabled(main);
        if (std::string(first.name) == "DisableQueue") {  // not undone by a listing read after it
            EXPECT_EQ(backend->GetQueueStatus(main), OVK_QUEUE_DISABLED);
        }
        EXPECT_EQ(calls(), "");
        // An explicit refresh reads them again.
        backend->UpdateJobs(nullptr);
        EXPECT_EQ(calls(), s.listing_calls);
        OVK_Exit();
        return testing::Test::HasFailure() ? 1 : 0;
    });
    EXPECT_EQ(r.status, 0) << r.output;
}

INSTANTIATE_TEST_SUITE_P(Spoolers, LprStart,
                         testing::Combine(testing::Range(0, 2), testing::Range(0, 8)), ListingCaseName);
