// sockfeed: output backend for printers on a raw TCP port.  It finds the
// job's printer through the filter entry, connects to the printer's
// socket_host and socket_port (retrying while the printer is busy), copies
// the printer stream from standard input to the connection, reports what the
// printer sends back, and ends once the back channel has gone quiet after
// the job.  A send that fails, or that the printer leaves unread for longer
// than the printer's socket_timeout, ends the job with a failure of the
// printer, on which the spooler tries the job again.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "ovk.h"

using namespace ovk;

namespace {

// Exit statuses: a printer that cannot be reached or stops taking the job
// is a fault of the printer (OVK_PrinterFaultStatus); a printer without a
// usable address is one of the configuration.
constexpr int EXIT_FAILED = 1;

constexpr int DEFAULT_PORT = 9100;
constexpr size_t BLOCK_SIZE = 8192;
// Seconds of silence after the job that end the wait for back-channel data.
constexpr int DRAIN_SECONDS = 90;
// Seconds a printer may leave the stream unread before the job fails,
// unless the printer's socket_timeout parameter says otherwise.
constexpr int DEFAULT_SEND_TIMEOUT = 300;
// Retry delays while the printer refuses connections (busy with another job).
constexpr int BUSY_DELAY_FIRST = 5;
constexpr int BUSY_DELAY_STEP = 5;
constexpr int BUSY_DELAY_MAX = 30;
constexpr int ERROR_DELAY = 30;

// The connection to the printer and the state of its back channel.
struct Connection {
    int fd = -1;
    bool back_open = true;  // the printer has not closed its sending side
};

// Milliseconds of the monotonic clock.
long long now_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Reads what the printer has sent back, waiting up to wait_ms for it to
// arrive; reports the number of bytes and drops them.  Returns true when data
// came; false when none came in time or the printer closed its side.
bool read_back_channel(Connection& c, int wait_ms)
{
    if (!c.back_open)
        return false;
    struct pollfd pfd = {c.fd, POLLIN, 0};
    int r;
    while ((r = poll(&pfd, 1, wait_ms)) < 0 && errno == EINTR) {
    }
    if (r <= 0)
        return false;
    char buf[BLOCK_SIZE];
    ssize_t n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
        fprintf(stderr, "INFO: Received %u bytes of back-channel data!\n", static_cast<unsigned>(n));
        return true;
    }
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
        c.back_open = false;
    return false;
}

// Sends a whole block.  The printer's back channel is served while the
// printer is not taking data, so that a printer waiting for its status to be
// read does not stall the job.  False, after an "ERROR: " line, when a send
// fails or the printer takes nothing for timeout_s seconds.
bool send_block(Connection& c, const char* buf, size_t n, int timeout_s)
{
    long long deadline = now_ms() + timeout_s * 1000LL;
    size_t sent = 0;
    while (sent < n) {
        long long left = deadline - now_ms();
        if (left <= 0) {
            OVK_FilterError("The printer has taken no data for %d seconds", timeout_s);
            return false;
        }
        struct pollfd pfd = {c.fd, static_cast<short>(POLLOUT | (c.back_open ? POLLIN : 0)), 0};
        int r = poll(&pfd, 1, static_cast<int>(left < INT_MAX ? left : INT_MAX));
        if (r < 0 && errno != EINTR) {
            OVK_FilterError("Unable to send print file to printer: %s", strerror(errno));
            return false;
        }
        if (r <= 0)
            continue;
        if (pfd.revents & POLLIN)
            read_back_channel(c, 0);
        if (!(pfd.revents & (POLLOUT | POLLERR | POLLHUP)))
            continue;
        ssize_t w = send(c.fd, buf + sent, n - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (w > 0) {
            sent += static_cast<size_t>(w);
            deadline = now_ms() + timeout_s * 1000LL;
        } else if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            OVK_FilterError("Unable to send print file to printer: %s", strerror(errno));
            return false;
        }
    }
    return true;
}

// A port number from a printer parameter, or 0 when it is not one.
int parse_port(const char* text)
{
    char* end;
    errno = 0;
    long port = strtol(text, &end, 10);
    if (errno || end == text || *end || port < 1 || port > 65535)
        return 0;
    return static_cast<int>(port);
}

// Connects to the printer, waiting while it is busy; retries without limit.
// Returns the connected socket, or -1 when no socket can be created.
int connect_printer(const char* host, const struct sockaddr_in& addr)
{
    int busy_delay = BUSY_DELAY_FIRST;
    for (;;) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) {
            OVK_FilterError("Unable to create socket: %s", strerror(errno));
            return -1;
        }
        if (connect(fd, reinterpret_cast<const struct sockaddr*>(&addr), sizeof addr) == 0)
            return fd;
        int err = errno;
        close(fd);
        if (err == ECONNREFUSED) {
            fprintf(stderr, "INFO: Network host '%s' is busy; will retry in %d seconds...\n", host, busy_delay);
            sleep(static_cast<unsigned>(busy_delay));
            if (busy_delay < BUSY_DELAY_MAX)
                busy_delay += BUSY_DELAY_STEP;
        } else {
            errno = err;
            perror("ERROR: Unable to connect to printer (retrying in 30 seconds)");
            sleep(ERROR_DELAY);
        }
    }
}

// Copies standard input to the printer block by block; false after the first failure.
bool copy_job(Connection& c, int timeout_s)
{
    char buf[BLOCK_SIZE];
    for (;;) {
        ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            OVK_FilterError("Unable to read print data: %s", strerror(errno));
            return false;
        }
        if (n == 0)
            return true;
        if (!send_block(c, buf, static_cast<size_t>(n), timeout_s))
            return false;
        read_back_channel(c, 0);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Printer* printer = ovk_backend_printer(argc, argv);
    if (!printer)
        return EXIT_FAILED;

    const char* host = OVK_GetParameter(printer, "socket_host");
    if (!OVK_IsNotEmpty(host)) {
        OVK_FilterError("%s", ovk_tr("The address for the printer was not specified."));
        return EXIT_FAILED;
    }
    int port = DEFAULT_PORT;
    if (const char* text = OVK_GetParameter(printer, "socket_port")) {
        if (!(port = parse_port(text))) {
            OVK_FilterError("Invalid printer port '%s'", text);
            return EXIT_FAILED;
        }
    }
    int timeout_s = ovk_get_seconds_parameter(printer, "socket_timeout", DEFAULT_SEND_TIMEOUT);

    struct sockaddr_in addr;
    if (!ovk_resolve_ipv4(host, port, &addr)) {
        OVK_FilterError("Unable to resolve printer address '%s'", host);
        return EXIT_FAILED;
    }
    Connection c;
    if ((c.fd = connect_printer(host, addr)) < 0)
        return OVK_PrinterFaultStatus(EXIT_FAILED);

    // A cancelled job is not cut off in the middle of the transfer; the send
    // timeout still ends a transfer that does not go on.
    OVK_Signal(SIGTERM, SIG_IGN);

    bool ok = copy_job(c, timeout_s);
    if (ok) {
        // The printer sees the end of the job; then its back channel is drained.
        shutdown(c.fd, SHUT_WR);
        while (read_back_channel(c, DRAIN_SECONDS * 1000)) {
        }
    }
    close(c.fd);
    return ok ? OVK_EXIT_PRINTED : OVK_PrinterFaultStatus(EXIT_FAILED);
}
