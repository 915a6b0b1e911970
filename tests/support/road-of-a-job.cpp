// The road of one job, end to end, run as root inside the spooler sandbox
// (spooler-sandbox.sh) beside a real BSD lpd or LPRng: a private installation
// of the package with its configuration, a printer added through the library
// on a raw TCP port of 127.0.0.1, a PostScript file printed with
// "vexmo --no-gui -P <queue>", and the QRL II stream that reaches the TCP
// printer, stored, parsed and decoded.  With "--connection smb" the printer
// is the printable share of a private smbd in the sandbox instead, reached
// through smbfeed and the real smbclient with a user and password.
//
//   road-of-a-job [options] [-- VEXMO-ARGUMENT...]
//
//   --dir DIR       work folder: DIR/root is the installation, DIR/stream.qrl2
//                   the stream (default /tmp/road-of-a-job, gone with the sandbox)
//   --out FILE      where the stream is stored instead
//   --build DIR     install this build tree with "cmake --install" (default:
//                   the tree this program was built in)
//   --tree DIR      copy this installed tree instead
//   --document FILE the PostScript file to print (default: two pages of text)
//   --queue NAME    the queue to add (default "road")
//   --port N        the TCP printer's port (default 9100)
//   --connection C  "socket" (the default) or "smb"
//   --jobs N        streams to wait for (default 1)
//   --timeout S     seconds to wait for them (default 120)
//   --faulty N      the printer closes each of its first N connections
//                   after 1000 bytes, as a printer that fails does; the
//                   spooler has to print the job again (default 0)
//   --debug         turn on the package's debug traces (filters append to
//                   /tmp/ovk-filter.dbg, shown when a step fails)
//
// After "--" the arguments go to vexmo after "--no-gui -P <queue>" in place of
// the document; vexmo's standard input is this program's.  Under BSD LPR the
// queue's entry has if=<root>/filters/qrl2feed, af=-P<queue> and lp=/dev/null
// and qrl2feed starts sockfeed (or smbfeed) itself; under LPRng
// lp=|<root>/filters/sockfeed (or smbfeed) is the queue's output pipe.  The
// last line tells where the stream landed:
// "QRL II stream of 2 pages, 123456 bytes, stored in DIR/stream.qrl2".  Exit
// status 0 when the stream decodes, 1 when a step fails (the message says
// which), 2 for a bad command line.  With --faulty the stream is what the
// connections after the faulty ones received.
#include <dirent.h>
#include <fcntl.h>
#include <getopt.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "driver-fixture.h"
#include "ovk.h"
#include "ppd.h"
#include "smbd-harness.h"

using namespace ovk_test;

namespace {

struct Road {
    std::string system;  // "bsd" or "lprng", from the sandbox
    std::string dir = "/tmp/road-of-a-job";
    std::string build = OVK_BUILD_DIR;
    std::string tree;
    std::string document = std::string(OVK_SOURCE_DIR) + "/tests/support/drivers/text.ps";
    std::string out;
    std::string queue = "road";
    int port = 9100;
    std::string connection = "socket";
    size_t jobs = 1;
    size_t faulty = 0;
    int timeout = 120;
    bool debug = false;
    bool own_arguments = false;  // vexmo's arguments follow "--"
    std::vector<std::string> vexmo_args;

    std::string root() const { return dir + "/root"; }
    std::string ppd() const { return root() + "/ppd/C/Orvex-QL6.ppd"; }
    std::string stream() const { return out.empty() ? dir + "/stream.qrl2" : out; }
    std::string spool() const { return "/var/spool/lpd/" + queue; }
};

// Says why the road ends here and ends it with status 1.
[[noreturn]] void fail(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    char* text = nullptr;
    if (vasprintf(&text, format, ap) < 0)
        text = nullptr;
    va_end(ap);
    std::string message = text ? text : format;
    free(text);
    if (message.empty() || message.back() != '\n')
        message += '\n';
    fprintf(stderr, "road-of-a-job: ERROR: %s", message.c_str());
    exit(1);
}

// One line of progress on standard output.
void step(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    fputs("road-of-a-job: ", stdout);
    vprintf(format, ap);
    fputc('\n', stdout);
    fflush(stdout);
    va_end(ap);
}

// Runs a program (found on $PATH) with its output and errors in log, which
// the call truncates; its exit status, or -1 when it could not be started.
int run(const std::vector<std::string>& args, const std::string& log, int in_fd = -1)
{
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0)
        return -1;
    int err = dup(out);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return ovk::OVK_ExecProgramV(argv[0], 1, in_fd < 0 ? open("/dev/null", O_RDONLY) : in_fd, out, err, 0,
                                 argv.data());
}

