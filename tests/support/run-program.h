// Test helper: runs a built program of the package as a child process with a
// given argument vector, standard input and extra environment, and collects
// its exit status, standard output and standard error.
#ifndef OVK_TEST_RUN_PROGRAM_H
#define OVK_TEST_RUN_PROGRAM_H

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "sandbox.h"

namespace ovk_test {

struct ProgramRun {
    std::vector<std::string> argv;  // argv[0] is the program's path
    std::string input;              // standard input
    std::vector<std::string> env;   // "NAME=value" entries set for the child
    std::string output_path;        // standard output goes to this file when set
    std::string input_path;         // standard input comes from this file when set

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

// Runs the program and waits for it.
inline RunResult run_program(const ProgramRun& run)
{
    TempDir tmp;
    std::string in_path = run.input_path.empty() ? tmp / "stdin" : run.input_path;
    if (run.input_path.empty())
        write_file(in_path, run.input);
    std::string out_path = run.output_path.empty() ? tmp / "stdout" : run.output_path;
    std::string err_path = tmp / "stderr";

    std::vector<char*> argv;
    for (auto& a : run.argv)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        int in = open(in_path.c_str(), O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (auto& e : run.env)
            putenv(const_cast<char*>(e.c_str()));
        execv(argv[0], argv.data());
        _exit(127);
    }
    RunResult result;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid) {
        if (WIFEXITED(status))
            result.status = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            result.status = 100 + WTERMSIG(status);
    }
    if (run.output_path.empty())
        result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

}  // namespace ovk_test

#endif
