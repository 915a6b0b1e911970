// Test helpers for the CUPS adapter: a system-wide configuration that points
// the library at a scheduler (the private cupsd or a stand-in) without ever
// running the machine's init script, a library start in the child process
// that a test step runs in, and checks that such a child reports back.
#ifndef OVK_TEST_CUPS_FIXTURE_H
#define OVK_TEST_CUPS_FIXTURE_H

#include <cstdio>
#include <sstream>
#include <string>

#include "config-files.h"
#include "ovk-private.h"
#include "printsys.h"
#include "sandbox.h"

namespace ovk_test {

// The text of an orvex configuration with system "cups" for the scheduler on
// 127.0.0.1:port; restart names the test's own init script ("/bin/false"
// when none), autorestart is off unless the extra options turn it on.
inline std::string cups_config(const std::string& root, int port, const std::string& extra = "",
                               const std::string& restart = "/bin/false")
{
    return config_text(root, "cups",
                       option_element("address", "127.0.0.1") + option_element("port", std::to_string(port)) +
                           option_element("autorestart", "no") + option_element("restart", restart) + extra);
}

// Failed checks of a child step: each is written as a "FAILED:" line, and the
// child's exit status is their number.
inline int child_failures = 0;

template <typename A, typename B>
void child_check(const A& got, const B& want, const char* what, int line)
{
    if (got == want)
        return;
    std::ostringstream s;
    s << "FAILED (line " << line << "): " << what << ": got [" << got << "], want [" << want << "]";
    printf("%s\n", s.str().c_str());
    child_failures++;
}

// Starts the library on the configuration file; false (a failed check) when it does not start.
inline bool child_start(const std::string& config_path, int want = 1)
{
    int r = ovk::ovk_load_config(config_path.c_str(), nullptr, 0);
    child_check(r, want, "library start", __LINE__);
    return r == want && r;
}

// What a child wrote, without the notes the sanitizers add in forked
// children of a test with threads (lines starting with "==").
inline std::string child_output(const ChildResult& r)
{
    std::string out;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("==", 0) != 0)
            out += line + "\n";
    return out;
}

// The queue of that name through the descriptor (null when absent).
inline ovk::QueueHandle* queue_named(const char* name)
{
    return ovk::backend->FindQueue(name);
}

}  // namespace ovk_test

// Checks inside a child step (see child_check).
#define CHILD_EQ(got, want) ovk_test::child_check((got), (want), #got, __LINE__)
#define CHILD_STR(got, want) ovk_test::child_check(std::string((got) ? (got) : "(null)"), std::string(want), #got, __LINE__)

#endif
