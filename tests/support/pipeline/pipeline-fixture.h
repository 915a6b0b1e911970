// Test installation for the filter entry, the Ghostscript launch and the job
// pipeline: an installation tree with the filters of this folder (the real
// CUPS pstops and texttops behind small wrappers, stand-ins for hpgltops and
// ippfeed, which Debian lacks, and the package's own pscolor), its PPD
// fixtures, colour-management files, banner templates and a help page.  The
// library runs in a child with private mounts and a /tmp of its own that
// still shows the installation, so the fixed names in /tmp (job-options
// files, the filter debug log) never meet the machine's.
#ifndef OVK_TEST_PIPELINE_FIXTURE_H
#define OVK_TEST_PIPELINE_FIXTURE_H

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ovk.h"
#include "ppd.h"
#include "config-files.h"
#include "sandbox.h"

namespace ovk_test {

// A file of this folder.
inline std::string pipeline_support(const std::string& name)
{
    return std::string(OVK_TEST_SUPPORT_DIR) + "/pipeline/" + name;
}

// Splits the records of an argument recorder (each argument ended by NUL).
inline std::vector<std::string> recorded_args(const std::string& path)
{
    std::vector<std::string> args;
    std::string text = read_file(path);
    for (size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        args.push_back(text.substr(start, end - start));
    return args;
}

// Reads a whole stream.
inline std::string read_stream(FILE* in)
{
    std::string data;
    char buf[8192];
    for (size_t n; (n = fread(buf, 1, sizeof buf, in)) > 0;)
        data.append(buf, n);
    return data;
}

// In a child with private mounts: /tmp becomes an empty file system of its
// own in which the given folders of the old /tmp stay visible, and so do the
// source and build trees when they live under /tmp.
inline bool private_tmp(std::vector<std::string> keep)
{
    for (const char* tree : {OVK_SOURCE_DIR, OVK_BUILD_DIR})
        if (!strncmp(tree, "/tmp/", 5))
            keep.insert(keep.begin(), tree);
    std::vector<int> fds;
    for (auto& dir : keep)
        fds.push_back(open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    bool ok = mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") == 0;
    for (size_t i = 0; i < keep.size(); i++) {
        std::string from = "/proc/self/fd/" + std::to_string(fds[i]);
        for (size_t slash = keep[i].find('/', 1); slash != std::string::npos; slash = keep[i].find('/', slash + 1))
            mkdir(keep[i].substr(0, slash).c_str(), 0755);
        mkdir(keep[i].c_str(), 0755);
        ok = ok && fds[i] >= 0 &&
             mount(from.c_str(), keep[i].c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
        if (fds[i] >= 0)
            close(fds[i]);
    }
    return ok;
}

struct PipelineInstall {
    TempDir root;  // installation tree, also the folder of orvexprint.cfg
    TempDir work;  // the test's own files (documents, recordings, sinks)

    PipelineInstall()
    {
        for (const char* dir : {"filters", "data", "ppd", "ppd/C", "ppd/C/cms", "help", "help/C"})
            mkdir((root / dir).c_str(), 0755);
        for (const char* filter : {"pstops", "texttops", "hpgltops", "ippfeed"})
            write_file(root / ("filters/" + std::string(filter)), read_file(pipeline_support("filters/") + filter), 0755);
        if (symlink((std::string(OVK_BUILD_DIR) + "/tools/pscolor").c_str(), (root / "filters/pscolor").c_str()) <
            0) {
        }
        for (const char* ppd : {"qx.ppd", "gdi.ppd", "cupsfilter.ppd", "nosize.ppd"})
            write_file(root / ("ppd/C/" + std::string(ppd)), read_file(pipeline_support("ppd/") + ppd));
        write_file(root / "ppd/C/cms/QX-9cms", "%QX-9 once-per-document colour commands\n");
        write_file(root / "ppd/C/cms/QX-9cms2", "%QX-9 per-page colour commands\n");
        write_file(root / "data/job-start", read_file(pipeline_support("banners/job-start")));
        write_file(root / "help/C/vexmo.html", "<html><body>Help</body></html>\n");
    }

    std::string config() const { return root / "orvexprint.cfg"; }

    // Writes the system-wide file with the given system and children.
    void write_config(const std::string& system, const std::string& body) const
    {
        ovk_test::write_config(config(), root.path, system, body);
    }

    // Runs fn in a child with private mounts and a /tmp of its own, with
    // $ORVEX_CONFIG naming the installation's configuration, no locale or
    // printer variables, and the given "NAME=value" entries.
    ChildResult run(const std::vector<std::string>& env, const std::function<int()>& fn) const
    {
        return run_child([&] {
            if (!enter_private_mounts() || !private_tmp({root.path, work.path}))
                return 91;
            for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "PRINTER", "PRINTCAP_ENTRY", "DISPLAY",
                                     "ORVEX_BROWSER", "TMPDIR"})
                unsetenv(name);
            setenv("ORVEX_CONFIG", config().c_str(), 1);
            for (auto& e : env)
                putenv(strdup(e.c_str()));
            return fn();
        });
    }
};

// A printer element of the system-wide configuration.
inline std::string printer_xml(const std::string& queue, const std::string& ppd, const std::string& attributes = "",
                               const std::string& options = "")
{
    return "<printer queue=\"" + queue + "\" ppd=\"" + ppd + "\"" + (attributes.empty() ? "" : " " + attributes) +
           ">" + options + "</printer>\n";
}

}  // namespace ovk_test

#endif
