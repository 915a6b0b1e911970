// Test helpers: run a step of a test in a child process (a library start is
// once per process), capture what it writes, and give that child private
// mounts so fixed paths (/etc/orvexprint.cfg, the home directory) point into
// the test's own folder and never at the machine's files.
#ifndef OVK_TEST_SANDBOX_H
#define OVK_TEST_SANDBOX_H

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace ovk_test {

// True under continuous integration, where nothing may be skipped.
inline bool UnderCI()
{
    const char* ci = getenv("CI");
    return ci && std::string(ci) == "true";
}

struct ChildResult {
    int status = -1;      // exit status, or 100 + signal when killed
    std::string output;   // what the child wrote on standard output and error
    bool exited() const { return status >= 0; }
};

// Runs fn in a forked child whose standard output and error go to a file;
// the child's exit status is fn's result.
inline ChildResult run_child(const std::function<int()>& fn)
{
    char name[] = "/tmp/ovk-child-XXXXXX";
    int fd = mkstemp(name);
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
        int r = fn();
        fflush(stdout);
        fflush(stderr);
        exit(r);
    }
    ChildResult result;
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.status = 100 + WTERMSIG(status);
    std::ifstream in(name);
    std::stringstream ss;
    ss << in.rdbuf();
    result.output = ss.str();
    close(fd);
    unlink(name);
    return result;
}

// Reads a whole file; empty when it cannot be read.
inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Writes a whole file.
inline void write_file(const std::string& path, const std::string& text, mode_t mode = 0644)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    chmod(path.c_str(), mode);
}

// A temporary directory removed at the end of the test.
struct TempDir {
    std::string path;
    TempDir()
    {
        char name[] = "/tmp/ovk-test-XXXXXX";
        path = mkdtemp(name);
        chmod(path.c_str(), 0755);
    }
    ~TempDir()
    {
        std::string cmd = "rm -rf '" + path + "'";
        if (system(cmd.c_str()) != 0) {
        }
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// In a child: a private mount namespace (a user namespace too when not
// root).  Returns false when the kernel refuses.
inline bool enter_private_mounts()
{
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (uid != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) < 0)
            return false;
        auto put = [](const char* file, const std::string& text) {
            int fd = open(file, O_WRONLY);
            if (fd < 0)
                return;
            if (write(fd, text.data(), text.size()) < 0) {
            }
            close(fd);
        };
        put("/proc/self/setgroups", "deny");
        put("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
        put("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
    } else if (unshare(CLONE_NEWNS) < 0) {
        return false;
    }
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// In a child with private mounts: the effective user's home directory shows dir.
inline bool bind_home(const std::string& dir)
{
    struct passwd* pw = getpwuid(geteuid());
    return pw && mount(dir.c_str(), pw->pw_dir, nullptr, MS_BIND, nullptr) == 0;
}

// In a child with private mounts: /etc shows a writable overlay whose changes
// land in dir (files put into dir/upper shadow the machine's own).
inline bool overlay_etc(const std::string& dir)
{
    std::string upper = dir + "/upper", work = dir + "/work";
    mkdir(upper.c_str(), 0755);
    mkdir(work.c_str(), 0755);
    std::string opts = "lowerdir=/etc,upperdir=" + upper + ",workdir=" + work;
    return mount("overlay", "/etc", "overlay", 0, opts.c_str()) == 0;
}

// In a child with private mounts: runs fn as the first process of a new
// process namespace with its own /proc, so that it sees only the processes it
// starts, and they end with it.  fn's result; 97 to 99 when that fails.  A
// helper process enters the namespace, so the caller stays outside it.
inline int in_private_pids(const std::function<int()>& fn)
{
    auto wait_for = [](pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 97;
    };
    fflush(stdout);
    fflush(stderr);
    pid_t helper = fork();
    if (helper == 0) {
        if (unshare(CLONE_NEWPID) != 0)
            _exit(99);
        pid_t pid = fork();
        if (pid == 0) {
            // Its own /proc in mounts of its own: the caller keeps seeing its own.
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("proc", "/proc", "proc", 0, nullptr) != 0)
                _exit(98);
            int r = fn();
            fflush(stdout);
            fflush(stderr);
            _exit(r);
        }
        _exit(wait_for(pid));
    }
    return wait_for(helper);
}

}  // namespace ovk_test

// Skips the current test when why_missing (an expression) gives a reason: a
// component the test needs is absent here.  Under CI that fails the test.
#define OVK_REQUIRE(why_missing)              \
    do {                                      \
        std::string why_ = (why_missing);     \
        if (!why_.empty()) {                  \
            if (ovk_test::UnderCI())          \
                FAIL() << why_;               \
            GTEST_SKIP() << why_;             \
        }                                     \
    } while (0)

#endif
