// Test installation for the driver programs: an installation tree with the
// built drivers, sockfeed and pscolor in filters/, the real CUPS pstops behind
// the pipeline wrapper, the package's sample PPDs and colour commands; the
// programs run in a child with private mounts and network, where /etc shows
// the test's orvexprint.cfg and printcap and a TCP printer can listen on
// 127.0.0.1:9100.  Ghostscript renders the same documents for comparison.
#ifndef OVK_TEST_DRIVER_FIXTURE_H
#define OVK_TEST_DRIVER_FIXTURE_H

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ovk.h"
#include "ppd.h"
#include "config-files.h"
#include "ghostscript.h"
#include "printer-streams.h"
#include "run-program.h"
#include "sandbox.h"
#include "tcp-sink.h"

namespace ovk_test {

// A document of tests/support/drivers.
inline std::string driver_document(const std::string& name)
{
    return std::string(OVK_TEST_SUPPORT_DIR) + "/drivers/" + name;
}

// The port of the test printer inside the private network.
constexpr int TEST_PRINTER_PORT = 9100;

struct DriverRun {
    std::string program;             // a program of filters/, e.g. "qrl2feed"
    std::vector<std::string> args;   // the arguments after argv[0]
    std::string argv0;               // argv[0]; empty: the program's path
    std::string input;               // standard input: a file (empty: /dev/null)
    std::string output;              // standard output: a file (empty: one of the run's own)
    bool reader_gone = false;        // standard output: a pipe whose reader has gone
    std::vector<std::string> env;    // "NAME=value" entries
    bool printer = false;            // a TCP printer listens on 127.0.0.1:9100
    SinkBehaviour behaviour;         // how it treats the connection
};

struct DriverResult {
    int status = -1;      // exit status, 100 + signal when killed
    std::string out;      // standard output
    std::string err;      // standard error
    std::string printed;  // what the TCP printer received
};

struct DriverInstall {
    TempDir root;  // installation tree
    TempDir etc;   // the overlay of /etc: upper/orvexprint.cfg, upper/printcap
    TempDir work;  // outputs of the runs

    DriverInstall()
    {
        for (const char* dir : {"filters", "data", "ppd", "ppd/C", "ppd/C/cms"})
            mkdir((root / dir).c_str(), 0755);
        mkdir((etc / "upper").c_str(), 0755);
        for (const char* p : {"drivers/qrl2feed", "drivers/qrlcfeed", "drivers/gdifeed", "drivers/qrl2raster",
                              "drivers/qrlcraster", "drivers/gdiraster", "backends/sockfeed", "tools/pscolor"}) {
            std::string from = std::string(OVK_BUILD_DIR) + "/" + p;
            if (symlink(from.c_str(), (root / ("filters" + std::string(strrchr(p, '/')))).c_str()) < 0) {
            }
        }
        std::string support = OVK_TEST_SUPPORT_DIR;
        write_file(root / "filters/pstops", read_file(support + "/pipeline/filters/pstops"), 0755);
        write_file(root / "data/job-start", read_file(support + "/pipeline/banners/job-start"));
        std::string data = std::string(OVK_SOURCE_DIR) + "/data/ppd/C/";
        for (const char* ppd : {"Orvex-QL6.ppd", "Orvex-QC6.ppd", "Orvex-GL3.ppd"})
            write_file(root / ("ppd/C/" + std::string(ppd)), read_file(data + ppd));
        for (const char* cms : {"cms/OrvexQC6cms", "cms/OrvexQC6cms2"})
            write_file(root / ("ppd/C/" + std::string(cms)), read_file(data + cms));
    }

    std::string ppd(const std::string& name) const { return root / ("ppd/C/" + name); }

    // Writes to out the document with the colour commands of the installation
    // put in by its pscolor, as the colour driver has it done; out, or "" when
    // pscolor failed.
    std::string coloured(const std::string& doc, const std::string& out) const
    {
        ProgramRun run({root / "filters/pscolor", ppd("cms/OrvexQC6cms"), ppd("cms/OrvexQC6cms2")});
        run.input_path = doc;
        run.output_path = out;
        return run_program(run).status == 0 ? out : "";
    }

    // Writes /etc/orvexprint.cfg for the system with these printer elements,
    // and a printcap with an entry for each queue.
    void configure(const std::string& system, const std::string& printers, const std::vector<std::string>& queues)
    {
        write_config(etc / "upper/orvexprint.cfg", root.path, system, printers);
        std::string printcap;
        for (auto& q : queues)
            printcap += q + ":\\\n\t:sh:\\\n\t:sd=/var/spool/lpd/" + q + ":\\\n\t:lp=/dev/null:\n\n";
        write_file(etc / "upper/printcap", printcap);
    }

