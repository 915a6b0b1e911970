// Adding one queue to a large printcap: run inside the spooler sandbox (see
// bench/printcap-add.sh), it starts the library on a configuration of the
// sandbox's spooler, then adds one queue through the adapter as the printer
// registry does, and prints how long the start and the addition took.
//
// Usage: bench-printcap-add CONFIG QUEUE
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "ovk.h"
#include "printsys.h"

using namespace ovk;

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "Usage: %s config queue\n", argv[0]);
        return 2;
    }
    using clock = std::chrono::steady_clock;
    auto seconds = [](clock::time_point a, clock::time_point b) { return std::chrono::duration<double>(b - a).count(); };
    setenv("ORVEX_CONFIG", argv[1], 1);
    auto t0 = clock::now();
    if (!OVK_Init(argv[0], nullptr, 0))
        return 1;
    auto t1 = clock::now();
    QueueHandle* q = backend->AddQueue(argv[2], nullptr, "socket://127.0.0.1:9100", nullptr, nullptr, "QRL II");
    auto t2 = clock::now();
    if (!q) {
        fprintf(stderr, "bench-printcap-add: the queue could not be added\n");
        return 1;
    }
    printf("queues %d start %.3f s add %.3f s\n", backend->GetNumQueues(), seconds(t0, t1), seconds(t1, t2));
    return 0;
}
