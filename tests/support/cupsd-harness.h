// Test helper: a private CUPS scheduler.  The real cupsd runs as a child of
// the test in the foreground, on a free port of 127.0.0.1, with a tree of its
// own under a test directory: configuration (ServerRoot), spool, cache,
// state, temporary and log directories, and a ServerBin whose filter
// directory holds the system's CUPS filters plus the programs a test adds.
// Tests add queues with lpadmin, print with lp and wait for the jobs through
// IPP.  Filters run as the user lp, so the test directory and everything a
// filter reads must be readable by lp (TempDir's 0755 directories are).
//
//   ovk_test::Cupsd cupsd(dir.path);
//   cupsd.add_filter("qrl2raster", built_program("drivers/qrl2raster"));
//   ASSERT_TRUE(cupsd.start(&why)) << why;
//   ASSERT_TRUE(cupsd.add_queue("q", cupsd.file_device("out.prn"), ppd, &why)) << why;
//   int job = cupsd.print("q", document, {}, &why);
//   EXPECT_EQ(cupsd.wait_for_job(job), IPP_JSTATE_COMPLETED) << cupsd.log();
#ifndef OVK_TEST_CUPSD_HARNESS_H
#define OVK_TEST_CUPSD_HARNESS_H

#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cups/cups.h>

#include <memory>
#include <string>
#include <vector>

#include "config-files.h"
#include "run-program.h"
#include "sandbox.h"
#include "spooler-sandbox.h"
#include "tcp-sink.h"

namespace ovk_test {

class Cupsd {
public:
    // Where the system keeps the scheduler and its programs.
    static constexpr const char* SCHEDULER = "/usr/sbin/cupsd";
    static constexpr const char* SYSTEM_SERVER_BIN = "/usr/lib/cups";

    // Why a private scheduler cannot run here, or "" when it can.
    static std::string missing()
    {
        if (geteuid() != 0)
            return "the private cupsd runs its filters as lp and needs root";
        if (access(SCHEDULER, X_OK) != 0)
            return std::string(SCHEDULER) + " is not installed (Debian package cups-daemon)";
        if (access(program("lpadmin").c_str(), X_OK) != 0 || access(program("lp").c_str(), X_OK) != 0)
            return "lpadmin and lp are not installed (Debian package cups-client)";
        if (access((std::string(SYSTEM_SERVER_BIN) + "/filter/pstops").c_str(), X_OK) != 0)
            return "the CUPS filter pstops is not installed (Debian package cups-filters)";
        return "";
    }

    // Lays out the scheduler's tree under dir (not started yet).
    explicit Cupsd(const std::string& dir) : dir_(dir)
    {
        for (const char* d : {"root", "spool", "cache", "state", "tmp", "log", "serverbin", "serverbin/filter"})
            mkdir(path(d).c_str(), 0755);
        // Filters of the job's user lp keep their temporary files here.
        if (struct group* g = getgrnam("lp"))
            if (chown(path("tmp").c_str(), 0, g->gr_gid) == 0) {
            }
        chmod(path("tmp").c_str(), 01770);
        link_server_bin();
    }

    ~Cupsd() { stop(); }
    Cupsd(const Cupsd&) = delete;
    Cupsd& operator=(const Cupsd&) = delete;

    // Makes program reachable as the CUPS filter name (a copy of it, owned by root, mode 0755).
    bool add_filter(const std::string& name, const std::string& program)
    {
        std::string target = path("serverbin/filter/" + name);
        unlink(target.c_str());
        std::string data = read_file(program);
        if (data.empty())
            return false;
        write_file(target, data, 0755);
        return read_file(target).size() == data.size();
    }

    // Starts the scheduler and waits until it answers; false with the reason in *why.
    bool start(std::string* why = nullptr)
    {
        port_ = TcpSink::free_port();
        write_file(path("root/cupsd.conf"), cupsd_conf());
        write_file(path("root/cups-files.conf"), cups_files_conf());
        ProgramRun run({SCHEDULER, "-f", "-c", path("root/cupsd.conf"), "-s", path("root/cups-files.conf")});
        scheduler_ = std::make_unique<Program>(run);
        for (int i = 0; i < 300 && scheduler_->running(); i++) {
            if (answers())
                return true;
            usleep(100000);
        }
        RunResult r = scheduler_->stop();
        scheduler_.reset();
        if (why)
            *why = "cupsd did not answer on port " + std::to_string(port_) + " (status " + std::to_string(r.status) +
                   "): " + r.err + "\n" + log();
        return false;
    }

    // Stops the scheduler (and with it any job still running).
    void stop()
    {
        if (scheduler_)
            scheduler_->stop(SIGTERM, 20);
        scheduler_.reset();
    }

