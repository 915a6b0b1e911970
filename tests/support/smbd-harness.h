// Test helper: a private Samba smbd on 127.0.0.1:445 of the caller's network
// namespace (which must be a private one, where smbclient runs too), with a
// configuration and lock, state, cache, private and pid folders of its own,
// a Unix account of its own (files bound over /etc/passwd, /etc/shadow and
// /etc/group in smbd's private mounts) whose SMB password smbpasswd sets,
// and a printable share "lp" whose print command moves each job into the
// folder the test reads.  The machine's own Samba configuration and state
// are never used.
#ifndef OVK_TEST_SMBD_HARNESS_H
#define OVK_TEST_SMBD_HARNESS_H

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "run-program.h"
#include "sandbox.h"

namespace ovk_test {

class Smbd {
public:
    static constexpr const char* USER = "ovksmb";
    static constexpr const char* WORKGROUP = "ORVEXTEST";
    static constexpr const char* SHARE = "lp";

    // Why no private smbd can run here, or "".
    static std::string missing()
    {
        if (geteuid() != 0)
            return "a private smbd needs root for its namespaces and account";
        for (const char* program : {"/usr/sbin/smbd", "/usr/bin/smbpasswd", "/usr/bin/smbclient"})
            if (access(program, X_OK) < 0)
                return std::string(program) + " is missing (tests/install-deps.sh installs samba and smbclient)";
        return "";
    }

    // Starts smbd with the account's SMB password; ok() tells whether it listens.
    explicit Smbd(const std::string& password)
    {
        for (const char* sub : {"lock", "state", "cache", "private", "pid", "ncalrpc", "etc", "spool", "received"})
            mkdir((dir_ / sub).c_str(), 0755);
        chmod((dir_ / "spool").c_str(), 01777);
        chmod((dir_ / "received").c_str(), 01777);
        write_file(dir_ / "printcap", std::string(SHARE) + "|" + SHARE + ":\n");
        write_file(config(), smb_conf());
        write_file(dir_ / "etc/passwd", read_file("/etc/passwd") + USER + ":x:64999:64999:Orvex SMB test:/nonexistent:/usr/sbin/nologin\n");
        write_file(dir_ / "etc/shadow", read_file("/etc/shadow") + USER + ":!:19000:0:99999:7:::\n", 0640);
        write_file(dir_ / "etc/group", read_file("/etc/group") + USER + ":x:64999:\n");

        // In a process namespace of its own, smbd's helpers (which start
        // sessions of their own) end with it.
        ProgramRun run({"/usr/bin/unshare", "--pid", "--fork", "--kill-child", "/usr/sbin/smbd", "--foreground",
                        "--debug-stdout", "-s", config()});
        std::string d = dir_.path, pw = password;
        run.in_child = [d, pw] { return private_account(d) && set_password(d, pw); };
        server_ = std::make_unique<Program>(run);
        for (int i = 0; i < 200 && server_->running() && !listening(); i++)
            usleep(100000);
        ok_ = listening();
    }

    ~Smbd()
    {
        if (server_)
            server_->stop(SIGKILL);  // the namespace ends with all of smbd
    }
    Smbd(const Smbd&) = delete;
    Smbd& operator=(const Smbd&) = delete;

    bool ok() const { return ok_; }
    // What smbd said so far (for a failed test).
    std::string log() const { return (server_ ? server_->err() : "") + read_file(dir_ / "log.smbd"); }
    // smbd's own folder (its configuration, state and what it received).
    const std::string& dir() const { return dir_.path; }

    // The jobs the share has received, in the order of their spool names.
    std::vector<std::string> jobs() const
    {
        std::vector<std::string> names, out;
        if (DIR* d = opendir((dir_ / "received").c_str())) {
            for (struct dirent* e; (e = readdir(d)) != nullptr;)
                if (e->d_name[0] != '.')
                    names.push_back(e->d_name);
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        for (const auto& n : names)
            out.push_back(read_file(dir_ / ("received/" + n)));
        return out;
    }

    // Waits until the share has received n jobs; true when it has.
    bool wait_for_jobs(size_t n, int seconds = 60) const
    {
        for (int i = 0; i < seconds * 10; i++) {
            if (jobs().size() >= n)
                return true;
            usleep(100000);
        }
        return false;
    }

private:
    std::string config() const { return dir_ / "smb.conf"; }

    std::string smb_conf() const
    {
        const std::string& d = dir_.path;
        return "[global]\n"
               "  workgroup = " + std::string(WORKGROUP) + "\n"
               "  netbios name = ORVEXSMBD\n"
               "  server role = standalone server\n"
               "  map to guest = never\n"
               "  lock directory = " + d + "/lock\n"
               "  state directory = " + d + "/state\n"
               "  cache directory = " + d + "/cache\n"
               "  private dir = " + d + "/private\n"
               "  binddns dir = " + d + "/private\n"
               "  pid directory = " + d + "/pid\n"
               "  ncalrpc dir = " + d + "/ncalrpc\n"
               "  passdb backend = tdbsam:" + d + "/private/passdb.tdb\n"
               "  log file = " + d + "/log.smbd\n"
               "  log level = 1\n"
               "  interfaces = 127.0.0.1\n"
               "  bind interfaces only = yes\n"
               "  smb ports = 445\n"
               "  disable netbios = yes\n"
               "  load printers = no\n"
               "  printing = bsd\n"
               "  printcap name = " + d + "/printcap\n"
               "  lpq command = /bin/true\n"
               "  lprm command = /bin/true\n"
               "[" + std::string(SHARE) + "]\n"
               "  path = " + d + "/spool\n"
               "  printable = yes\n"
               "  print command = f=$(basename %s); /bin/cp %s " + d + "/received/.$f && /bin/mv " + d +
               "/received/.$f " + d + "/received/$f; /bin/rm -f %s\n";
    }

    // In smbd's child: private mounts in which the account exists.
    static bool private_account(const std::string& d)
    {
        if (!enter_private_mounts())
            return false;
        for (const char* f : {"passwd", "shadow", "group"})
            if (mount((d + "/etc/" + f).c_str(), (std::string("/etc/") + f).c_str(), nullptr, MS_BIND, nullptr) < 0)
                return false;
        return true;
    }

    // In smbd's child: smbpasswd -a sets the account's SMB password, read from a pipe.
    static bool set_password(const std::string& d, const std::string& password)
    {
        int fds[2];
        if (pipe(fds) < 0)
            return false;
        std::string twice = password + "\n" + password + "\n";
        if (write(fds[1], twice.data(), twice.size()) != static_cast<ssize_t>(twice.size()))
            return false;
        close(fds[1]);
        pid_t pid = fork();
        if (pid == 0) {
            dup2(fds[0], 0);
            execl("/usr/bin/smbpasswd", "smbpasswd", "-c", (d + "/smb.conf").c_str(), "-a", "-s", USER, nullptr);
            _exit(127);
        }
        close(fds[0]);
        int status = 0;
        return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    static bool listening()
    {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in a;
        memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(445);
        bool ok = connect(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof a) == 0;
        close(fd);
        return ok;
    }

    TempDir dir_;
    std::unique_ptr<Program> server_;
    bool ok_ = false;
};

}  // namespace ovk_test

// Skips the current test when no private smbd can run here (fails under CI).
#define OVK_REQUIRE_SMBD() OVK_REQUIRE(ovk_test::Smbd::missing())

#endif
