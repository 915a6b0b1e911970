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
    // Display numbers are tried one after the other from a point that depends
    // on the process, since servers that start together compete for them.
    Xvfb()
    {
        int first = 100 + getpid() % 800;
        for (int n = first; n < first + 40 && display_.empty(); n++)
            start(n);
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
    void start(int number)
    {
        std::string display = ":" + std::to_string(number);
        std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (access(socket.c_str(), F_OK) == 0)
            return;  // another server has it
        pid_ = fork();
        if (pid_ == 0) {
            execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid_ < 0)
            return;
        for (int i = 0; i < 500; i++) {  // up to 5 seconds
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;  // it lost the display to another server
                return;
            }
            if (access(socket.c_str(), F_OK) == 0) {
                display_ = display;
                setenv("DISPLAY", display_.c_str(), 1);
                return;
            }
            usleep(10000);
        }
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace ovk_test

#endif
