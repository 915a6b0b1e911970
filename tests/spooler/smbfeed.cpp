// The SMB backend with the real smbclient against a private smbd in a
// private network namespace: smbclient's argument lists as its running
// process shows them, a binary stream arriving at the share byte for byte,
// a wrong password and a missing share failing the job, the password
// absent from every command line, environment and file of the run, and
// the configuration that is refused.
#include <gtest/gtest.h>
#include <dirent.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <csignal>
#include <random>

#include "backend-fixture.h"
#include "ovk.h"
#include "smbd-harness.h"
#include "tcp-sink.h"

using ovk_test::Program;
using ovk_test::ProgramRun;
using ovk_test::read_file;
using ovk_test::RunResult;
using ovk_test::Smbd;
using ovk_test::write_file;

using ovk_test::stream_of;

namespace {

// The clear text the server is set up with and the tests search for, so it has to be a text that
// would not turn up by chance in a file or an environment.
const std::string PASSWORD = "Nobody sees 7 this";

// A NUL-separated /proc file as its words.
std::vector<std::string> proc_words(pid_t pid, const char* file)
{
    std::string text = read_file("/proc/" + std::to_string(pid) + "/" + file);
    std::vector<std::string> words;
    // Empty words are kept: "a\0\0b\0" gives "a", "" and "b", and the closing NUL adds no word of
    // its own. The -U check below counts such empty words.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\0', start);
        // A last word without its NUL runs to the end of the text; start then passes the size and
        // the loop ends.
        if (end == std::string::npos)
            end = text.size();
        words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// The process id of a child of parent running program, or 0.
pid_t child_running(pid_t parent, const std::string& program)
{
    // One pass over /proc, without waiting. A forked child carries its parent's name until it has
    // called exec, so callers repeat the search until the name matches.
    pid_t found = 0;
    DIR* d = opendir("/proc");
    for (struct dirent* e; d && !found && (e = readdir(d)) != nullptr;) {
        // Names such as "self" or "meminfo" give 0 here, which leaves the numbered process
        // folders.
        pid_t pid = atoi(e->d_name);
        if (pid <= 0)
            continue;
        std::string stat = read_file("/proc/" + std::string(e->d_name) + "/stat");
        // The name in parentheses may itself hold spaces or ')', so the fields are counted from
        // the last one: in "12 (a) b) S 7" the scan starts at "S", skips that state and reads 7 as
        // the parent.
        size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        int ppid = 0;
        sscanf(stat.c_str() + close + 2, "%*c %d", &ppid);
        // The kernel cuts this name to 15 characters, so a longer program name would not match.
        if (ppid == parent && stat.find("(" + program + ")") != std::string::npos)
            found = pid;
    }
    if (d)
        closedir(d);
    return found;
}

// Whether text occurs in any file under dir.
bool found_under(const std::string& dir, const std::string& text, std::string& where)
{
    DIR* d = opendir(dir.c_str());
    bool found = false;
    for (struct dirent* e; d && !found && (e = readdir(d)) != nullptr;) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string path = dir + "/" + name;
        struct stat st;
        // lstat does not follow symbolic links, so the search stays under dir and cannot run in a
        // circle. Of the rest only regular files are read, since opening a FIFO could block.
        if (lstat(path.c_str(), &st) < 0)
            continue;
        if (S_ISDIR(st.st_mode))
            found = found_under(path, text, where);
        else if (S_ISREG(st.st_mode) && read_file(path).find(text) != std::string::npos)
            found = true, where = path;
    }
    if (d)
        closedir(d);
    return found;
}

struct Smbfeed : ovk_test::BackendFixture {
    // Made in SetUp and not with the fixture, because the server has to start inside the private
    // network.
    std::unique_ptr<Smbd> smbd;