// What a program says (its output and errors together).
std::string output_of(const std::vector<std::string>& args, const Road& road)
{
    std::string log = road.dir + "/command.log";
    run(args, log);
    std::string text = read_file(log);
    unlink(log.c_str());
    return text;
}

// Text indented by two blanks, for a report.
std::string indented(const std::string& text)
{
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        out += "  " + text.substr(start, end - start) + "\n";
        start = end + 1;
    }
    return out;
}

// Prints what the spooler knows of the queue, for a failed step.
void report_spooler(const Road& road)
{
    fprintf(stderr, "lpq -P%s says:\n%s", road.queue.c_str(),
            indented(output_of({"lpq", "-P" + road.queue}, road)).c_str());
    std::vector<std::string> logs;
    if (const char* lpd_log = getenv("SPOOLER_SANDBOX_LOG"))
        logs.push_back(lpd_log);
    if (DIR* d = opendir(road.spool().c_str())) {
        for (struct dirent* e; (e = readdir(d)) != nullptr;)
            if (!strncmp(e->d_name, "status", 6) || !strcmp(e->d_name, "log"))
                logs.push_back(road.spool() + "/" + e->d_name);
        closedir(d);
    }
    logs.push_back("/tmp/ovk-filter.dbg");
    for (const std::string& log : logs) {
        std::string text = read_file(log);
        if (!text.empty())
            fprintf(stderr, "%s:\n%s", log.c_str(), indented(text).c_str());
    }
    if (!road.debug)
        fputs("(run with --debug for the filters' own traces)\n", stderr);
}

// A text as an XML attribute value.

// True inside the spooler sandbox: it names its spooler, and /etc is the
// overlay it laid over the machine's, so that writes stay in the sandbox.
bool inside_sandbox(std::string& spooler)
{
    const char* name = getenv("SPOOLER_SANDBOX");
    if (!name || (strcmp(name, "bsd") && strcmp(name, "lprng")))
        return false;
    spooler = name;
    std::istringstream mounts(read_file("/proc/self/mountinfo"));
    for (std::string line; std::getline(mounts, line);) {
        // id parent major:minor root mount-point options ... - type source ...
        std::istringstream fields(line);
        std::string id, parent, device, root, point, word;
        fields >> id >> parent >> device >> root >> point;
        while (fields >> word && word != "-") {
        }
        if (point == "/etc" && fields >> word && word == "overlay")
            return true;
    }
    return false;
}