    // Set before start(): whether queues may print to files (stock cupsd: no),
    // and a user whom the scheduler asks for a password (PAM service "cups")
    // before any administration request.
    bool file_devices = true;
    std::string admin_user;

    int port() const { return port_; }
    // The scheduler's address for the -h option of the client programs.
    std::string server() const { return "127.0.0.1:" + std::to_string(port_); }
    // A path inside the scheduler's tree.
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // An empty output file that every user may write; its file: device URI.
    std::string file_device(const std::string& name) const
    {
        write_file(path(name), "", 0666);
        chmod(path(name).c_str(), 0666);
        return "file:" + path(name);
    }

    // Adds an enabled queue printing to uri with the PPD; false with lpadmin's output in *why.
    bool add_queue(const std::string& queue, const std::string& uri, const std::string& ppd, std::string* why = nullptr)
    {
        RunResult r = run_program(
            ProgramRun({program("lpadmin"), "-h", server(), "-p", queue, "-E", "-v", uri, "-P", ppd}));
        if (r.status != 0 && why)
            *why = "lpadmin: status " + std::to_string(r.status) + ": " + r.out + r.err;
        return r.status == 0;
    }

    // Prints file on queue with lp and the given "-o" options; the job id, or 0 with lp's output in *why.
    int print(const std::string& queue, const std::string& file, const std::vector<std::string>& options = {},
              std::string* why = nullptr)
    {
        ProgramRun run({program("lp"), "-h", server(), "-d", queue});
        for (auto& o : options) {
            run.argv.push_back("-o");
            run.argv.push_back(o);
        }
        run.argv.push_back(file);
        RunResult r = run_program(run);
        // "request id is q-12 (1 file(s))"
        size_t at = r.out.find("request id is " + queue + "-");
        int job = r.status == 0 && at != std::string::npos ? atoi(r.out.c_str() + at + 15 + queue.size()) : 0;
        if (!job && why)
            *why = "lp: status " + std::to_string(r.status) + ": " + r.out + r.err;
        return job;
    }

    // Waits up to seconds for the job to end; its last state (IPP_JSTATE_COMPLETED,
    // _ABORTED, _CANCELED or _STOPPED), or 0 when it did not end in time.
    int wait_for_job(int job, int seconds = 120)
    {
        for (int i = 0; i < seconds * 10; i++) {
            int state = job_state(job);
            if (state >= IPP_JSTATE_STOPPED)
                return state;
            usleep(100000);
        }
        return 0;
    }

    // The job's IPP state now, or 0 when the scheduler does not say.
    int job_state(int job)
    {
        ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        std::string uri = "ipp://" + server() + "/jobs/" + std::to_string(job);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "root");
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-state");
        ipp_t* reply = ipp_request(request, "/jobs/");
        ipp_attribute_t* attr = reply ? ippFindAttribute(reply, "job-state", IPP_TAG_ENUM) : nullptr;
        int state = attr ? ippGetInteger(attr, 0) : 0;
        ippDelete(reply);
        return state;
    }

    // The scheduler's error log (LogLevel debug: every filter's messages).
    std::string log() const { return read_file(path("log/error_log")); }

    // Absolute path of a CUPS client program.
    static std::string program(const std::string& name)
    {
        for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"})
            if (access((dir + name).c_str(), X_OK) == 0)
                return dir + name;
        return "/usr/bin/" + name;
    }

private:
    // ServerBin: the system's directories by symbolic link, and a filter
    // directory of our own with links to the system's filters.
    void link_server_bin()
    {
        auto link_entries = [](const std::string& from, const std::string& to, const char* except) {
            DIR* d = opendir(from.c_str());
            if (!d)
                return;
            while (struct dirent* e = readdir(d)) {
                std::string name = e->d_name;
                if (name == "." || name == ".." || (except && name == except))
                    continue;
                if (symlink((from + "/" + name).c_str(), (to + "/" + name).c_str()) != 0) {
                }
            }
            closedir(d);
        };
        link_entries(SYSTEM_SERVER_BIN, path("serverbin"), "filter");
        link_entries(std::string(SYSTEM_SERVER_BIN) + "/filter", path("serverbin/filter"), nullptr);
    }

    std::string cupsd_conf() const
    {
        return "LogLevel debug\n"
               "Listen " + server() + "\n"
               "Browsing Off\n"
               "DefaultAuthType " + std::string(admin_user.empty() ? "None" : "Basic") + "\n"
               "WebInterface No\n"
               "ErrorPolicy abort-job\n"
               "PreserveJobHistory Yes\n"
               "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n" +
               (admin_user.empty() ? std::string()
                                   : "<Location /admin>\n  AuthType Basic\n  Require user " + admin_user +
                                         "\n</Location>\n") +
               "<Policy default>\n"
               "  JobPrivateAccess all\n  JobPrivateValues none\n"
               "  SubscriptionPrivateAccess all\n  SubscriptionPrivateValues none\n"
               "  <Limit All>\n    Order deny,allow\n  </Limit>\n"
               "</Policy>\n";
    }

