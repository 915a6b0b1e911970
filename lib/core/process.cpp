// Process and file utilities: account look-ups, string helpers, line reading
// and copying, temporary files, signals and the stack dump, the child
// launchers and the collection of their exit statuses, searches of $PATH and
// /proc, and the stack of working directories.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <cups/http.h>

#include "ovk-private.h"

namespace ovk {

pid_t ovk_last_child = 0;

// ---------------------------------------------------------------------------
// Accounts
// ---------------------------------------------------------------------------

const char* OVK_GetUserName()
{
    struct passwd* pw = getpwuid(geteuid());
    return pw ? pw->pw_name : "";
}

const char* OVK_GetUserHomeDir()
{
    struct passwd* pw = getpwuid(geteuid());
    return pw ? pw->pw_dir : "/";
}

int OVK_GetUserID(const char* name, uid_t* out)
{
    int found = 0;
    setpwent();
    for (struct passwd* pw; (pw = getpwent()) != nullptr;) {
        if (name && !strcmp(pw->pw_name, name)) {
            if (out)
                *out = pw->pw_uid;
            found = 1;
            break;
        }
    }
    endpwent();
    return found;
}

int OVK_GetGroupID(const char* name, gid_t* out)
{
    int found = 0;
    setgrent();
    for (struct group* gr; (gr = getgrent()) != nullptr;) {
        if (name && !strcmp(gr->gr_name, name)) {
            if (out)
                *out = gr->gr_gid;
            found = 1;
            break;
        }
    }
    endgrent();
    return found;
}

// ---------------------------------------------------------------------------
// Strings
// ---------------------------------------------------------------------------

int OVK_IsNotEmpty(const char* text)
{
    if (!text)
        return 0;
    for (; *text; text++)
        if (!isspace(static_cast<unsigned char>(*text)))
            return 1;
    return 0;
}

void OVK_Trim(char* text)
{
    size_t n = strlen(text);
    while (n > 0 && isspace(static_cast<unsigned char>(text[n - 1])))
        n--;
    text[n] = '\0';
}

void OVK_StrLower(char* text)
{
    for (; *text; text++)
        *text = static_cast<char>(tolower(static_cast<unsigned char>(*text)));
}

// ---------------------------------------------------------------------------
// Lines and streams
// ---------------------------------------------------------------------------

int OVK_ReadLine(FILE* in, char* buf, int size)
{
    int n = 0;
    int c = getc(in);
    if (c == EOF) {
        if (size > 0)
            buf[0] = '\0';
        return 0;
    }
    if (size <= 1) {
        ungetc(c, in);
        if (size == 1)
            buf[0] = '\0';
        return 0;
    }
    while (c != EOF && c != '\r' && c != '\n') {
        buf[n++] = static_cast<char>(c);
        if (n >= size - 1)
            break;  // full: the next character stays in the stream
        c = getc(in);
    }
    buf[n] = '\0';
    return n;
}

int OVK_DataAvailable(int fd)
{
    if (fd < 0 || fd >= FD_SETSIZE)
        return 0;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    struct timeval tv = {0, 0};
    return select(fd + 1, &set, nullptr, nullptr, &tv) > 0 && FD_ISSET(fd, &set);
}

size_t OVK_SafeWrite(FILE* out, const char* buf, size_t n)
{
    size_t done = 0;
    while (done < n) {
        errno = 0;
        size_t w = fwrite(buf + done, 1, n - done, out);
        done += w;
        if (done < n) {
            if (errno != EAGAIN && errno != EINTR)
                break;
            clearerr(out);
        }
    }
    return done;
}

int OVK_CopyData(FILE* in, FILE* out)
{
    char buf[8192];
    long total = 0;
    for (;;) {
        errno = 0;
        size_t n = fread(buf, 1, sizeof buf, in);
        if (n > 0) {
            size_t w = OVK_SafeWrite(out, buf, n);
            total += static_cast<long>(w);
            if (w < n) {
                fprintf(stderr, "%d: CopyData / write: %s - copied %ld bytes\n", getpid(), strerror(errno),
                        total);
                return 1;
            }
            continue;
        }
        if (feof(in)) {
            if (OVK_PrintDebug())
                fprintf(stderr, "%d: CopyData: copied %ld bytes\n", getpid(), total);
            return 0;
        }
        int err = errno;
        fprintf(stderr, "%d: CopyData / read after %ld bytes: %s\n", getpid(), total, strerror(err));
        if (err != EINTR && err != EAGAIN)
            return 1;
        clearerr(in);
    }
}

// ---------------------------------------------------------------------------
// Host names and temporary files
// ---------------------------------------------------------------------------

int ovk_resolve_ipv4(const char* host, int port, struct sockaddr_in* addr)
{
    char port_text[16];
    snprintf(port_text, sizeof port_text, "%d", port);
    http_addrlist_t* list = httpAddrGetList(host, AF_INET, port_text);
    if (!list)
        return 0;
    memset(addr, 0, sizeof *addr);
    addr->sin_family = AF_INET;
    addr->sin_addr = list->addr.ipv4.sin_addr;
    addr->sin_port = htons(static_cast<uint16_t>(port));
    httpAddrFreeList(list);
    return 1;
}

const char* OVK_GetHostName()
{
    static struct utsname host;
    if (uname(&host) < 0)
        return "localhost";
    return host.nodename;
}

namespace {

// The pattern of a temporary name in $TMPDIR, else in /tmp; false when it does not fit.
bool temp_pattern(char* name, size_t size)
{
    const char* tmp = getenv("TMPDIR");
    int n;
    if (tmp && *tmp)
        n = snprintf(name, size, "%s/ovkXXXXXX", tmp);
    else
        n = snprintf(name, size, "/tmp/ovkXXXXXX");
    if (n < 0 || static_cast<size_t>(n) >= size) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

int remove_entry(const char* path, const struct stat*, int type, struct FTW*)
{
    return type == FTW_DP ? rmdir(path) : unlink(path);
}

}  // namespace

int OVK_TempFd(char* name, size_t size)
{
    int fd = temp_pattern(name, size) ? mkstemp(name) : -1;
    if (fd < 0)
        perror("mkstemp");
    return fd;
}

std::string ovk_temp_folder()
{
    char name[OVK_PATH_MAX + 1];
    if (!temp_pattern(name, sizeof name) || !mkdtemp(name)) {
        perror("mkdtemp");
        return "";
    }
    return name;
}

int ovk_remove_tree(const std::string& path)
{
    return nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name)
{
    if (!value)
        return;
    if (const char* old = getenv(name)) {
        old_ = old;
        had_old_ = true;
    }
    set_ = setenv(name, value, 1) == 0;
}

ScopedEnv::~ScopedEnv()
{
    if (!set_)
        return;
    if (had_old_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

// ---------------------------------------------------------------------------
// Signals, the child table and the stack dump
// ---------------------------------------------------------------------------

SignalHandler OVK_Signal(int sig, SignalHandler handler)
{
    struct sigaction sa, old;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = sig == SIGALRM ? 0 : SA_RESTART;
    if (sig == SIGCHLD)
        sa.sa_flags |= SA_NOCLDSTOP;
    if (sigaction(sig, &sa, &old) < 0)
        return SIG_ERR;
    return old.sa_handler;
}

namespace {

// Statuses of children collected by the SIGCHLD reaper, so that a caller that
// waits for a child later still learns how it ended.
struct ReapedChild {
    volatile pid_t pid;
    volatile int status;
};
ReapedChild reaped[64];
unsigned reaped_next;  // written only by the reaper and with SIGCHLD blocked

// Status of a collected child as the launchers report it: the exit status, or
// 128 plus the signal that ended it (never 0).
int child_result(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// Blocks SIGCHLD, keeping the old mask.
void block_sigchld(sigset_t* old)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGCHLD);
    sigprocmask(SIG_BLOCK, &set, old);
}

// Starts the program as spawn below does, through posix_spawnp, which makes
// the child without copying the caller's page tables (and spares the caller
// the copy-on-write faults after a fork).  The child's pid, or -1 when it
// could not be started so: nothing has run then, and the caller forks.
pid_t spawn_without_copy(const char* program, const int given[3], int close_fd, char** argv,
                         const sigset_t* child_mask)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    if (posix_spawnattr_init(&attr) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    bool ready = true;
    for (int i = 0; i < 3; i++) {
        if (given[i] > 0 && given[i] != i)
            ready &= posix_spawn_file_actions_adddup2(&actions, given[i], i) == 0;
        else if (given[i] < 0)
            ready &= posix_spawn_file_actions_addclose(&actions, i) == 0;
    }
    for (int i = 0; i < 3; i++)
        if (given[i] > 2)
            ready &= posix_spawn_file_actions_addclose(&actions, given[i]) == 0;
    if (close_fd > 0)
        ready &= posix_spawn_file_actions_addclose(&actions, close_fd) == 0;
    sigset_t pipe_default;
    sigemptyset(&pipe_default);
    sigaddset(&pipe_default, SIGPIPE);
    ready &= posix_spawnattr_setsigdefault(&attr, &pipe_default) == 0 &&
             posix_spawnattr_setsigmask(&attr, child_mask) == 0 &&
             posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0;
    pid_t pid = -1;
    int saved_errno = errno;
    if (!ready || posix_spawnp(&pid, program, &actions, &attr, argv, environ) != 0)
        pid = -1;
    errno = saved_errno;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Starts argv[0]-program with the three redirections; returns the child's
// pid or -1.  SIGCHLD stays blocked in the parent by the caller.  When
// posix_spawnp cannot start it (no such program, a failed redirection, …)
// a forked child does the same steps, so that every failure has its usual
// message and status 127.
pid_t spawn(const char* program, int in_fd, int out_fd, int err_fd, int close_fd, char** argv,
            const sigset_t* child_mask, const char* dup_msg)
{
    const int given[3] = {in_fd, out_fd, err_fd};
    if (pid_t pid = spawn_without_copy(program, given, close_fd, argv, child_mask); pid > 0)
        return pid;
    pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        return -1;
    }
    if (pid == 0) {
        const int targets[3] = {0, 1, 2};
        for (int i = 0; i < 3; i++) {
            if (given[i] == 0)
                continue;
            if (given[i] > 0) {
                if (given[i] != targets[i] && dup2(given[i], targets[i]) < 0)
                    perror(dup_msg);
            } else {
                close(targets[i]);
            }
        }
        for (int i = 0; i < 3; i++)
            if (given[i] > 2)
                close(given[i]);
        if (close_fd > 0)
            close(close_fd);
        signal(SIGPIPE, SIG_DFL);
        sigprocmask(SIG_SETMASK, child_mask, nullptr);
        execvp(program, argv);
        char msg[512];
        int n = snprintf(msg, sizeof msg, "execv(%s): %s\n", program, strerror(errno));
        if (n > 0)
            ovk_write_all(2, msg, static_cast<size_t>(n) < sizeof msg ? static_cast<size_t>(n) : sizeof msg - 1);
        _exit(127);
    }
    return pid;
}

// Closes the descriptors handed to a launcher.
void close_handed(int in_fd, int out_fd, int err_fd)
{
    const int given[3] = {in_fd, out_fd, err_fd};
    for (int i = 0; i < 3; i++) {
        if (given[i] <= 0)
            continue;
        bool seen = false;
        for (int j = 0; j < i; j++)
            seen = seen || given[j] == given[i];
        if (!seen)
            close(given[i]);
    }
}

int launch(const char* program, int wait, int in_fd, int out_fd, int err_fd, int close_fd, char** argv,
           const char* dup_msg)
{
    sigset_t old;
    block_sigchld(&old);
    pid_t pid = spawn(program, in_fd, out_fd, err_fd, close_fd, argv, &old, dup_msg);
    close_handed(in_fd, out_fd, err_fd);
    if (pid < 0) {
        sigprocmask(SIG_SETMASK, &old, nullptr);
        return -1;
    }
    if (OVK_PrintDebug())
        fprintf(stderr, "Child PID for %s is %d\n", program, static_cast<int>(pid));
    int result = 0;
    if (!wait) {
        ovk_last_child = pid;
    } else {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        result = child_result(status);
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return result;
}

}  // namespace

void ovk_collect_children()
{
    int saved = errno;
    for (;;) {
        int status;
        pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid <= 0) {
            if (pid < 0 && errno != ECHILD) {
                static const char msg[] = "wait: waitpid failed\n";
                ovk_write_all(2, msg, sizeof msg - 1);
            }
            break;
        }
        unsigned slot = reaped_next % (sizeof reaped / sizeof reaped[0]);
        reaped_next++;
        reaped[slot].pid = pid;
        reaped[slot].status = status;
        if (OVK_PrintDebug()) {
            char msg[96];
            int n = WIFSIGNALED(status)
                        ? snprintf(msg, sizeof msg, "Child %d died with signal %d\n", static_cast<int>(pid),
                                   WTERMSIG(status))
                        : snprintf(msg, sizeof msg, "Child %d exited with value %d\n", static_cast<int>(pid),
                                   WEXITSTATUS(status));
            if (n > 0)
                ovk_write_all(2, msg, static_cast<size_t>(n));
        }
    }
    errno = saved;
}

int ovk_wait_child(pid_t pid)
{
    if (pid <= 0)
        return -1;
    sigset_t old;
    block_sigchld(&old);
    int status = 0;
    int result = -1;
    pid_t r;
    while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (r == pid) {
        result = child_result(status);
    } else {
        for (auto& child : reaped) {
            if (child.pid == pid) {
                result = child_result(child.status);
                child.pid = 0;
                break;
            }
        }
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return result;
}

void OVK_BackTrace()
{
    void* frames[65];
    int n = backtrace(frames, 65);
    char head[64];
    int len = snprintf(head, sizeof head, "Process %d Stack dump:\n\n", getpid());
    ovk_write_all(2, head, static_cast<size_t>(len));
    char** names = backtrace_symbols(frames, n);
    for (int i = 1; i < n; i++) {
        fprintf(stderr, "\t%s\n", names ? names[i] : "?");
    }
    fputs("\n", stderr);
    fflush(stderr);
    free(names);
}

// ---------------------------------------------------------------------------
// Launchers
// ---------------------------------------------------------------------------

int OVK_ExecProgram(const char* program, int wait, int in_fd, int out_fd, int err_fd, int close_fd, ...)
{
    std::vector<std::string> args{program};
    va_list ap;
    va_start(ap, close_fd);
    for (const char* arg; args.size() < 16 && (arg = va_arg(ap, const char*)) != nullptr;)
        args.emplace_back(arg);
    va_end(ap);
    std::vector<char*> argv = ovk_argv(args);
    return launch(program, wait, in_fd, out_fd, err_fd, close_fd, argv.data(), "dup / ExecProgram");
}

int OVK_ExecProgramV(const char* program, int wait, int in_fd, int out_fd, int err_fd, int close_fd,
                     char** argv)
{
    if (OVK_PrintDebug()) {
        fputs("ExecProgramV: ", stderr);
        for (char** a = argv; *a; a++)
            fprintf(stderr, "'%s' ", *a);
        fputc('\n', stderr);
    }
    return launch(program, wait, in_fd, out_fd, err_fd, close_fd, argv, "dup / ExecProgramV");
}

std::vector<char*> ovk_argv(std::vector<std::string>& words)
{
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    return argv;
}

int OVK_RunCommand(const char* command, char** argv)
{
    const char* root = OVK_InstallPath();
    char path[4096];
    int n = snprintf(path, sizeof path, "%s/bin/%s", root ? root : "", command);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path)
        return -1;
    argv[0] = path;
    return OVK_ExecProgramV(path, 0, 0, 0, 0, 0, argv);
}

// ---------------------------------------------------------------------------
// Searches
// ---------------------------------------------------------------------------

const char* OVK_ValidProgram(const char* name)
{
    static char found[4096];
    const char* path = getenv("PATH");
    if (!path || !name)
        return nullptr;
    std::string list(path);
    size_t start = 0;
    for (;;) {
        size_t end = list.find(':', start);
        std::string entry = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!entry.empty() && entry[0] == '~') {
            const char* home = getenv("HOME");
            entry = std::string(home ? home : ".") + entry.substr(1);
        }
        std::string candidate = entry.empty() ? std::string() : entry + "/";
        candidate += "./";
        candidate += name;
        if (candidate.size() < sizeof found && access(candidate.c_str(), X_OK) == 0 &&
            realpath(candidate.c_str(), found))
            return found;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return nullptr;
}

namespace {
char dir_stack[10][4096];
int dir_depth;
}  // namespace

void OVK_PushDir(const char* dir)
{
    if (dir_depth >= 10) {
        fputs("ERROR: Too many curdirs. FIX IT!\n", stderr);
        return;
    }
    if (!getcwd(dir_stack[dir_depth], sizeof dir_stack[0]))
        dir_stack[dir_depth][0] = '\0';
    dir_depth++;
    if (chdir(dir) < 0)
        fprintf(stderr, "chdir(push: %s): %s\n", dir, strerror(errno));
}

void OVK_PopDir()
{
    if (dir_depth <= 0)
        return;
    dir_depth--;
    if (chdir(dir_stack[dir_depth]) < 0)
        perror("chdir(pop)");
}

// Spooler daemons run as root or as a system account (daemon, lp); a process
// of an ordinary user never counts, whatever it calls itself.
constexpr uid_t FIRST_USER_UID = 1000;

int OVK_ProcessRunning(const char* name)
{
    DIR* dir = opendir("/proc");
    if (!dir)
        return 0;
    int result = 0;
    for (struct dirent* e; !result && (e = readdir(dir)) != nullptr;) {
        // Only the numbered entries are processes ("self" is one of them again).
        if (!isdigit(static_cast<unsigned char>(e->d_name[0])))
            continue;
        char path[NAME_MAX + 8];
        snprintf(path, sizeof path, "%s/stat", e->d_name);
        int fd = openat(dirfd(dir), path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        // The file has the owner of the process, as its folder has.
        struct stat st;
        char text[128];
        ssize_t n = fstat(fd, &st) == 0 && st.st_uid < FIRST_USER_UID ? read(fd, text, sizeof text - 1) : -1;
        close(fd);
        if (n <= 0)
            continue;
        text[n] = '\0';
        int pid = 0;
        char command[64] = "";
        if (sscanf(text, "%d (%63[^)]", &pid, command) == 2 && !strcmp(command, name)) {
            result = pid;
            if (OVK_PrintDebug())
                fprintf(stderr, "Found process %s at PID %d\n", name, pid);
        }
    }
    closedir(dir);
    return result;
}

}  // namespace ovk
