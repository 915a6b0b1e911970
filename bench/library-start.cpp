// The library's start on a configuration, timed: each run starts the library
// in a child process of its own (a start is once per process) and reports
// how long ovk_load_config took; the mean and the fastest run are printed.
//
//   bench-library-start CONFIG [RUNS]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ovk-private.h"
#include "printsys.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        fputs("usage: bench-library-start CONFIG [RUNS]\n", stderr);
        return 2;
    }
    int runs = argc > 2 ? atoi(argv[2]) : 20;
    std::vector<double> ms;
    for (int i = 0; i < runs; i++) {
        int fds[2];
        if (pipe(fds) != 0)
            return 1;
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            auto t0 = std::chrono::steady_clock::now();
            int ok = ovk::ovk_load_config(argv[1], nullptr, 0);
            double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            if (!ok)
                took = -1;
            int queues = ok ? ovk::backend->GetNumQueues() : 0;
            if (write(fds[1], &took, sizeof took) != sizeof took || write(fds[1], &queues, sizeof queues) < 0)
                _exit(1);
            _exit(0);
        }
        close(fds[1]);
        double took = -1;
        int queues = 0;
        if (read(fds[0], &took, sizeof took) != sizeof took || took < 0 || read(fds[0], &queues, sizeof queues) < 0) {
            fprintf(stderr, "bench-library-start: the library did not start on %s\n", argv[1]);
            return 1;
        }
        close(fds[0]);
        waitpid(pid, nullptr, 0);
        ms.push_back(took);
        if (i == 0)
            printf("%d queues\n", queues);
    }
    double mean = 0;
    for (double m : ms)
        mean += m / ms.size();
    printf("library start: mean %.2f ms, fastest %.2f ms (%d runs)\n", mean, *std::min_element(ms.begin(), ms.end()),
           runs);
    return 0;
}
