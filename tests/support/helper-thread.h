// Test helper: the threads of the stand-in servers.  They take no signal, so
// that every signal of the test program, the SIGCHLD of the library's
// children above all, reaches the test's own thread: the library's programs
// are single-threaded, and its reaper must never run beside a launcher that
// waits for a child.
#ifndef OVK_TEST_HELPER_THREAD_H
#define OVK_TEST_HELPER_THREAD_H

#include <pthread.h>
#include <signal.h>

#include <thread>
#include <utility>

namespace ovk_test {

// Starts fn in a thread with every signal blocked.
template <typename Fn>
std::thread start_helper_thread(Fn fn)
{
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    std::thread thread(std::move(fn));
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return thread;
}

}  // namespace ovk_test

#endif
