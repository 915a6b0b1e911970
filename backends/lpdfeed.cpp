// lpdfeed: output backend for queues of a line printer daemon (RFC 1179,
// TCP port 515).  It finds the job's printer through the filter entry,
// spools the printer stream from standard input into a temporary file (the
// protocol announces the data's size first), connects to the printer's
// lpd_host, optionally from a reserved local port, and hands over one job of
// a control file and a data file, trying again until the server has
// accepted both.  The temporary file is removed on every way out.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <cups/cups.h>

#include "ovk.h"

using namespace ovk;

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;

constexpr int LPD_PORT = 515;
constexpr size_t BLOCK_SIZE = 8192;
constexpr size_t COMMAND_MAX = 1024;
constexpr size_t CONTROL_MAX = 10240;
// Reserved local ports, tried from the first down to the last.
constexpr int RESERVED_FIRST = 732;
constexpr int RESERVED_LAST = 721;
// Longest host, user and class texts and job names of a control file.
constexpr size_t NAME_OCTETS = 31;
constexpr size_t JOB_NAME_OCTETS = 99;
// The status of a command or file whose answer never came: the server closed the connection.
constexpr int STATUS_CLOSED = ECONNRESET;
constexpr const char* FORMATS = "cdfglnoprtv";

// Seconds between tries and for each protocol step; the printer parameters
// lpd_retry and lpd_timeout can change them, 30 seconds each by default.
struct Timing {
    int retry = 30;
    int timeout = 30;
};
Timing timing;

// The queue options that follow the '?' of lpd_queue.
struct QueueOptions {
    bool banner = false;
    char format = 'l';
    bool data_first = false;
    bool reserve = false;
    bool manual_copies = true;
};

// The spooled job, removed by the signal handler too.
char spool_path[1024];

void LPD_OnAlarm(int)
{
}

// Ends the process on SIGTERM (and SIGINT, SIGHUP) without leaving the spooled job behind.
void on_terminate(int sig)
{
    if (spool_path[0])
        unlink(spool_path);
    signal(sig, SIG_DFL);
    raise(sig);
}

void catch_termination()
{
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        OVK_Signal(sig, on_terminate);
}

// A yes/no option: on when the value is empty, "on", "yes" or "true".
bool option_on(const std::string& value)
{
    return value.empty() || !strcasecmp(value.c_str(), "on") || !strcasecmp(value.c_str(), "yes") ||
           !strcasecmp(value.c_str(), "true");
}

// Reads the items name=value joined by '+'; unknown names are passed over.
void parse_queue_options(const std::string& text, QueueOptions& o)
{
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('+', start);
        std::string item = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() + 1 : end + 1;
        size_t eq = item.find('=');
        std::string name = item.substr(0, eq), value = eq == std::string::npos ? "" : item.substr(eq + 1);
        if (eq == std::string::npos)
            continue;
        if (!strcasecmp(name.c_str(), "banner")) {
            o.banner = option_on(value);
        } else if (!strcasecmp(name.c_str(), "reserve")) {
            o.reserve = option_on(value);
        } else if (!strcasecmp(name.c_str(), "manual_copies")) {
            o.manual_copies = option_on(value);
        } else if (!strcasecmp(name.c_str(), "format") && !value.empty()) {
            char c = static_cast<char>(tolower(static_cast<unsigned char>(value[0])));
            if (c && strchr(FORMATS, c))
                o.format = c;
            else
                fprintf(stderr, "ERROR: Unknown format character \"%c\"\n", value[0]);
        } else if (!strcasecmp(name.c_str(), "order") && !value.empty()) {
            if (!strcasecmp(value.c_str(), "control,data"))
                o.data_first = false;
            else if (!strcasecmp(value.c_str(), "data,control"))
                o.data_first = true;
            else
                fprintf(stderr, "ERROR: Unknown file order \"%s\"\n", value.c_str());
        }
    }
}

// A text for a control-file line: at most max octets, control characters
// and blanks (which would end a file name) replaced by '_'.
std::string control_text(const char* text, size_t max)
{
    std::string out(text ? text : "");
    if (out.size() > max)
        out.resize(max);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == ' ')
            c = '_';
    return out;
}

