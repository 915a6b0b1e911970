// Process and file utilities: string helpers, line reading, copying, the
// launchers and the collection of child statuses, searches and directories.
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <sys/wait.h>

#include "ovk-private.h"
#include "sandbox.h"
#include "test-backend.h"

using namespace ovk;
using ovk_test::read_file;
using ovk_test::TempDir;
using ovk_test::write_file;

namespace {

// Lines that OVK_ReadLine returns for a stream holding text, with a buffer of size bytes.
std::vector<std::string> read_lines(const std::string& text, int size)
{
    // The stream is opened for reading only, so the cast never leads to a write into text. The
    // size passed in must not exceed the 64 bytes of buf.
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    std::vector<std::string> lines;
    char buf[64];
    // The bound of ten calls keeps a reader that never reports the end from looping for ever.
    for (int i = 0; i < 10; i++) {
        int n = OVK_ReadLine(f, buf, size);
        // A result of 0 stands for an empty line as well as for the end of the stream; only feof
        // tells them apart.
        if (n == 0 && feof(f))
            break;
        EXPECT_EQ(n, static_cast<int>(strlen(buf)));
        lines.emplace_back(buf, n);
    }
    fclose(f);
    return lines;
}

// Output of a launch whose standard output goes into a pipe.
std::string launch_output(const std::function<int(int write_end, int read_end)>& start, int* result = nullptr)
{
    // The start function gets both ends: the write end becomes the program's output, and the read
    // end is passed on so that the child can close it.
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    int r = start(fds[1], fds[0]);
    if (result)
        *result = r;
    std::string out;
    char buf[256];
    // The loop ends only when every copy of the write end is closed, so it depends on the launcher
    // closing the parent's copy. A launch that waits returns before anything is read here, so its
    // output has to fit into the pipe.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    return out;
}

}  // namespace

TEST(Strings, EmptinessTrimAndLowerCase)
{
    EXPECT_EQ(OVK_IsNotEmpty(nullptr), 0);
    EXPECT_EQ(OVK_IsNotEmpty(""), 0);
    EXPECT_EQ(OVK_IsNotEmpty(" \t\n"), 0);
    EXPECT_EQ(OVK_IsNotEmpty(" a"), 1);
    char a[] = "ab  \t", b[] = "   ", c[] = "MiXeD";
    OVK_Trim(a);
    OVK_Trim(b);
    OVK_StrLower(c);
    EXPECT_STREQ(a, "ab");
    EXPECT_STREQ(b, "");
    EXPECT_STREQ(c, "mixed");
}

TEST(ReadLine, SplitsAtCrAndLfAndKeepsOverflowForTheNextCall)
{
    using Lines = std::vector<std::string>;
    // A buffer of 4 holds three characters and the terminator, so abcde comes as abc and de. With
    // abcdef the second call is full before it meets the line feed, and the third call returns the
    // empty line that is left.
    EXPECT_EQ(read_lines("abcde\n", 4), (Lines{"abc", "de"}));
    EXPECT_EQ(read_lines("abcdef\n", 4), (Lines{"abc", "def", ""}));
    EXPECT_EQ(read_lines("a\r\nb", 64), (Lines{"a", "", "b"}));
    // The byte 0xff equals -1 in a signed char and must not be taken for the end of the stream.
    EXPECT_EQ(read_lines("x\xffy\n\n", 64), (Lines{"x\xffy", ""}));
    EXPECT_EQ(read_lines("", 64), Lines{});
}

TEST(CopyData, CopiesEverythingAndReportsFailure)
{
    std::string big(100000, 'q');
    FILE* in = fmemopen(big.data(), big.size(), "r");
    char* out_buf = nullptr;
    size_t out_size = 0;
    FILE* out = open_memstream(&out_buf, &out_size);
    EXPECT_EQ(OVK_CopyData(in, out), 0);
    // A memory stream sets its buffer and size only when flushed or closed, so closing has to come
    // before both are read. The buffer then belongs to the caller.
    fclose(out);
    EXPECT_EQ(std::string(out_buf, out_size), big);
    free(out_buf);
    fclose(in);

    FILE* empty = fmemopen(big.data(), 0, "r");
    FILE* sink = fopen("/dev/null", "w");
    EXPECT_EQ(OVK_CopyData(empty, sink), 0);
    fclose(empty);
    fclose(sink);

    FILE* full = fopen("/dev/full", "w");
    // Writes to /dev/full fail for lack of space. Without buffering they fail inside the copy,
    // where the function can report them, and not later in fclose.
    setvbuf(full, nullptr, _IONBF, 0);
    in = fmemopen(big.data(), big.size(), "r");
    auto r = ovk_test::run_child([&] { return OVK_CopyData(in, full); });
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("CopyData / write"), std::string::npos) << r.output;
    fclose(in);
    fclose(full);
}