    // Runs a program of the installation in a child with private mounts and network.
    DriverResult run(const DriverRun& r)
    {
        std::string out = r.output.empty() ? work / "out" : r.output, err = work / "err", printed = work / "printed";
        unlink(printed.c_str());
        ChildResult c = run_child([&] {
            if (!enter_private_mounts() || !enter_private_network() || !overlay_etc(etc.path))
                return 91;
            TcpSink* sink = r.printer ? new TcpSink(r.behaviour, TEST_PRINTER_PORT) : nullptr;
            if (sink && !sink->ok())
                return 92;
            int status = exec_program(r, out, err);
            if (sink) {
                // A printer that stops reading holds its connection until it is stopped.
                sink->wait_for_jobs(1, r.behaviour.stall_after == SIZE_MAX ? 30 : 0);
                std::string data;
                for (auto& job : sink->jobs())
                    data += job;
                write_file(printed, data);
                delete sink;
            }
            return status;
        });
        DriverResult result;
        result.status = c.status;
        result.out = r.output.empty() ? read_file(out) : "";
        result.err = read_file(err) + c.output;
        result.printed = read_file(printed);
        return result;
    }

private:
    // Runs the program, its standard error into the file err; its exit status.
    int exec_program(const DriverRun& r, const std::string& out, const std::string& err)
    {
        std::string path = root / ("filters/" + r.program);
        std::vector<std::string> args = {r.argv0.empty() ? path : r.argv0};
        args.insert(args.end(), r.args.begin(), r.args.end());
        ProgramRun run(args);
        run.path = path;
        run.input_path = r.input.empty() ? "/dev/null" : r.input;
        run.output_path = out;
        // The machine's settings stay out of the run; the run's own come in.
        run.in_child = [&r] {
            for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "PRINTER", "PRINTCAP_ENTRY", "ORVEX_CONFIG"})
                unsetenv(name);
            for (auto& e : r.env)
                putenv(strdup(e.c_str()));
            if (r.reader_gone) {
                // As a spooler starts it: SIGPIPE at its default action.
                int fds[2];
                if (pipe(fds) < 0 || dup2(fds[1], 1) < 0)
                    return false;
                close(fds[0]);
                close(fds[1]);
                signal(SIGPIPE, SIG_DFL);
            }
            return true;
        };
        RunResult result = run_program(run);
        write_file(err, result.err);
        return result.status;
    }
};

// Ghostscript's own pages of a document, rendered as the driver has it
// rendered: the device at the resolution on a fixed page of the size's whole points.
inline std::string gs_render(const std::string& device, int resolution, const ovk::PpdSize& size,
                             const std::string& file)
{
    TempDir dir;
    GsJob job;
    job.input = file;
    job.device = device;
    job.dpi = resolution;
    job.width_pt = int(size.width);
    job.height_pt = int(size.length);
    std::string out = dir / "pages";
    return render_pages(job, out).status == 0 ? read_file(out) : "";
}

// The margins a driver removes and the bytes of a line it keeps.
struct Crop {
    int x_offset = 0;
    int y_offset = 0;
    int copy_bytes = 0;  // of the imageable width (QRL drivers); GDI keeps the whole band row
};

inline Crop driver_crop(const ovk::PpdSize& size, int resolution, bool imageable_width)
{
    Crop c;
    float r = static_cast<float>(resolution);
    c.x_offset = static_cast<int>(static_cast<double>((size.width - size.right) * r) / 72.0);
    c.y_offset = static_cast<int>(static_cast<double>((size.length - size.top) * r) / 72.0);
    c.copy_bytes = imageable_width ? static_cast<int>(((2 * size.right - size.width) * r / 72 + 7) * 0.125) : 1 << 30;
    return c;
}

// The job bodies of a stream of one or more driver jobs: each begins with the
// PJL job line and ends with the PPD's JCL end code.  Empty on a mismatch.
struct JobBody {
    std::string job_line;
    size_t begin = 0;
    size_t end = 0;
};

inline std::vector<JobBody> split_jobs(const std::string& s, const ovk::PpdFile& ppd)
{
    std::vector<JobBody> jobs;
    std::string begin = "\x1b%-12345X@PJL JOB NAME = ", to_ps = ppd.jcl_to_ps, end = ppd.jcl_end;
    size_t pos = 0;
    while (pos < s.size()) {
        size_t line_end = s.find('\n', pos);
        size_t body = s.find(to_ps, pos);
        size_t stop = body == std::string::npos ? body : s.find(end, body + to_ps.size());
        if (s.compare(pos, begin.size(), begin) != 0 || line_end == std::string::npos || stop == std::string::npos)
            return {};
        JobBody job;
        job.job_line = s.substr(pos + 9, line_end - pos - 9);
        job.begin = body + to_ps.size();
        job.end = stop;
        jobs.push_back(job);
        pos = stop + end.size();
    }
    return jobs;
}

}  // namespace ovk_test

#endif