    void SetUp() override
    {
        OVK_REQUIRE_SMBD();
        // This comes before the server starts: child processes inherit the namespace, so smbd, the
        // backend and smbclient all see the same loopback interface.
        ASSERT_TRUE(ovk_test::enter_private_network());
        smbd = std::make_unique<Smbd>(PASSWORD);
        ASSERT_TRUE(smbd->ok()) << smbd->log();
        // The server's name "srv" resolves in the backend's /etc.
        mkdir((dir / "etc").c_str(), 0755);
        mkdir((dir / "etc/upper").c_str(), 0755);
        // "quiet" is a second loopback address, where a test can listen on the SMB port itself
        // beside the real server. configure() later adds its printcap to this same folder and
        // leaves the hosts file alone.
        write_file(dir / "etc/upper/hosts", read_file("/etc/hosts") + "127.0.0.1 srv\n127.0.0.2 quiet\n");
        std::string ppd = read_file(std::string(OVK_TEST_SUPPORT_DIR) + "/registry/mini.ppd");
        // Both quoted words are 5 characters long. The support file must contain "GDI" in quotes,
        // as replace() throws when find() returns npos. The case using this PPD expects "printmode
        // graphics", those without it "printmode text".
        ppd.replace(ppd.find("\"GDI\""), 5, "\"PCL\"");
        write_file(dir / "pcl.ppd", ppd);
    }

    // The printer on the share with these parameters (the password scrambled with the user).
    void configure_share(const std::string& more, const std::string& user = Smbd::USER,
                         const std::string& password = PASSWORD)
    {
        // The user name is the scrambling key, so the password is scrambled anew for the user of
        // each configuration.
        std::string scrambled = ovk::OVK_Encrypt(password.c_str(), user.c_str());
        configure("connection=\"smb\" smb_user=\"" + user + "\" smb_password=\"" + scrambled + "\" " + more);
    }

    ProgramRun job(const std::string& data) { return backend_job("smbfeed", data); }
};

}  // namespace

// The job's input is a FIFO that is written only in part at first. smbclient therefore still runs,
// waiting for data, while its /proc files are read; the rest of the job follows after the checks.
TEST_F(Smbfeed, SmbclientGetsTheArgumentsInTheirOrderAndThePasswordThroughAPipe)
{
    const std::string w = Smbd::WORKGROUP;
    struct Case {
        std::string parameters;
        std::vector<std::string> args;  // "-A" stands for "-A /dev/fd/N"
    } cases[] = {
        {"smb_host=\"srv\" smb_resource=\"lp\" smb_workgroup=\"" + w + "\" smb_translate=\"yes\" ppd=\"" +
             dir / "pcl.ppd" + "\"",
         {"smbclient", "//srv/lp", "-E", "-N", "-U", Smbd::USER, "-W", w, "-A", "-c",
          "printmode graphics; translate ; print -"}},
        {"smb_host=\"srv\" smb_resource=\"lp\" smb_workgroup=\"" + w + "\"",
         {"smbclient", "//srv/lp", "-E", "-N", "-U", Smbd::USER, "-W", w, "-A", "-c", "printmode text; print -"}},
        {"smb_host=\"nowhere\" smb_resource=\"lp\" smb_address=\"127.0.0.1\" smb_translate=\"Yes\"",
         {"smbclient", "//nowhere/lp", "-E", "-I", "127.0.0.1", "-N", "-U", Smbd::USER, "-A", "-c",
          "printmode text; print -"}},
    };
    for (const Case& c : cases) {
        configure_share(c.parameters);
        std::string fifo = dir / "job.fifo";
        // The cases share one folder, and mkfifo fails if the previous case's FIFO is still there.
        unlink(fifo.c_str());
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        ProgramRun run = job("");
        run.input_path = fifo;
        Program feed(run);
        // Opening for writing blocks until a reader has the FIFO open, so the backend has to be
        // started first.
        int writer = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        ASSERT_EQ(write(writer, "first part ", 11), 11);
        pid_t client = 0;
        // Up to 200 tries 50 ms apart, about ten seconds, for the backend to start smbclient.
        for (int i = 0; i < 200 && !(client = child_running(feed.pid(), "smbclient")); i++)
            usleep(50000);
        ASSERT_NE(client, 0) << feed.err();
        std::vector<std::string> args = proc_words(client, "cmdline");
        std::vector<std::string> env = proc_words(client, "environ");
        std::vector<std::string> feed_env = proc_words(feed.pid(), "environ");
        std::string fd_path;
        for (auto& a : args) {
            // The descriptor number can differ from run to run, so the path is kept in fd_path and
            // replaced by a fixed word: "-A /dev/fd/5" becomes "-A -A", which is merged below.
            if (a.rfind("/dev/fd/", 0) == 0) {
                fd_path = a;
                a = "-A";
            }
        }
        // smbclient itself blanks the value of -U in its command line once it
        // has read it (a user name of n characters leaves n + 1 empty words).
        auto u = std::find(args.begin(), args.end(), "-U");
        if (u != args.end() && u + 1 != args.end() && (u + 1)->empty()) {
            auto end = std::find_if(u + 1, args.end(), [](const std::string& a) { return !a.empty(); });
            // A six-character name blanked to NULs leaves 6 + 1 = 7 empty words. One is kept and
            // gets the name back, the others go. With another count the list stays as it is and
            // the comparison fails. Erasing from u + 2 leaves the iterator u + 1 valid.
            if (end - (u + 1) == static_cast<long>(strlen(Smbd::USER)) + 1)
                args.erase(u + 2, end), *(u + 1) = Smbd::USER;
        }
        // "-A" and its path become one entry, as in the table.
        auto at = std::find(args.begin(), args.end(), "-A");
        if (at != args.end() && at + 1 != args.end() && *(at + 1) == "-A")
            args.erase(at + 1);
        EXPECT_EQ(args, c.args);
        EXPECT_FALSE(fd_path.empty());
        for (const auto& e : env)
            EXPECT_EQ(e.find(PASSWORD), std::string::npos) << e;
        for (const auto& e : feed_env)
            EXPECT_EQ(e.find(PASSWORD), std::string::npos) << e;
        for (const auto& a : proc_words(feed.pid(), "cmdline"))
            EXPECT_EQ(a.find(PASSWORD), std::string::npos) << a;

        ASSERT_EQ(write(writer, "and the rest\n", 13), 13);
        // The reader sees the end of the input only once the last writer is closed; waiting before
        // this would never return.
        close(writer);
        RunResult r = feed.wait();
        EXPECT_EQ(r.status, 0) << r.err;
    }
    // Only the job of the first printer had its line ends translated.
    ASSERT_TRUE(smbd->wait_for_jobs(3)) << smbd->log();
    std::vector<std::string> received = smbd->jobs();
    // Sorting makes the check independent of the order of jobs(). The translated job comes last,
    // as '\n' (10) sorts before '\r' (13).
    std::sort(received.begin(), received.end());
    EXPECT_EQ(received, (std::vector<std::string>{"first part and the rest\n", "first part and the rest\n",
                                                   "first part and the rest\r\n"}));
}