// Reads the options into road; a bad command line ends with status 2.
void parse_command_line(Road& road, int argc, char** argv)
{
    static const struct option options[] = {
        {"dir", required_argument, nullptr, 'd'},   {"out", required_argument, nullptr, 'o'},
        {"build", required_argument, nullptr, 'b'},
        {"tree", required_argument, nullptr, 't'},  {"document", required_argument, nullptr, 'f'},
        {"queue", required_argument, nullptr, 'q'}, {"port", required_argument, nullptr, 'p'},
        {"jobs", required_argument, nullptr, 'j'},  {"timeout", required_argument, nullptr, 'w'},
        {"connection", required_argument, nullptr, 'c'}, {"faulty", required_argument, nullptr, 'F'},
        {"debug", no_argument, nullptr, 'D'},        {nullptr, 0, nullptr, 0},
    };
    auto number = [](const char* text, const char* what) {
        char* end;
        long n = strtol(text, &end, 10);
        if (*end || n <= 0 || n > 65535) {
            fprintf(stderr, "road-of-a-job: %s must be a positive number, not '%s'\n", what, text);
            exit(2);
        }
        return static_cast<int>(n);
    };
    for (int c; (c = getopt_long(argc, argv, "", options, nullptr)) != -1;) {
        switch (c) {
        case 'd': road.dir = optarg; break;
        case 'o': road.out = optarg; break;
        case 'b': road.build = optarg; break;
        case 't': road.tree = optarg; break;
        case 'f': road.document = optarg; break;
        case 'q': road.queue = optarg; break;
        case 'p': road.port = number(optarg, "--port"); break;
        case 'j': road.jobs = static_cast<size_t>(number(optarg, "--jobs")); break;
        case 'w': road.timeout = number(optarg, "--timeout"); break;
        case 'F': road.faulty = static_cast<size_t>(number(optarg, "--faulty")); break;
        case 'D': road.debug = true; break;
        case 'c':
            road.connection = optarg;
            if (road.connection != "socket" && road.connection != "smb") {
                fprintf(stderr, "road-of-a-job: --connection is socket or smb, not '%s'\n", optarg);
                exit(2);
            }
            break;
        default:
            fputs("usage: road-of-a-job [--dir DIR] [--out FILE] [--build DIR | --tree DIR] [--document FILE]\n"
                  "                     [--queue NAME] [--port N] [--connection socket|smb] [--jobs N]\n"
                  "                     [--timeout S] [--faulty N] [--debug]\n"
                  "                     [-- VEXMO-ARGUMENT...]\n",
                  stderr);
            exit(2);
        }
    }
    road.own_arguments = optind > 1 && !strcmp(argv[optind - 1], "--");
    for (int i = optind; i < argc; i++)
        road.vexmo_args.push_back(argv[i]);
    if (!road.own_arguments && !road.vexmo_args.empty()) {
        fprintf(stderr, "road-of-a-job: unexpected argument '%s' (vexmo's arguments follow --)\n",
                road.vexmo_args[0].c_str());
        exit(2);
    }
}

// The installation: a copy of a tree or a build installed with cmake.
void make_installation(const Road& road)
{
    std::string log = road.dir + "/install.log";
    int status = road.tree.empty()
                     ? run({"cmake", "--install", road.build, "--prefix", road.root()}, log)
                     : run({"cp", "-a", road.tree + "/.", road.root()}, log);
    if (status != 0)
        fail("could not make the installation in %s (status %d):\n%s", road.root().c_str(), status,
             indented(read_file(log)).c_str());
    for (const char* program : {"bin/vexmo", "filters/qrl2feed", "filters/sockfeed", "filters/smbfeed", "filters/pstops"})
        if (access((road.root() + "/" + program).c_str(), X_OK) < 0)
            fail("the installation in %s has no %s", road.root().c_str(), program);
    if (access(road.ppd().c_str(), R_OK) < 0)
        fail("the installation in %s has no sample QRL II PPD %s", road.root().c_str(), road.ppd().c_str());

    // lpd runs the filters as its own user, which must reach the installation.
    for (std::string path = road.root(); path.size() > 1; path.resize(path.rfind('/'))) {
        struct stat st;
        if (stat(path.c_str(), &st) < 0 || !(st.st_mode & S_IXOTH))
            fail("the spooler's user cannot reach %s: %s has mode %04o", road.root().c_str(), path.c_str(),
                 static_cast<unsigned>(st.st_mode & 07777));
        if (path.rfind('/') == 0)
            break;
    }
}

// Gives the effective user the home directory home in the sandbox's
// /etc/passwd (an overlay whose writes stay in the sandbox).
void move_home(const std::string& home)
{
    std::string passwd = read_file("/etc/passwd"), changed;
    std::string uid = std::to_string(geteuid());
    bool found = false;
    std::istringstream lines(passwd);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t colon; (colon = line.find(':', start)) != std::string::npos; start = colon + 1)
            fields.push_back(line.substr(start, colon - start));
        fields.push_back(line.substr(start));
        if (!found && fields.size() == 7 && fields[2] == uid) {
            fields[5] = home;
            found = true;
            line.clear();
            for (size_t i = 0; i < fields.size(); i++)
                line += (i ? ":" : "") + fields[i];
        }
        changed += line + "\n";
    }
    if (!found)
        fail("/etc/passwd has no entry for user %s", uid.c_str());
    write_file("/etc/passwd", changed);
    struct passwd* pw = getpwuid(geteuid());
    if (!pw || home != pw->pw_dir)
        fail("cannot give user %s the home directory %s in the sandbox's /etc/passwd", uid.c_str(), home.c_str());
}

