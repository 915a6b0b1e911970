// vexmo itself with a display: it shows its dialog with every handler
// connected from the dialog module, and without its dialog description it
// says so and ends with status 1 instead of showing nothing.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>

#include <string>

#include "run-program.h"
#include "sandbox.h"
#include "xvfb.h"

using namespace ovk_test;

namespace {

struct VexmoProgram : testing::Test {
    Xvfb server;
    TempDir root, etc, home;

    void SetUp() override
    {
        if (server.display().empty()) {
            if (UnderCI())
                FAIL() << "no X server (Xvfb) could be started";
            GTEST_SKIP() << "no X server (Xvfb) could be started";
        }
    }

    // Runs vexmo -P office with the test's configuration; with a stop time
    // (milliseconds) it is ended by SIGTERM then, if it still runs.
    ChildResult vexmo(int stop_after = 0)
    {
        mkdir((etc / "upper").c_str(), 0755);
        write_file(etc / "upper/printcap", "office:sd=/var/spool/lpd/office:lp=/dev/null:\n");
        write_file(root / "orvexprint.cfg",
                   "<?xml version=\"1.0\"?>\n<orvex root=\"" + root.path + "\" system=\"lprng\">\n"
                   "<option name=\"lpq\" value=\"/bin/true\"/>\n</orvex>\n");
        return run_child([&] {
            if (!enter_private_mounts() || !overlay_etc(etc.path) || !bind_home(home.path))
                return 91;
            setenv("ORVEX_CONFIG", (root / "orvexprint.cfg").c_str(), 1);
            std::string program = built_program("gui/vexmo");
            pid_t pid = fork();
            if (pid == 0) {
                execl(program.c_str(), "vexmo", "-P", "office", static_cast<char*>(nullptr));
                _exit(127);
            }
            int status = 0;
            for (int waited = 0; stop_after && waited < stop_after && waitpid(pid, &status, WNOHANG) == 0; waited += 10)
                usleep(10000);
            if (stop_after && waitpid(pid, &status, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return 99;  // still showing its dialog
            }
            waitpid(pid, &status, 0);
            return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
        });
    }
};

TEST_F(VexmoProgram, ShowsItsDialogWithEveryHandlerConnected)
{
    std::string data = std::string(OVK_SOURCE_DIR) + "/data";
    write_file(root / "vexmo.glade", read_file(data + "/vexmo.glade"));
    if (DIR* dir = opendir((data + "/pixmaps").c_str())) {
        for (struct dirent* e; (e = readdir(dir)) != nullptr;)
            if (strstr(e->d_name, ".xpm"))
                write_file(root / e->d_name, read_file(data + "/pixmaps/" + e->d_name));
        closedir(dir);
    }
    ChildResult r = vexmo(2000);
    EXPECT_EQ(r.status, 99) << r.output;
    EXPECT_EQ(r.output.find("signal handler"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("WARNING"), std::string::npos) << r.output;
}

TEST_F(VexmoProgram, MissingDialogDescriptionEndsWithStatus1)
{
    ChildResult r = vexmo();
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("the dialog description vexmo.glade cannot be loaded"), std::string::npos) << r.output;
}

}  // namespace