TEST_F(Smbfeed, WithoutAUserSmbclientGetsNeitherUserNorPassword)
{
    // A server that takes the connection and never answers keeps smbclient waiting.
    int quiet = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = inet_addr("127.0.0.2");
    a.sin_port = htons(445);
    ASSERT_EQ(bind(quiet, reinterpret_cast<struct sockaddr*>(&a), sizeof a), 0) << strerror(errno);
    // Nothing calls accept: the kernel completes the connection from the backlog, so smbclient
    // connects and then waits for a reply.
    ASSERT_EQ(listen(quiet, 4), 0);
    // Only the user is empty; a scrambled password is still configured. The expected arguments
    // have neither -U nor -A.
    configure_share("smb_host=\"quiet\" smb_resource=\"lp\" smb_workgroup=\"" + std::string(Smbd::WORKGROUP) + "\"",
                    "");
    Program feed(job("never printed"));
    pid_t client = 0;
    for (int i = 0; i < 200 && !(client = child_running(feed.pid(), "smbclient")); i++)
        usleep(50000);
    ASSERT_NE(client, 0) << feed.err();
    EXPECT_EQ(proc_words(client, "cmdline"),
              (std::vector<std::string>{"smbclient", "//quiet/lp", "-E", "-N", "-W", Smbd::WORKGROUP, "-c",
                                        "printmode text; print -"}));
    // An smbclient that is ended fails the job.
    kill(client, SIGTERM);
    RunResult r = feed.wait();
    close(quiet);
    // A death by signal is reported as the shell does it: 128 + 15 = 143 for SIGTERM.
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
    EXPECT_NE(r.err.find("ERROR: smbclient could not print the job on //quiet/lp"), std::string::npos) << r.err;
}