// The system-wide configuration in the installation, and /etc/orvexprint.cfg
// (the sandbox's) linked to it, since the library saves into the installation.
void configure(const Road& road)
{
    std::string cfg = road.root() + "/orvexprint.cfg";
    std::string options;
    // Debian's LPRng runs as daemon, and checkpc wants its spool folders so.
    if (road.system == "lprng")
        options += ovk_test::option_element("lpuser", "daemon");
    if (road.debug)
        options += ovk_test::option_element("debug", "1");
    ovk_test::write_config(cfg, road.root(), road.system, options);
    // The spoolers run the filters in group lp: the file keeps that group
    // when the library saves it readable for its group only (once it holds
    // an SMB password), as an administrator sets it up.
    if (struct group* lp = getgrnam("lp"))
        if (chown(cfg.c_str(), static_cast<uid_t>(-1), lp->gr_gid) < 0)
            fail("cannot give %s the group lp: %s", cfg.c_str(), strerror(errno));
    if ((unlink("/etc/orvexprint.cfg") < 0 && errno != ENOENT) || symlink(cfg.c_str(), "/etc/orvexprint.cfg") < 0)
        fail("cannot link /etc/orvexprint.cfg to %s: %s", cfg.c_str(), strerror(errno));

    // Every program of the road reads /etc/orvexprint.cfg, and vexmo's user
    // file lives in the work folder, never in the machine's home directory
    // (which the sandbox leaves visible, and which may hold the build).
    std::string home = road.dir + "/home";
    mkdir(home.c_str(), 0700);
    move_home(home);
    setenv("HOME", home.c_str(), 1);
    for (const char* name : {"ORVEX_CONFIG", "PRINTER", "LPDEST", "DISPLAY", "WAYLAND_DISPLAY"})
        unsetenv(name);
}

// Adds the printer through the library, in a child since a library start is
// once per process: the adapter writes the queue's printcap entry.
// The SMB account of the private smbd, which the printer logs in with.
const std::string SMB_PASSWORD = "road of a job 9";