TEST(Launchers, StatusesArgumentsAndDescriptors)
{
    // The second argument decides about waiting: 1 returns the program's exit status, while 0
    // returns at once and leaves the status to ovk_wait_child.
    EXPECT_EQ(OVK_ExecProgram("sh", 1, 0, 0, 0, 0, "-c", "exit 7", nullptr), 7);
    EXPECT_EQ(OVK_ExecProgram("/nonexistent/program", 1, 0, 0, -1, 0, nullptr), 127);
    EXPECT_EQ(OVK_ExecProgram("sh", 0, 0, 0, 0, 0, "-c", "exit 3", nullptr), 0);
    EXPECT_EQ(ovk_wait_child(ovk_last_child), 3);
    // A child that a signal ends is never a success.
    EXPECT_EQ(OVK_ExecProgram("sh", 1, 0, 0, 0, 0, "-c", "kill -9 $$", nullptr), 128 + 9);

    // Sixteen arguments go in and fifteen come out: the expected text fixes the launcher's limit
    // on its argument list.
    std::string out = launch_output([](int w, int r) {
        return OVK_ExecProgram("echo", 1, 0, w, 0, r, "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12",
                               "13", "14", "15", "16", nullptr);
    });
    EXPECT_EQ(out, "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n");

    // Standard error closed: the shell cannot write to it.
    int status = -1;
    out = launch_output(
        [](int w, int r) {
            return OVK_ExecProgram("sh", 1, 0, w, -1, r, "-c", "echo x >&2 && echo yes || echo closed", nullptr);
        },
        &status);
    EXPECT_EQ(out, "closed\n");

    // The launcher owns what it is handed: the write end is closed in the parent.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    OVK_ExecProgram("true", 1, 0, fds[1], 0, fds[0], nullptr);
    // fcntl gives -1 for a descriptor that is no longer open. The read end was named only for the
    // child to close, so the parent still closes its own.
    EXPECT_EQ(fcntl(fds[1], F_GETFD), -1);
    close(fds[0]);

    char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>("kill -PIPE $$; exit 0"),
                    nullptr};
    // An ignored signal stays ignored across exec. If the launcher did not reset it, the shell
    // would survive its own kill and reach exit 0.
    signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(OVK_ExecProgramV("sh", 1, 0, 0, 0, 0, argv), 128 + SIGPIPE);  // children get SIGPIPE at its default
    signal(SIGPIPE, SIG_DFL);
}

