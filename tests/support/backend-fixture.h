// Test helper for the output backends: a configuration of the test's own
// (an LPRng printcap and orvexprint.cfg in a temporary folder, with queue "q"
// and the printer parameters a test gives) and a backend started as a
// driver starts it, reading that configuration in a private mount namespace.
#ifndef OVK_TEST_BACKEND_FIXTURE_H
#define OVK_TEST_BACKEND_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <string>

#include "config-files.h"
#include "run-program.h"
#include "sandbox.h"

namespace ovk_test {

// n bytes of every value, as a printer stream has them.
inline std::string stream_of(size_t n)
{
    std::mt19937 gen(7);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(gen() & 0xff);
    return s;
}

// Occurrences of text in s.
inline size_t count(const std::string& s, const std::string& text)
{
    size_t n = 0;
    for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1))
        n++;
    return n;
}

struct BackendFixture : testing::Test {
    TempDir dir;

    // The configuration: queue "q" with the given printer parameters.
    void configure(const std::string& parameters)
    {
        write_file(dir / "printcap", "q:\\\n\t:sd=/var/spool/lpd/q:\\\n\t:lp=/dev/null:\n");
        mkdir((dir / "etc").c_str(), 0755);
        mkdir((dir / "etc/upper").c_str(), 0755);
        write_file(dir / "etc/upper/printcap", "");
        write_config(dir / "orvexprint.cfg", dir.path, "lprng",
                     option_element("printcap", dir / "printcap") + option_element("lpq", "/bin/true") +
                         "<printer queue=\"q\" " + parameters + "/>\n");
    }

    // The backend (a program of backends/) on job, as a driver starts it.
    ProgramRun backend_job(const std::string& program, const std::string& data, const std::string& printer = "q")
    {
        ProgramRun run({built_program("backends/" + program), "-P" + printer, "-Jtitle", "-j12", "-nuser"}, data);
        run.env = {"ORVEX_CONFIG=" + dir / "orvexprint.cfg", "PRINTER=" + printer};
        std::string etc = dir / "etc";
        run.in_child = [etc] { return enter_private_mounts() && overlay_etc(etc); };
        return run;
    }
};

}  // namespace ovk_test

#endif
