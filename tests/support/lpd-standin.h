// Test helper: a small line printer daemon on 127.0.0.1 (RFC 1179 receive
// job only).  It answers each connection as the test asks (accept, refuse
// the job, stay silent, close in the middle of the data file) and records
// what each connection brought: the queue, the files in the order they
// came, and the sender's port.  It runs in a thread of the test program.
#ifndef OVK_TEST_LPD_STANDIN_H
#define OVK_TEST_LPD_STANDIN_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "helper-thread.h"

namespace ovk_test {

class LpdStandIn {
public:
    enum class Mode {
        Accept,         // accepts the job and both files
        RefuseJob,      // answers the receive-job command with status 1
        Silent,         // reads the receive-job command and never answers
        CloseMidData,   // closes the connection after 10000 bytes of the data file
    };

    struct File {
        char kind;          // 'c' control file, 'd' data file
        std::string command;  // the subcommand line without its first byte and LF
        std::string data;
    };

    struct Connection {
        int peer_port = 0;
        std::string queue;
        std::vector<File> files;
    };

    // Listens on 127.0.0.1:port; modes[i] answers connection i, the last one all later ones.
    explicit LpdStandIn(std::vector<Mode> modes, int port = 515) : modes_(std::move(modes))
    {
        listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        struct sockaddr_in addr;
        memset(&addr, 0, sizeof addr);
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        if (bind(listen_fd_, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) < 0 ||
            listen(listen_fd_, 8) < 0 || pipe(stop_pipe_) < 0) {
            close(listen_fd_);
            listen_fd_ = -1;
            return;
        }
        thread_ = start_helper_thread([this] { serve(); });
    }

    ~LpdStandIn()
    {
        if (thread_.joinable()) {
            if (write(stop_pipe_[1], "x", 1) < 0) {
            }
            thread_.join();
        }
        for (int fd : {listen_fd_, stop_pipe_[0], stop_pipe_[1]})
            if (fd >= 0)
                close(fd);
    }
    LpdStandIn(const LpdStandIn&) = delete;
    LpdStandIn& operator=(const LpdStandIn&) = delete;

    bool ok() const { return listen_fd_ >= 0; }

    // Waits until n connections have ended; true when they have.
    bool wait_for(size_t n, int seconds = 60)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return ended_.wait_for(lock, std::chrono::seconds(seconds), [&] { return finished_ >= n; });
    }

    std::vector<Connection> connections()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return connections_;
    }

private:
    // Waits for fd to become readable or for the stop; false on stop.
    bool wait(int fd)
    {
        struct pollfd pfd[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        while (poll(pfd, 2, -1) < 0) {
        }
        return !(pfd[1].revents & POLLIN);
    }

    // Reads up to a line feed; false at end of file or stop.
    bool read_line(int fd, std::string& line)
    {
        line.clear();
        for (char c;;) {
            if (!wait(fd) || recv(fd, &c, 1, 0) != 1)
                return false;
            if (c == '\n')
                return true;
            line += c;
        }
    }

    // Reads n bytes (or up to limit of them); false when fewer came.
    bool read_bytes(int fd, size_t n, std::string& out)
    {
        char buf[65536];
        while (out.size() < n) {
            if (!wait(fd))
                return false;
            ssize_t r = recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
            if (r <= 0)
                return false;
            out.append(buf, static_cast<size_t>(r));
        }
        return true;
    }

    static void answer(int fd, char status) { send(fd, &status, 1, MSG_NOSIGNAL); }

    void serve()
    {
        while (wait(listen_fd_)) {
            struct sockaddr_in peer;
            socklen_t len = sizeof peer;
            int fd = accept(listen_fd_, reinterpret_cast<struct sockaddr*>(&peer), &len);
            if (fd < 0)
                continue;
            size_t index;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                index = connections_.size();
                connections_.emplace_back();
                connections_[index].peer_port = ntohs(peer.sin_port);
            }
            Mode mode = modes_.empty() ? Mode::Accept : modes_[std::min(index, modes_.size() - 1)];
            take(fd, index, mode);
            close(fd);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                finished_++;
            }
            ended_.notify_all();
        }
    }

    void take(int fd, size_t index, Mode mode)
    {
        std::string line;
        if (!read_line(fd, line) || line.empty() || line[0] != '\002')
            return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            connections_[index].queue = line.substr(1);
        }
        if (mode == Mode::Silent) {
            // Until the sender gives up and closes the connection.
            for (char c; wait(fd) && recv(fd, &c, 1, 0) > 0;) {
            }
            return;
        }
        answer(fd, mode == Mode::RefuseJob ? 1 : 0);
        if (mode == Mode::RefuseJob)
            return;
        while (read_line(fd, line)) {
            if (line.empty() || (line[0] != '\002' && line[0] != '\003'))
                return;
            File f;
            f.kind = line[0] == '\002' ? 'c' : 'd';
            f.command = line.substr(1);
            size_t size = std::stoull(f.command);
            answer(fd, 0);
            if (f.kind == 'd' && mode == Mode::CloseMidData) {
                std::string part;
                read_bytes(fd, std::min<size_t>(size, 10000), part);
                return;
            }
            std::string data;
            bool whole = read_bytes(fd, size + 1, data);
            f.data = data.substr(0, size);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                connections_[index].files.push_back(f);
            }
            if (!whole || data[size] != '\0')
                return;
            answer(fd, 0);
        }
    }

    std::vector<Mode> modes_;
    int listen_fd_ = -1;
    int stop_pipe_[2] = {-1, -1};
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable ended_;
    std::vector<Connection> connections_;
    size_t finished_ = 0;
};

}  // namespace ovk_test

#endif