    std::string cups_files_conf() const
    {
        return "ServerRoot " + path("root") + "\n"
               "ServerBin " + path("serverbin") + "\n"
               "RequestRoot " + path("spool") + "\n"
               "CacheDir " + path("cache") + "\n"
               "StateDir " + path("state") + "\n"
               "TempDir " + path("tmp") + "\n"
               "ErrorLog " + path("log/error_log") + "\n"
               "AccessLog " + path("log/access_log") + "\n"
               "PageLog " + path("log/page_log") + "\n"
               "Printcap " + path("state/printcap") + "\n"
               "FileDevice " + std::string(file_devices ? "Yes" : "No") + "\n"
               // Filters built with the sanitizers run with the test's settings.
               "PassEnv ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS\n";
    }

    // Sends an IPP request to the scheduler (the request is consumed); the reply or null.
    ipp_t* ipp_request(ipp_t* request, const char* resource) const
    {
        http_t* http = httpConnect2("127.0.0.1", port_, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
        if (!http) {
            ippDelete(request);
            return nullptr;
        }
        ipp_t* reply = cupsDoRequest(http, request, resource);
        httpClose(http);
        return reply;
    }

    // True when the scheduler answers an IPP request.
    bool answers() const
    {
        ipp_t* reply = ipp_request(ippNewRequest(IPP_OP_CUPS_GET_PRINTERS), "/");
        bool ok = reply != nullptr;
        ippDelete(reply);
        return ok;
    }

    std::string dir_;
    int port_ = 0;
    std::unique_ptr<Program> scheduler_;
};

// A job printed through one of the package's driver programs as the CUPS
// filter of queue "q".
struct DriverFilterJob {
    std::string filter;    // the CUPS filter name the PPD's cupsFilter line gives
    std::string program;   // the built program, e.g. "tools/pclconv"
    std::string ppd;       // the queue's PPD, in dir
    std::string document;  // the file printed, in dir
    std::vector<std::string> options;  // "-o" options of lp
};

// Prints the job on a private scheduler under dir/cups whose queue "q"
// prints to a socket:// TCP printer.  The scheduler, the filter and the
// printer run in a child with private mount and network namespaces, where
// /etc/orvexprint.cfg registers q with the PPD.  The stream the printer got
// is stored in dir/stream.prn; the child's status is 0 when the job
// completed and its stream arrived, else its output says why.
inline ChildResult print_with_driver_filter(const std::string& dir, const DriverFilterJob& job)
{
    write_file(dir + "/printcap", "q:\\\n\t:sd=/var/spool/lpd/q:\\\n\t:lp=/dev/null:\n");
    mkdir((dir + "/etc").c_str(), 0755);
    mkdir((dir + "/cups").c_str(), 0755);
    const std::string config = config_text(dir, "lprng",
                                           option_element("printcap", dir + "/printcap") +
                                               option_element("lpq", "/bin/true") + "<printer queue=\"q\" ppd=\"" +
                                               xml_attribute(job.ppd) + "\"/>\n");
    return run_child([&] {
        if (!enter_private_mounts() || !overlay_etc(dir + "/etc") || !enter_private_network()) {
            printf("no private namespaces\n");
            return 2;
        }
        write_file("/etc/orvexprint.cfg", config);
        TcpSink printer;
        Cupsd cupsd(dir + "/cups");
        std::string why;
        if (!printer.ok() || !cupsd.add_filter(job.filter, built_program(job.program)) || !cupsd.start(&why) ||
            !cupsd.add_queue("q", "socket://127.0.0.1:" + std::to_string(printer.port()), job.ppd, &why)) {
            printf("set-up failed: %s\n", why.c_str());
            return 3;
        }
        int id = cupsd.print("q", job.document, job.options, &why);
        int state = id ? cupsd.wait_for_job(id) : 0;
        bool delivered = printer.wait_for_jobs(1, 30);
        if (id == 0 || state != IPP_JSTATE_COMPLETED || !delivered) {
            printf("job %d ended in state %d (%s), printer %s\n%s\n", id, state, why.c_str(),
                   delivered ? "got a stream" : "got nothing", cupsd.log().c_str());
            return 4;
        }
        if (cupsd.log().find(job.filter) == std::string::npos) {
            printf("the scheduler did not run %s\n%s\n", job.filter.c_str(), cupsd.log().c_str());
            return 5;
        }
        write_file(dir + "/stream.prn", printer.jobs()[0]);
        return 0;
    });
}

}  // namespace ovk_test

// Skips the current test when no private scheduler can run here (fails under CI).
#define OVK_REQUIRE_CUPSD() OVK_REQUIRE(ovk_test::Cupsd::missing())

#endif
