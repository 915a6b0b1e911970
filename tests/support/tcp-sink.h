// Test helper: a printer on a raw TCP port of 127.0.0.1.  It accepts one
// connection after the other, stores what each one sends, and can answer on
// the back channel (also to each request as it comes, for stand-in servers),
// stop reading, or drop the connection, so that tests see how a sender
// copes.  It runs in a thread of the test program.
#ifndef OVK_TEST_TCP_SINK_H
#define OVK_TEST_TCP_SINK_H

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "helper-thread.h"

namespace ovk_test {

// How a TcpSink printer treats each connection.
struct SinkBehaviour {
    std::string reply_at_start;       // sent on the back channel as soon as a connection is taken
    std::string reply_at_end;         // sent after the sender's end of file, before closing
    size_t stall_after = SIZE_MAX;    // stop reading after this many bytes and keep the connection open
    size_t close_after = SIZE_MAX;    // close the connection after this many bytes, leaving the rest unread
    bool hold_open = false;           // after the sender's end of file keep the connection open until stop()
    int receive_buffer = 0;           // socket receive buffer size in bytes (0: the system's)
    size_t faulty = SIZE_MAX;         // stall_after and close_after hold for this many first connections
    // Called after every read with the connection's number and all that it
    // has sent so far; what it returns is sent back at once.  Setting reset
    // drops the connection at that point with a TCP reset.
    std::function<std::string(size_t connection, const std::string& received, bool& reset)> respond;
};

class TcpSink {
public:
    using Behaviour = SinkBehaviour;

    // Listens on 127.0.0.1 at port (0: a free port).  ok() tells whether that worked.
    explicit TcpSink(Behaviour behaviour = {}, int port = 0) : b_(behaviour)
    {
        listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (b_.receive_buffer > 0)
            setsockopt(listen_fd_, SOL_SOCKET, SO_RCVBUF, &b_.receive_buffer, sizeof b_.receive_buffer);
        struct sockaddr_in addr = loopback(port);
        socklen_t len = sizeof addr;
        if (bind(listen_fd_, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) < 0 ||
            listen(listen_fd_, 8) < 0 ||
            getsockname(listen_fd_, reinterpret_cast<struct sockaddr*>(&addr), &len) < 0 || pipe(stop_pipe_) < 0) {
            close(listen_fd_);
            listen_fd_ = -1;
            return;
        }
        port_ = ntohs(addr.sin_port);
        thread_ = start_helper_thread([this] { serve(); });
        // Once the thread waits for connections it holds no lock of the
        // allocator, so that the test may fork children safely.
        std::unique_lock<std::mutex> lock(mutex_);
        ended_.wait(lock, [&] { return serving_; });
    }

    ~TcpSink() { stop(); }
    TcpSink(const TcpSink&) = delete;
    TcpSink& operator=(const TcpSink&) = delete;

    bool ok() const { return listen_fd_ >= 0; }
    int port() const { return port_; }

    // Ends the listener and every connection it holds open.
    void stop()
    {
        if (thread_.joinable()) {
            if (write(stop_pipe_[1], "x", 1) < 0) {
            }
            thread_.join();
        }
        for (int* fd : {&listen_fd_, &stop_pipe_[0], &stop_pipe_[1]}) {
            if (*fd >= 0)
                close(*fd);
            *fd = -1;
        }
    }

    // Waits until n connections have ended (or seconds have passed); true when they have.
    bool wait_for_jobs(size_t n, int seconds = 60)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return ended_.wait_for(lock, std::chrono::seconds(seconds), [&] { return finished_ >= n; });
    }

    // What each connection has sent so far, in the order of the connections.
    std::vector<std::string> jobs()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return jobs_;
    }

    // Bytes received on all connections so far.
    size_t bytes_received()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t n = 0;
        for (auto& j : jobs_)
            n += j.size();
        return n;
    }

    // A port of 127.0.0.1 on which nobody listens at the moment.
    static int free_port()
    {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in addr = loopback(0);
        socklen_t len = sizeof addr;
        int port = -1;
        if (bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) == 0 &&
            getsockname(fd, reinterpret_cast<struct sockaddr*>(&addr), &len) == 0)
            port = ntohs(addr.sin_port);
        close(fd);
        return port;
    }

private:
    static struct sockaddr_in loopback(int port)
    {
        struct sockaddr_in addr;
        memset(&addr, 0, sizeof addr);
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        return addr;
    }

    // Waits for fd to become ready for events or for stop(); false on stop.
    bool wait(int fd, short events)
    {
        struct pollfd pfd[2] = {{fd, events, 0}, {stop_pipe_[0], POLLIN, 0}};
        while (poll(pfd, 2, -1) < 0) {
        }
        return !(pfd[1].revents & POLLIN);
    }

    // Holds the current connection until stop(); false.
    bool wait_for_stop()
    {
        wait(-1, 0);
        return false;
    }

    void send_all(int fd, const std::string& data)
    {
        for (size_t off = 0; off < data.size();) {
            ssize_t n = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            off += static_cast<size_t>(n);
        }
    }

    void serve()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            serving_ = true;
        }
        ended_.notify_all();
        while (wait(listen_fd_, POLLIN)) {
            int fd = accept(listen_fd_, nullptr, nullptr);
            if (fd < 0)
                continue;
            size_t index;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                index = jobs_.size();
                jobs_.emplace_back();
            }
            bool stopped = !take(fd, index);
            close(fd);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                finished_++;
            }
            ended_.notify_all();
            if (stopped)
                return;
        }
    }

    // Serves one connection; false when stop() came meanwhile.
    bool take(int fd, size_t index)
    {
        send_all(fd, b_.reply_at_start);
        bool faulty = index < b_.faulty;
        size_t stall_after = faulty ? b_.stall_after : SIZE_MAX, close_after = faulty ? b_.close_after : SIZE_MAX;
        size_t received = 0;
        char buf[65536];
        for (;;) {
            if (received >= stall_after)
                return wait_for_stop();
            if (received >= close_after)
                return true;
            if (!wait(fd, POLLIN))
                return false;
            size_t room = std::min(sizeof buf, std::min(stall_after, close_after) - received);
            ssize_t n = recv(fd, buf, room, 0);
            if (n <= 0)
                break;
            received += static_cast<size_t>(n);
            std::string so_far;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                jobs_[index].append(buf, static_cast<size_t>(n));
                so_far = jobs_[index];
            }
            if (b_.respond) {
                bool reset = false;
                send_all(fd, b_.respond(index, so_far, reset));
                if (reset) {
                    struct linger abort_close = {1, 0};
                    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_close, sizeof abort_close);
                    return true;
                }
            }
        }
        send_all(fd, b_.reply_at_end);
        return b_.hold_open ? wait_for_stop() : true;
    }

    Behaviour b_;
    int listen_fd_ = -1;
    int port_ = 0;
    int stop_pipe_[2] = {-1, -1};
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable ended_;
    std::vector<std::string> jobs_;
    size_t finished_ = 0;
    bool serving_ = false;
};

// In a child process: a private network namespace whose loopback is up, so
// that fixed ports (9100, 515, 631) are free and nothing reaches the machine's.
inline bool enter_private_network()
{
    if (unshare(CLONE_NEWNET) < 0)
        return false;
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING);
    ok = ok && ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    if (fd >= 0)
        close(fd);
    return ok;
}

}  // namespace ovk_test

#endif