TEST_F(Smbfeed, AStreamArrivesByteForByteAndThePasswordIsNowhere)
{
    configure_share("smb_host=\"127.0.0.1\" smb_resource=\"lp\" smb_workgroup=\"" + std::string(Smbd::WORKGROUP) +
                    "\"");
    // 3 MiB of pseudo-random bytes from a fixed seed, so NULs and line ends occur in it and a
    // failing run can be repeated with the same data.
    std::string data = stream_of(3 << 20);
    RunResult r = run_program(job(data));
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(smbd->wait_for_jobs(1)) << smbd->log();
    // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes instead of megabytes of
    // binary data.
    EXPECT_TRUE(smbd->jobs()[0] == data) << smbd->jobs()[0].size() << " of " << data.size() << " bytes";

    std::string where;
    // The configuration in this folder holds the password in scrambled form, so a hit means that
    // it was written out in clear.
    EXPECT_FALSE(found_under(dir.path, PASSWORD, where)) << where;
    EXPECT_FALSE(found_under(smbd->dir(), PASSWORD, where)) << where;
    EXPECT_EQ(r.err.find(PASSWORD), std::string::npos);
    EXPECT_EQ(r.out.find(PASSWORD), std::string::npos);
}

TEST_F(Smbfeed, AWrongPasswordOrAMissingShareFailsTheJob)
{
    struct Case {
        std::string share;
        std::string password;
        const char* smbclient_says;
    } cases[] = {
        {"lp", "not the password", "NT_STATUS_LOGON_FAILURE"},
        {"nosuch", PASSWORD, "NT_STATUS_BAD_NETWORK_NAME"},
    };
    for (const Case& c : cases) {
        // The wrong password is scrambled correctly, so it is the server that turns it down. The
        // second case logs in with the right one and fails on the share name.
        configure_share("smb_host=\"127.0.0.1\" smb_resource=\"" + c.share + "\"", Smbd::USER, c.password);
        RunResult r = run_program(job("never printed"));
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.smbclient_says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("ERROR: smbclient could not print the job on //127.0.0.1/" + c.share + " (status 1)\n"),
                  std::string::npos)
            << r.err;
    }
    EXPECT_TRUE(smbd->jobs().empty());
}

TEST_F(Smbfeed, RefusedConfigurations)
{
    // smbclient splits a -U value at '%' into user and password, and reads its -A file line by
    // line, so a line feed in either value would begin another setting there.
    struct Case {
        std::string parameters;
        std::string user;
        std::string password;
        const char* message;
    } cases[] = {
        {"smb_resource=\"lp\"", Smbd::USER, PASSWORD,
         "ERROR: The SMB server or share for the printer was not specified.\n"},
        {"smb_host=\"127.0.0.1\" smb_resource=\" \"", Smbd::USER, PASSWORD,
         "ERROR: The SMB server or share for the printer was not specified.\n"},
        {"smb_host=\"127.0.0.1\" smb_resource=\"lp\"", "ovksmb%other", PASSWORD,
         "ERROR: The SMB user name may not hold '%' or a line feed.\n"},
        {"smb_host=\"127.0.0.1\" smb_resource=\"lp\"", "ovksmb&#10;password = x", PASSWORD,
         "ERROR: The SMB user name may not hold '%' or a line feed.\n"},
        {"smb_host=\"127.0.0.1\" smb_resource=\"lp\"", Smbd::USER, "pw\nusername = other",
         "ERROR: The SMB password may not hold a line feed.\n"},
    };
    for (const Case& c : cases) {
        // The scrambling key is the user name as the configuration holds it.
        std::string key = c.user;
        // A raw line feed in an XML attribute is read as a space, hence the reference in the
        // table. The key needs the decoded character: "ovksmb&#10;password = x" becomes "ovksmb",
        // a line feed and "password = x".
        if (size_t nl = key.find("&#10;"); nl != std::string::npos)
            key.replace(nl, 5, "\n");
        std::string scrambled = ovk::OVK_Encrypt(c.password.c_str(), key.c_str());
        // configure_share() would scramble with the user as written, which is the wrong key for
        // the user holding the reference.
        configure("smb_user=\"" + c.user + "\" smb_password=\"" + scrambled + "\" " + c.parameters);
        RunResult r = run_program(job("never printed"));
        EXPECT_EQ(r.status, 1) << c.message;
        // The whole error output is compared, so a message from smbclient beside the refusal would
        // fail the test too.
        EXPECT_EQ(r.err, c.message);
    }
    EXPECT_TRUE(smbd->jobs().empty());
}
