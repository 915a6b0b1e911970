// vexmo itself with a display: without its dialog description it says so
// and ends with status 1 instead of showing nothing.
#include <gtest/gtest.h>

#include <string>

#include "run-program.h"
#include "sandbox.h"
#include "xvfb.h"

using namespace ovk_test;

TEST(VexmoProgram, MissingDialogDescriptionEndsWithStatus1)
{
    Xvfb server;
    if (server.display().empty()) {
        if (UnderCI())
            FAIL() << "no X server (Xvfb) could be started";
        GTEST_SKIP() << "no X server (Xvfb) could be started";
    }
    TempDir root, etc, home;
    mkdir((etc / "upper").c_str(), 0755);
    write_file(etc / "upper/printcap", "office:sd=/var/spool/lpd/office:lp=/dev/null:\n");
    write_file(root / "orvexprint.cfg",
               "<?xml version=\"1.0\"?>\n<orvex root=\"" + root.path + "\" system=\"lprng\">\n"
               "<option name=\"lpq\" value=\"/bin/true\"/>\n</orvex>\n");
    ChildResult r = run_child([&] {
        if (!enter_private_mounts() || !overlay_etc(etc.path) || !bind_home(home.path))
            return 91;
        setenv("ORVEX_CONFIG", (root / "orvexprint.cfg").c_str(), 1);
        std::string vexmo = built_program("gui/vexmo");
        execl(vexmo.c_str(), "vexmo", "-P", "office", static_cast<char*>(nullptr));
        return 127;
    });
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("the dialog description vexmo.glade cannot be loaded"), std::string::npos) << r.output;
}
