// Test helper: runs a built program of the package as a child process with a
// given argument vector, standard input and extra environment (optionally in
// the background, or after a set-up step in the child such as private
// mounts), and collects its exit status, standard output and standard error.
#ifndef OVK_TEST_RUN_PROGRAM_H
#define OVK_TEST_RUN_PROGRAM_H

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sandbox.h"

namespace ovk_test {

struct ProgramRun {
    std::vector<std::string> argv;  // argv[0] is the program's path unless path is given
    std::string path;               // the program to run when argv[0] names something else
    std::string input;              // standard input
    std::vector<std::string> env;   // "NAME=value" entries set for the child
    std::string output_path;        // standard output goes to this file when set
    std::string input_path;         // standard input comes from this file when set
    std::function<bool()> in_child; // runs in the child before the program starts (false: status 125)

    ProgramRun(std::vector<std::string> args, std::string stdin_text = "")
        : argv(std::move(args)), input(std::move(stdin_text))
    {
    }
};

struct RunResult {
    int status = -1;  // exit status, or 100 + signal when killed
    std::string out;  // standard output (empty when output_path was given)
    std::string err;  // standard error
};

// Path of a program built in this build tree, e.g. built_program("tools/pscolor").
inline std::string built_program(const std::string& relative)
{
    return std::string(OVK_BUILD_DIR) + "/" + relative;
}

// A program started in the background: its standard error can be watched
// while it runs, and wait() collects the result.
class Program {
public:
    explicit Program(const ProgramRun& run) : output_given_(!run.output_path.empty())
    {
        std::string in_path = run.input_path.empty() ? tmp_ / "stdin" : run.input_path;
        if (run.input_path.empty())
            write_file(in_path, run.input);
        out_path_ = output_given_ ? run.output_path : tmp_ / "stdout";
        err_path_ = tmp_ / "stderr";

        std::vector<char*> argv;
        for (auto& a : run.argv)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);

        fflush(stdout);
        fflush(stderr);
        pid_ = fork();
        if (pid_ == 0) {
            int in = open(in_path.c_str(), O_RDONLY);
            int out = open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0 || err < 0)
                _exit(126);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            for (auto& e : run.env)
                putenv(const_cast<char*>(e.c_str()));
            if (run.in_child && !run.in_child())
                _exit(125);
            execv(run.path.empty() ? argv[0] : run.path.c_str(), argv.data());
            _exit(127);
        }
    }

    ~Program()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }

    // True while the program runs (an ended one is collected).
    bool running() { return pid_ > 0 && !reap(WNOHANG); }

    // What the program has written on standard error so far.
    std::string err() const { return read_file(err_path_); }

    // Waits up to seconds for text to appear on standard error; true when it did.
    bool wait_for_err(const std::string& text, int seconds = 30) const
    {
        for (int i = 0; i < seconds * 20; i++) {
            if (err().find(text) != std::string::npos)
                return true;
            usleep(50000);
        }
        return false;
    }

    // Waits for the program to end and collects what it wrote.
    RunResult wait()
    {
        if (pid_ > 0 && !reap(0))
            pid_ = -1;
        return collect();
    }

    // Ends the program: sig, then SIGKILL when it has not ended after seconds.
    RunResult stop(int sig = SIGTERM, int seconds = 10)
    {
        if (pid_ > 0) {
            kill(pid_, sig);
            for (int i = 0; i < seconds * 20 && !reap(WNOHANG); i++)
                usleep(50000);
            if (pid_ > 0) {
                kill(pid_, SIGKILL);
                wait();
            }
        }
        return collect();
    }

private:
    // Collects the child if it has ended (flags 0: waits for it); true when collected.
    bool reap(int flags)
    {
        int st = 0;
        if (waitpid(pid_, &st, flags) != pid_)
            return false;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 100 + WTERMSIG(st) : -1;
        pid_ = -1;
        return true;
    }

    RunResult collect() const
    {
        RunResult result;
        result.status = status_;
        if (!output_given_)
            result.out = read_file(out_path_);
        result.err = err();
        return result;
    }

    TempDir tmp_;
    int status_ = -1;
    bool output_given_;
    std::string out_path_, err_path_;
    pid_t pid_ = -1;
};

// Runs the program and waits for it.
inline RunResult run_program(const ProgramRun& run)
{
    return Program(run).wait();
}

}  // namespace ovk_test

#endif