TEST(Launchers, ProgramsThatCannotStartAndFailedRedirections)
{
    auto r = ovk_test::run_child([] {
        // With and without wait: the message on the child's standard error, status 127.
        printf("%d\n", OVK_ExecProgram("/nonexistent/program", 1, 0, 0, 0, 0, nullptr));
        // The checks look for a message and its number side by side, so buffered output has to be
        // written before the next program prints its error.
        fflush(stdout);
        // Without waiting, the launch itself returns 0, because the failure happens in the child;
        // 127 appears once that child is waited for.
        int started = OVK_ExecProgram("no-such-program-anywhere", 0, 0, 0, 0, 0, nullptr);
        printf("%d %d\n", started, ovk_wait_child(ovk_last_child));
        fflush(stdout);
        // A descriptor that cannot be duplicated: said, and the program runs all the same.
        printf("%d\n", OVK_ExecProgram("sh", 1, 0, 0, 987, 0, "-c", "exit 5", nullptr));
        // The caller's blocked signals stay blocked in the child.
        sigset_t usr1;
        // While blocked, the signal stays pending and the shell goes on to exit 4. Unblocked, it
        // would end the shell, giving 128 plus the signal number.
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        sigprocmask(SIG_BLOCK, &usr1, nullptr);
        printf("%d\n", OVK_ExecProgram("sh", 1, 0, 0, 0, 0, "-c", "kill -USR1 $$; exit 4", nullptr));
        return 0;
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("execv(/nonexistent/program): No such file or directory\n127\n"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("execv(no-such-program-anywhere): No such file or directory\n0 127\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("dup / ExecProgram: Bad file descriptor\n5\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\n4\n"), std::string::npos) << r.output;
}

TEST(Launchers, TheReaperNeverLosesAStatusSomeoneWaitsFor)
{
    auto r = ovk_test::run_child([] {
        // This handler may collect a child before the code that wants its status gets to wait, so
        // each status has to be kept until it is asked for.
        OVK_Signal(SIGCHLD, [](int) { ovk_collect_children(); });
        OVK_ExecProgram("sh", 0, 0, 0, 0, 0, "-c", "exit 5", nullptr);
        pid_t first = ovk_last_child;
        OVK_ExecProgram("sh", 0, 0, 0, 0, 0, "-c", "kill -TERM $$", nullptr);
        pid_t second = ovk_last_child;
        // Both end and are collected by the reaper before anyone waits.
        for (int i = 0; i < 200 && kill(first, 0) == 0; i++)
            usleep(10000);
        // The loop above ends when the first child no longer exists, which means collected, since
        // a zombie still answers kill with 0. The pause gives the second child time to go the same
        // way.
        usleep(100000);
        int waited = OVK_ExecProgram("sh", 1, 0, 0, 0, 0, "-c", "exit 9", nullptr);
        printf("%d %d %d\n", ovk_wait_child(first), ovk_wait_child(second), waited);
        return 0;
    });
    // The second child died of SIGTERM, signal 15, hence 128 + 15 = 143.
    EXPECT_EQ(r.output, "5 143 9\n");
}

TEST(Searches, ValidProgramTreatsOnlyEmptyEntriesAsTheWorkingDirectory)
{
    TempDir dir;
    mkdir((dir / "x").c_str(), 0755);
    write_file(dir / "prog", "#!/bin/sh\n", 0755);
    write_file(dir / "x/prog", "#!/bin/sh\n", 0755);
    auto r = ovk_test::run_child([&] {
        if (chdir(dir.path.c_str()) < 0)
            return 1;
        // The empty entry between the two colons means the working directory, where prog is found.
        // In the next search x is an ordinary relative entry, so the result lies in x and not
        // beside it.
        setenv("PATH", "/nonexistent::/bin", 1);
        const char* a = OVK_ValidProgram("prog");
        printf("%s\n", a ? a : "null");
        setenv("PATH", "x", 1);
        const char* b = OVK_ValidProgram("prog");
        printf("%s\n", b ? b : "null");
        setenv("PATH", "/nonexistent", 1);
        printf("%s\n", OVK_ValidProgram("prog") ? "found" : "null");
        unsetenv("PATH");
        printf("%s\n", OVK_ValidProgram("sh") ? "found" : "null");
        return 0;
    });
    char real[PATH_MAX];
    // The temporary directory may be reached through a symbolic link, while the search returns
    // resolved paths, so the expected text needs the resolved form too.
    ASSERT_TRUE(realpath(dir.path.c_str(), real));
    EXPECT_EQ(r.output, std::string(real) + "/prog\n" + real + "/x/prog\nnull\nnull\n");
}

TEST(Searches, ProcessRunningCountsSystemAccountsOnly)
{
    auto r = ovk_test::run_child([] {
        char comm[64] = "";
        FILE* f = fopen("/proc/self/comm", "r");
        if (!f || !fgets(comm, sizeof comm, f))
            return 1;
        fclose(f);
        comm[strcspn(comm, "\n")] = '\0';
        printf("%d\n", OVK_ProcessRunning(comm) != 0);
        return 0;
    });
    // User ids below 1000 count as system accounts, so the expected answer depends on who runs the
    // test.
    EXPECT_EQ(r.output, geteuid() < 1000 ? "1\n" : "0\n");
    // The same program run by an ordinary user does not count.
    if (geteuid() == 0) {
        auto user = ovk_test::run_child([] {
            pid_t pid = fork();
            if (pid == 0) {
                // The group has to change first: once the user id is given up, the process may no
                // longer change its group.
                if (setgid(1234) < 0 || setuid(1234) < 0)
                    _exit(1);
                execlp("sleep", "ovk-fake-lpd", "5", static_cast<char*>(nullptr));
                _exit(127);
            }
            usleep(200000);
            int found = OVK_ProcessRunning("sleep");
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            // The pid is compared as well, because a sleep started by a system account may be
            // running and would rightly be found.
            printf("%d\n", found != 0 && found == pid);
            return 0;
        });
        EXPECT_EQ(user.output, "0\n");
    }
    EXPECT_EQ(OVK_ProcessRunning("no-such-process-name"), 0);
}

TEST(Directories, StackOfTenWorkingDirectories)
{
    auto r = ovk_test::run_child([] {
        if (chdir("/") < 0)
            return 1;
        // Eleven pushes overfill the stack of ten and bring the message. Twelve pops are more than
        // were stored, and the surplus ones must leave the directory alone.
        for (int i = 0; i < 11; i++)
            OVK_PushDir("/tmp");
        for (int i = 0; i < 12; i++)
            OVK_PopDir();
        char cwd[PATH_MAX];
        printf("%s\n", getcwd(cwd, sizeof cwd));
        OVK_PushDir("/no/such/dir");
        return 0;
    });
    EXPECT_NE(r.output.find("ERROR: Too many curdirs. FIX IT!\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\n/\n"), std::string::npos) << r.output;  // back where the first push was made
    EXPECT_NE(r.output.find("chdir(push: /no/such/dir)"), std::string::npos);
}

TEST(TempFiles, ComeFromTmpdir)
{
    TempDir dir;
    auto r = ovk_test::run_child([&] {
        setenv("TMPDIR", dir.path.c_str(), 1);
        char name[256];
        int fd = OVK_TempFd(name, sizeof name);
        printf("%s\n", fd >= 0 ? name : "failed");
        setenv("TMPDIR", "/nonexistent", 1);
        // A TMPDIR that does not exist gives -1; there is no retreat to another directory.
        printf("%d\n", OVK_TempFd(name, sizeof name));
        return 0;
    });
    size_t at = r.output.find(dir.path + "/ovk");
    ASSERT_NE(at, std::string::npos) << r.output;
    // The name adds ten characters to the directory: four for /ovk and six that mkstemp fills in.
    EXPECT_EQ(r.output.find('\n', at), at + dir.path.size() + 10);
    EXPECT_NE(r.output.find("mkstemp: No such file or directory"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\n-1\n"), std::string::npos) << r.output;
}