void add_printer(const Road& road)
{
    bool smb = road.connection == "smb";
    std::string uri = smb ? std::string("smb://127.0.0.1/") + Smbd::SHARE
                          : "socket://127.0.0.1:" + std::to_string(road.port);
    std::string port = std::to_string(road.port);
    std::vector<std::pair<const char*, std::string>> parameters = {
        {"connection", "socket"}, {"socket_host", "127.0.0.1"}, {"socket_port", port}};
    if (smb)
        parameters = {{"connection", "smb"},
                      {"smb_host", "127.0.0.1"},
                      {"smb_resource", Smbd::SHARE},
                      {"smb_user", Smbd::USER},
                      {"smb_password", ovk::OVK_Encrypt(SMB_PASSWORD.c_str(), Smbd::USER)},
                      {"smb_workgroup", Smbd::WORKGROUP}};
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        if (!ovk::OVK_Init("road-of-a-job", nullptr, 0)) {
            fputs("road-of-a-job: ERROR: the library did not start\n", stderr);
            _exit(1);
        }
        ovk::Printer* p = ovk::OVK_AddPrinter(road.queue.c_str(),
                                              smb ? "QRL II printer on an SMB share" : "QRL II printer on a raw TCP port",
                                              uri.c_str(), "127.0.0.1", road.ppd().c_str(), "QRL II");
        if (!p) {
            fprintf(stderr, "road-of-a-job: ERROR: OVK_AddPrinter(%s, %s) failed\n", road.queue.c_str(),
                    uri.c_str());
            _exit(1);
        }
        for (const auto& [name, value] : parameters) {
            if (!ovk::OVK_SetParameter(p, name, value.c_str())) {
                fprintf(stderr, "road-of-a-job: ERROR: OVK_SetParameter(%s) failed\n", name);
                _exit(1);
            }
        }
        ovk::OVK_SaveConfig();
        ovk::OVK_Exit();
        _exit(0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("adding the printer %s for %s through the library failed", road.queue.c_str(), uri.c_str());
}

// The queue's entry of /etc/printcap, as the adapter wrote it.
std::string printcap_entry(const Road& road)
{
    std::string printcap = read_file("/etc/printcap"), entry;
    size_t pos = 0;
    bool inside = false;
    while (pos < printcap.size()) {
        size_t end = printcap.find('\n', pos);
        std::string line = printcap.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? printcap.size() : end + 1;
        bool starts = !line.empty() && line[0] != '#' && !isspace(static_cast<unsigned char>(line[0]));
        if (starts) {
            size_t name_end = line.find_first_of(":|\\");
            inside = line.compare(0, name_end, road.queue) == 0;
        } else if (line.find_first_not_of(" \t") == std::string::npos) {
            inside = false;
        }
        if (inside)
            entry += line + "\n";
    }
    return entry;
}

// Prints the document with vexmo as a user would; fails when vexmo does.
void print_with_vexmo(const Road& road)
{
    std::vector<std::string> args = {road.root() + "/bin/vexmo", "--no-gui", "-P", road.queue};
    if (road.own_arguments)
        args.insert(args.end(), road.vexmo_args.begin(), road.vexmo_args.end());
    else
        args.push_back(road.document);
    std::string shown;
    for (const std::string& a : args)
        shown += (shown.empty() ? "" : " ") + a;
    step("printing: %s", shown.c_str());
    std::string log = road.dir + "/vexmo.log";
    int status = run(args, log, 0);
    std::string said = read_file(log);
    if (status != 0) {
        fprintf(stderr, "road-of-a-job: ERROR: vexmo ended with status %d:\n%s", status, indented(said).c_str());
        report_spooler(road);
        exit(1);
    }
    if (!said.empty())
        fputs(indented(said).c_str(), stdout);
}

// Jobs still in the queue: BSD lpd's control files, or LPRng's hold files
// that have no done time yet (LPRng keeps finished jobs for a while).
int queued_jobs(const Road& road)
{
    int n = 0;
    if (DIR* d = opendir(road.spool().c_str())) {
        for (struct dirent* e; (e = readdir(d)) != nullptr;) {
            if (road.system == "bsd")
                n += !strncmp(e->d_name, "cf", 2);
            else if (!strncmp(e->d_name, "hf", 2))
                n += read_file(road.spool() + "/" + e->d_name).find("\ndone_time=") == std::string::npos;
        }
        closedir(d);
    }
    return n;
}

// The printer at the end of the road: a wait for n jobs (true when they came
// in time), the jobs it has received so far, and where it is.
struct RoadPrinter {
    std::function<bool(size_t, int)> wait;
    std::function<std::vector<std::string>()> jobs;
    std::string where;
};

// Waits for the streams, then for the queue to empty; the streams received.
std::string wait_for_streams(const Road& road, const RoadPrinter& printer)
{
    size_t connections = road.faulty + road.jobs;
    if (!printer.wait(connections, road.timeout)) {
        fprintf(stderr, "road-of-a-job: ERROR: %zu of %zu connections reached the printer on %s in %d seconds\n",
                printer.jobs().size(), connections, printer.where.c_str(), road.timeout);
        report_spooler(road);
        exit(1);
    }
    for (int i = 0; queued_jobs(road) > 0; i++) {
        if (i == 300) {
            fputs("road-of-a-job: ERROR: the job is still queued 30 seconds after its stream arrived\n", stderr);
            report_spooler(road);
            exit(1);
        }
        usleep(100000);
    }
    // A filter that failed after sending makes the spooler print the job again.
    usleep(500000);
    std::vector<std::string> jobs = printer.jobs();
    if (jobs.size() != connections) {
        fprintf(stderr, "road-of-a-job: ERROR: the printer took %zu connections, expected %zu\n", jobs.size(),
                connections);
        report_spooler(road);
        exit(1);
    }
    std::string stream;
    for (size_t i = road.faulty; i < jobs.size(); i++)
        stream += jobs[i];
    return stream;
}

// Parses and decodes the QRL II jobs of the stream; the number of pages.
size_t decode_stream(const Road& road, const std::string& stream)
{
    ovk::PpdFilePtr ppd(ovk::ppdOpenFile(road.ppd().c_str()));
    if (!ppd)
        fail("cannot read %s", road.ppd().c_str());
    std::vector<JobBody> bodies = split_jobs(stream, *ppd);
    if (bodies.empty())
        fail("the stream in %s is not a QRL II job between the PPD's PJL header and trailer", road.stream().c_str());
    size_t pages = 0;
    for (const JobBody& body : bodies) {
        std::vector<StreamPage> job;
        std::string e = parse_qrl2(stream, body.begin, body.end, job);
        if (e.empty())
            e = decode_pages(job, true);
        if (!e.empty())
            fail("the QRL II stream in %s does not decode: %s", road.stream().c_str(), e.c_str());
        pages += job.size();
    }
    return pages;
}

}  // namespace

