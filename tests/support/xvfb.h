// Test helper: a private X server (Xvfb) for tests of the dialog, started on
// a free display number and stopped at the end of the test program.
#ifndef OVK_TEST_XVFB_H
#define OVK_TEST_XVFB_H

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace ovk_test {

class Xvfb {
public:
    // Starts Xvfb and sets $DISPLAY; display() is empty when it could not start.
    Xvfb()
    {
        int fds[2];
        if (pipe(fds) < 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char buf[32] = "";
        ssize_t n = pid_ > 0 ? read(fds[0], buf, sizeof buf - 1) : -1;
        close(fds[0]);
        if (n > 0) {
            buf[n] = '\0';
            display_ = ":" + std::to_string(atoi(buf));
            setenv("DISPLAY", display_.c_str(), 1);
        }
    }
    ~Xvfb()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace ovk_test

#endif
