// The printer-removal tool over the test spooler: a spooler that keeps its
// queues (CUPS) changes nothing, with or without names; otherwise named
// printers, or all, go with their queues, an unknown name is reported, a
// queue the spooler will not delete keeps its printer, and the saved
// configuration holds what is left.  (A queue that the real spoolers will not
// delete is tried in tests/spooler/printer-removal.cpp.)
#include <gtest/gtest.h>

#include "printsys.h"
#include "registry/registry-fixture.h"
#include "test-backend.h"
#include "tools.h"

using namespace ovk;
using ovk_test::add_queue;
using ovk_test::Installation;
using ovk_test::read_file;
using ovk_test::spooler;

namespace {

const char* const printers =
    "  <printer queue=\"laser\" ppd=\"ppd/C/laser.ppd\"/>\n"
    "  <printer queue=\"mini\" ppd=\"ppd/C/mini.ppd\"/>\n";

struct Removal {
    int status = -1;
    std::string err;     // what the tool wrote
    std::string config;  // the saved configuration afterwards
    std::string queues;  // the spooler's queues afterwards, one per line
};

// Runs prnremove with the names in a child over the test spooler with the
// queues laser and mini.
Removal remove_printers(const std::string& system, std::vector<std::string> names, bool keeps_queues)
{
    Installation inst;
    inst.write_config(system, printers);
    std::string before = read_file(inst.config());
    ovk_test::TempDir out;
    ovk_test::ChildResult c = ovk_test::run_child([&] {
        if (!ovk_test::enter_private_mounts() || !ovk_test::bind_home(inst.home.path) ||
            !freopen((out / "err").c_str(), "w", stderr))
            return 91;
        setenv("ORVEX_CONFIG", inst.config().c_str(), 1);
        add_queue("laser");
        add_queue("mini");
        spooler.keeps_queues = keeps_queues;
        std::vector<char*> argv = {const_cast<char*>("prnremove")};
        for (auto& n : names)
            argv.push_back(n.data());
        argv.push_back(nullptr);
        int status = Prnremove_Main(static_cast<int>(argv.size()) - 1, argv.data());
        std::string left;
        for (auto& q : spooler.queues)
            left += q->names[0] + "\n";
        ovk_test::write_file(out / "queues", left);
        fflush(stderr);
        return status;
    });
    Removal r;
    r.status = c.status;
    r.err = read_file(out / "err") + c.output;
    std::string after = read_file(inst.config());
    r.config = after == before ? "unchanged" : after;
    r.queues = read_file(out / "queues");
    return r;
}

}  // namespace

TEST(PrinterRemoval, SpoolerThatKeepsItsQueuesChangesNothing)
{
    for (auto names : {std::vector<std::string>{}, std::vector<std::string>{"laser", "nosuch"}}) {
        SCOPED_TRACE(names.size());
        Removal r = remove_printers("cups", names, true);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.config, "unchanged");
        EXPECT_EQ(r.queues, "laser\nmini\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST(PrinterRemoval, NamedPrintersAllPrintersAndUnknownNames)
{
    struct Case {
        std::vector<std::string> names;
        int status;
        std::string queues;  // left in the spooler
        bool laser, mini;    // left in the configuration
        std::string err;
    } cases[] = {
        {{"mini"}, 0, "laser\n", true, false, ""},
        {{}, 0, "", false, false, ""},
        {{"nosuch", "LASER", "laser"}, 1, "mini\n", false, true,
         "No printer named 'nosuch'\nNo printer named 'laser'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.names));
        Removal r = remove_printers("lprng", c.names, false);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.queues, c.queues);
        EXPECT_EQ(r.config.find("queue=\"laser\"") != std::string::npos, c.laser) << r.config;
        EXPECT_EQ(r.config.find("queue=\"mini\"") != std::string::npos, c.mini) << r.config;
    }
}