// Sends the whole buffer; length, or -1 when a send fails.
ssize_t LPD_Write(int fd, const char* buf, size_t length)
{
    for (size_t sent = 0; sent < length;) {
        ssize_t n = send(fd, buf + sent, length - sent, MSG_NOSIGNAL);
        if (n < 0)
            return -1;
        sent += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(length);
}

// Reads the server's status byte under the alarm: the byte, the low byte of
// errno when the read fails, or STATUS_CLOSED when the connection ended.
int read_status(int fd)
{
    unsigned char status;
    alarm(static_cast<unsigned>(timing.timeout));
    ssize_t n = recv(fd, &status, 1, 0);
    int err = errno;
    alarm(0);
    if (n == 1)
        return status;
    if (n < 0 && (err & 0xff))
        return err & 0xff;
    return STATUS_CLOSED;
}

// Sends one protocol message and returns the server's status (0: accepted),
// or -1 when the message cannot be sent in full.
int lpd_command(int fd, const char* format, ...)
{
    char buf[COMMAND_MAX];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (n < 0 || static_cast<size_t>(n) >= sizeof buf)
        return -1;
    fprintf(stderr, "DEBUG: lpd_command %2.2x %s", static_cast<unsigned char>(buf[0]), buf + 1);
    fprintf(stderr, "DEBUG: Sending command string (%d bytes)...\n", n);
    alarm(static_cast<unsigned>(timing.timeout));
    ssize_t sent = LPD_Write(fd, buf, static_cast<size_t>(n));
    alarm(0);
    if (sent != n)
        return -1;
    fputs("DEBUG: Reading command status...\n", stderr);
    int status = read_status(fd);
    fprintf(stderr, "DEBUG: lpd_command returning %d\n", status);
    return status;
}

// The backend's own reserved-port binder: an IPv4 stream socket bound to
// *port, or the next lower port while ports are in use, down to the last
// reserved one.  The socket with *port its port, or -1.
int rresvport(int* port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    struct sockaddr_in local;
    memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    while (*port >= RESERVED_LAST) {
        local.sin_port = htons(static_cast<uint16_t>(*port));
        if (bind(fd, reinterpret_cast<struct sockaddr*>(&local), sizeof local) == 0)
            return fd;
        if (errno != EADDRINUSE)
            break;
        (*port)--;
    }
    int err = *port < RESERVED_LAST ? EAGAIN : errno;
    close(fd);
    errno = err;
    return -1;
}

// Connects to the server, from a reserved port when asked and running as
// root; tries without limit.  The socket (port: the local port, or 515 for
// an ordinary socket), or -1 when no socket can be created.
int connect_server(const char* host, const struct sockaddr_in& server, bool reserve, int* port)
{
    *port = RESERVED_FIRST;
    for (;;) {
        int fd;
        if (reserve && geteuid() == 0) {
            if ((fd = rresvport(port)) < 0) {
                perror("ERROR: Unable to reserve port");
                *port = RESERVED_FIRST;
                sleep(static_cast<unsigned>(timing.retry));
                continue;
            }
        } else {
            if ((fd = socket(AF_INET, SOCK_STREAM, 0)) < 0) {
                perror("ERROR: Unable to create socket");
                return -1;
            }
            *port = LPD_PORT;
        }
        if (connect(fd, reinterpret_cast<const struct sockaddr*>(&server), sizeof server) == 0)
            return fd;
        int err = errno;
        close(fd);
        if (err == ECONNREFUSED || err == EHOSTDOWN || err == EHOSTUNREACH) {
            fprintf(stderr, "WARNING: Network host '%s' is busy, down, or unreachable; will retry in %d seconds...\n",
                    host, timing.retry);
            sleep(static_cast<unsigned>(timing.retry));
        } else if (err == EADDRINUSE || err == EADDRNOTAVAIL) {
            // The reserved port is still bound to an earlier connection to this server.
            if (--*port < RESERVED_LAST)
                *port = RESERVED_FIRST;
        } else {
            errno = err;
            perror("ERROR: Unable to connect to printer");
            sleep(static_cast<unsigned>(timing.retry));
        }
    }
}

// One job as it goes to the server.
struct Job {
    const char* queue;
    std::string host;  // the local host, as the control file names it
    int number;        // process id modulo 1000
    std::string control;
    FILE* data;
    long long size;
};

// Sends the control file after its command; its status (0: accepted).
int send_control(int fd, const Job& job)
{
    int status = lpd_command(fd, "\002%d cfA%03.3d%s\n", static_cast<int>(job.control.size()), job.number,
                             job.host.c_str());
    if (status == 0) {
        fprintf(stderr, "INFO: Sending control file (%lu bytes)\n", static_cast<unsigned long>(job.control.size()));
        alarm(static_cast<unsigned>(timing.timeout));
        ssize_t n = LPD_Write(fd, job.control.c_str(), job.control.size() + 1);
        int err = errno;
        alarm(0);
        if (n != static_cast<ssize_t>(job.control.size() + 1)) {
            errno = err;
            perror("ERROR: Unable to write control file");
            status = err ? err : STATUS_CLOSED;
        } else {
            status = read_status(fd);
        }
    }
    if (status == 0)
        fputs("INFO: Control file sent successfully\n", stderr);
    else
        fprintf(stderr, "ERROR: Remote host did not accept control file (%d)\n", status);
    return status;
}

// Sends the data file after its command, block by block, each block under
// the alarm; its status (0: accepted).
int send_data(int fd, const Job& job)
{
    int status = lpd_command(fd, "\003%lld dfA%03.3d%s\n", job.size, job.number, job.host.c_str());
    if (status == 0) {
        fprintf(stderr, "INFO: Sending data file (%lld bytes)\n", job.size);
        rewind(job.data);
        char buf[BLOCK_SIZE];
        long long sent = 0;
        int err = 0;
        for (size_t n; sent < job.size && (n = fread(buf, 1, sizeof buf, job.data)) > 0;) {
            fprintf(stderr, "INFO: Spooling LPR job, %u%% complete...\n",
                    static_cast<unsigned>(sent * 100 / job.size));
            alarm(static_cast<unsigned>(timing.timeout));
            ssize_t w = LPD_Write(fd, buf, n);
            err = errno;
            alarm(0);
            if (w < 0) {
                errno = err;
                perror("ERROR: Unable to send print file to printer");
                break;
            }
            sent += w;
        }
        alarm(static_cast<unsigned>(timing.timeout));
        bool closed = sent == job.size && LPD_Write(fd, "", 1) == 1;
        if (!closed && sent == job.size)
            err = errno;
        alarm(0);
        if (!closed)
            status = err ? err : EIO;  // the file ended early or the zero byte did not go out
        else
            status = read_status(fd);
    }
    if (status == 0)
        fputs("INFO: Data file sent successfully\n", stderr);
    else
        fprintf(stderr, "ERROR: Remote host did not accept data file (%d)\n", status);
    return status;
}

// The job's control file.
std::string control_file(const Job& job, const char* user, const char* title, const QueueOptions& o)
{
    std::string u = control_text(user, NAME_OCTETS), t = control_text(title, JOB_NAME_OCTETS);
    char file[64];
    snprintf(file, sizeof file, "dfA%03d%s", job.number, job.host.c_str());
    std::string text = "H" + job.host + "\nP" + u + "\nJ" + t + "\n";
    if (o.banner)
        text += "L" + u + "\n";
    text += std::string(1, o.format) + file + "\nU" + file + "\nN" + t + "\n";
    return text.size() < CONTROL_MAX ? text : text.substr(0, CONTROL_MAX - 1);
}

// The whole transfer of the spooled file, tried again until the server
// accepts it; 0 when it did, 1 on a failure that trying again cannot mend.
int LPD_SendJob(const char* host, const char* queue, const char* file, int /*from_stdin*/, const char* user,
                const char* title, int /*copies*/, const QueueOptions& o)
{
    OVK_Signal(SIGALRM, LPD_OnAlarm);
    Job job;
    job.queue = queue;
    char name[256] = "";
    if (gethostname(name, sizeof name - 1) < 0)
        snprintf(name, sizeof name, "localhost");
    job.host = control_text(name, NAME_OCTETS);
    job.number = getpid() % 1000;

    for (;;) {
        struct sockaddr_in server;
        if (!ovk_resolve_ipv4(host, LPD_PORT, &server)) {
            fprintf(stderr, "ERROR: Unable to locate printer '%s' - %s\n", host, cupsLastErrorString());
            return EXIT_FAILED;
        }
        fprintf(stderr, "INFO: Attempting to connect to host %s for printer %s\n", host, queue);
        int port;
        int fd = connect_server(host, server, o.reserve, &port);
        if (fd < 0)
            return OVK_PrinterFaultStatus(EXIT_FAILED);
        fprintf(stderr, "INFO: Connected from port %d...\n", port);
        OVK_Signal(SIGTERM, SIG_IGN);

        struct stat st;
        if (stat(file, &st) < 0) {
            perror("ERROR: unable to stat print file");
            close(fd);
            return EXIT_FAILED;
        }
        job.size = static_cast<long long>(st.st_size);
        if (!(job.data = fopen(file, "rb"))) {
            perror("ERROR: unable to open print file for reading");
            close(fd);
            return EXIT_FAILED;
        }

        int status = lpd_command(fd, "\002%s\n", queue);
        if (status != 0) {
            fprintf(stderr, "ERROR: Remote host did not accept the job for queue '%s' (%d)\n", queue, status);
        } else {
            job.control = control_file(job, user, title, o);
            fprintf(stderr, "DEBUG: Control file is:\n%s", job.control.c_str());
            status = o.data_first ? send_data(fd, job) : send_control(fd, job);
            if (status == 0)
                status = o.data_first ? send_control(fd, job) : send_data(fd, job);
        }
        close(fd);
        fclose(job.data);
        if (status == 0)
            return EXIT_OK;
        catch_termination();
        fprintf(stderr, "INFO: Will try again in %d seconds...\n", timing.retry);
        sleep(static_cast<unsigned>(timing.retry));
    }
}

// Reads the connection parameters and sends the spooled job.
int send_spooled(Printer* printer)
{
    const char* host = OVK_GetParameter(printer, "lpd_host");
    if (!OVK_IsNotEmpty(host)) {
        OVK_FilterError("%s", ovk_tr("The address for the printer was not specified."));
        return EXIT_FAILED;
    }
    const char* value = OVK_GetParameter(printer, "lpd_queue");
    if (!OVK_IsNotEmpty(value)) {
        OVK_FilterError("%s", ovk_tr("Remote printer was not specified."));
        return EXIT_FAILED;
    }
    // The first character stands before the queue's name; options follow '?'.
    std::string text = value;
    size_t mark = text.find('?');
    std::string queue = text.substr(0, mark);
    if (queue.size() < 2) {
        fprintf(stderr, "ERROR: The remote queue '%s' names no queue after its first character\n", queue.c_str());
        return EXIT_FAILED;
    }
    queue.erase(0, 1);
    QueueOptions options;
    if (mark != std::string::npos)
        parse_queue_options(text.substr(mark + 1), options);
    timing.retry = ovk_get_seconds_parameter(printer, "lpd_retry", timing.retry);
    timing.timeout = ovk_get_seconds_parameter(printer, "lpd_timeout", timing.timeout);
    return LPD_SendJob(host, queue.c_str(), spool_path, 1, filter_user_name, filter_job_id, 1, options);
}

}  // namespace

int main(int argc, char** argv)
{
    ovk_probe_parport = 1;
    Printer* printer = ovk_backend_printer(argc, argv);
    if (!printer)
        return EXIT_FAILED;
    setvbuf(stderr, nullptr, _IONBF, 0);
    OVK_Signal(SIGPIPE, SIG_IGN);

    catch_termination();
    int fd = OVK_TempFd(spool_path, sizeof spool_path);
    if (fd < 0) {
        spool_path[0] = '\0';
        perror("ERROR: unable to create temporary file");
        return EXIT_FAILED;
    }
    FILE* spool = fdopen(fd, "wb");
    if (!spool)
        close(fd);
    bool spooled = spool && !OVK_CopyData(stdin, spool);
    if (spool && fclose(spool) != 0)
        spooled = false;
    if (!spooled)
        perror("ERROR: unable to write to temporary file");
    int status = spooled ? send_spooled(printer) : EXIT_FAILED;
    unlink(spool_path);
    return status;
}