int main(int argc, char** argv)
{
    Road road;
    parse_command_line(road, argc, argv);
    if (!inside_sandbox(road.system))
        fail("run me inside the spooler sandbox (tests/support/spooler-sandbox.sh): I write /etc/orvexprint.cfg, "
             "/etc/printcap and /etc/passwd");
    if (geteuid() != 0)
        fail("run me as root: I add a spooler queue");

    if (mkdir(road.dir.c_str(), 0755) < 0 && errno != EEXIST)
        fail("cannot make %s: %s", road.dir.c_str(), strerror(errno));
    char* real = realpath(road.dir.c_str(), nullptr);
    if (!real)
        fail("cannot find %s: %s", road.dir.c_str(), strerror(errno));
    road.dir = real;
    free(real);
    chmod(road.dir.c_str(), 0755);

    make_installation(road);
    configure(road);
    step("installation in %s, printing system %s", road.root().c_str(), road.system.c_str());

    add_printer(road);
    std::string entry = printcap_entry(road);
    if (entry.empty())
        fail("/etc/printcap has no entry %s after the printer was added:\n%s", road.queue.c_str(),
             indented(read_file("/etc/printcap")).c_str());
    std::string shown = indented(entry);
    shown.pop_back();
    step("queue %s added; its printcap entry:\n%s", road.queue.c_str(), shown.c_str());

    std::unique_ptr<TcpSink> sink;
    std::unique_ptr<Smbd> smbd;
    RoadPrinter printer;
    if (road.connection == "smb") {
        if (road.faulty)
            fail("--faulty takes the socket connection");
        if (std::string why = Smbd::missing(); !why.empty())
            fail("no private smbd: %s", why.c_str());
        smbd = std::make_unique<Smbd>(SMB_PASSWORD);
        if (!smbd->ok())
            fail("the private smbd did not start:\n%s", indented(smbd->log()).c_str());
        printer = {[&](size_t n, int seconds) { return smbd->wait_for_jobs(n, seconds); },
                   [&] { return smbd->jobs(); }, std::string("//127.0.0.1/") + Smbd::SHARE};
        step("SMB printer shared as //127.0.0.1/%s by a private smbd, user %s", Smbd::SHARE, Smbd::USER);
    } else {
        SinkBehaviour faults;
        faults.close_after = 1000;
        faults.faulty = road.faulty;
        sink = std::make_unique<TcpSink>(faults, road.port);
        if (!sink->ok())
            fail("cannot listen on 127.0.0.1:%d: %s", road.port, strerror(errno));
        printer = {[&](size_t n, int seconds) { return sink->wait_for_jobs(n, seconds); },
                   [&] { return sink->jobs(); }, "127.0.0.1:" + std::to_string(road.port)};
        step("TCP printer listening on 127.0.0.1:%d", road.port);
    }

    print_with_vexmo(road);
    std::string stream = wait_for_streams(road, printer);
    write_file(road.stream(), stream);
    if (read_file(road.stream()) != stream)
        fail("cannot store the stream in %s", road.stream().c_str());
    size_t pages = decode_stream(road, stream);
    printf("QRL II stream of %zu page%s, %zu bytes, stored in %s\n", pages, pages == 1 ? "" : "s", stream.size(),
           road.stream().c_str());
    return 0;
}
