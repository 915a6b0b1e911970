// Tests of the browser launch and the help pages: the choice of a browser by
// the environment, and web addresses that reach it as one unchanged argument
// in every quoting context of a command format, never as shell syntax.
// (Ghostscript itself is tested with the drivers.)
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "child-values.h"
#include "pipeline/pipeline-fixture.h"
#include "test-backend.h"

using namespace ovk;
using namespace ovk_test;

namespace {

// Terminal browsers run in the foreground on the caller's standard input: the
// children give them an empty one.
void empty_stdin()
{
    int fd = open("/dev/null", O_RDONLY);
    dup2(fd, 0);
    close(fd);
}

class BrowserLaunch : public ::testing::Test {
protected:
    PipelineInstall inst;
    std::string recorder = pipeline_support("record-args");

    // A folder of browser programs (links to the argument recorder) for $PATH.
    std::string browsers(const std::vector<std::string>& names)
    {
        std::string dir = inst.work / "bin";
        mkdir(dir.c_str(), 0755);
        for (auto& n : names)
            EXPECT_EQ(symlink(recorder.c_str(), (dir + "/" + n).c_str()), 0);
        return dir;
    }

    // Launches url in a child with the given environment; the child prints
    // "result=".  The browser's arguments are in args_file().
    ChildResult launch(const std::string& url, std::vector<std::string> env)
    {
        env.push_back("OVK_TEST_ARGS=" + args_file());
        return inst.run(env, [&] {
            empty_stdin();
            printf("result=%d\n", OVK_LaunchURL(url.c_str()));
            return 0;
        });
    }

    std::string args_file() const { return inst.work / "args"; }

    // The recorded arguments after the program's own path.
    std::vector<std::string> browser_args() const
    {
        std::vector<std::string> args = recorded_args(args_file());
        if (!args.empty())
            args.erase(args.begin());
        return args;
    }
};

// Every kind of shell syntax a web address may carry.
const std::string HOSTILE = "http://x.example/a b'c\"d;touch /tmp/owned $(touch /tmp/owned) `touch /tmp/owned` "
                            "${HOME} \\ | > /tmp/owned & %s %% *";

TEST_F(BrowserLaunch, AddressIsOneUnchangedArgumentInEveryQuotingContext)
{
    struct Case {
        std::string format;
        std::vector<std::string> args;
    } cases[] = {
        {recorder + " %s", {HOSTILE}},
        {recorder + " '%s'", {HOSTILE}},
        {recorder + " \"%s\"", {HOSTILE}},
        {recorder + " 'openURL(%s,new-window)' || " + recorder + " %s &", {"openURL(" + HOSTILE + ",new-window)"}},
        {recorder + " \"<%s>\" '[%s]' %s", {"<" + HOSTILE + ">", "[" + HOSTILE + "]", "%s"}},
        {recorder + " it\\'s %s", {"it's", HOSTILE}},
        {recorder + " -T \"Web Browser\" -e %s", {"-T", "Web Browser", "-e", HOSTILE}},
    };
    for (auto& c : cases) {
        unlink(args_file().c_str());
        ChildResult r = inst.run({"ORVEX_BROWSER=" + c.format, "OVK_TEST_ARGS=" + args_file()}, [&] {
            empty_stdin();
            int result = OVK_LaunchURL(HOSTILE.c_str());
            // A format that ends in '&' leaves the browser running: wait for it.
            for (int i = 0; i < 500 && access(args_file().c_str(), F_OK) != 0; i++)
                usleep(10000);
            usleep(50000);
            printf("result=%d\nowned=%d\n", result, access("/tmp/owned", F_OK) == 0);
            return 0;
        });
        EXPECT_TRUE(ovk_test::has_values(r.output, "result=0 owned=0")) << c.format << "\n" << r.output;
        EXPECT_EQ(browser_args(), c.args) << c.format;
    }
}

TEST_F(BrowserLaunch, FormatsWithoutOrWithTwoAddresses)
{
    ChildResult r = launch("http://a.example/", {"ORVEX_BROWSER=" + recorder + " fixed text"});
    EXPECT_TRUE(ovk_test::has_values(r.output, "result=0")) << r.output;
    EXPECT_EQ(browser_args(), (std::vector<std::string>{"fixed", "text"}));
    unlink(args_file().c_str());
    launch("http://a.example/", {"ORVEX_BROWSER=" + recorder + " %s %s"});
    EXPECT_EQ(browser_args(), (std::vector<std::string>{"http://a.example/", "http://a.example/"}));
    // The result is the shell's.
    r = launch("http://a.example/", {"ORVEX_BROWSER=exit 3"});
    EXPECT_TRUE(ovk_test::has_values(r.output, "result=3")) << r.output;
}

TEST_F(BrowserLaunch, BrowserChosenByDisplayAndPath)
{
    // Without a display only the terminal browsers count.
    std::string bin = browsers({"netscape"});
    ChildResult r = launch("http://a.example/", {"PATH=" + bin});
    EXPECT_TRUE(ovk_test::has_values(r.output, "result=-1")) << r.output;
    EXPECT_EQ(access(args_file().c_str(), F_OK), -1);

    bin = browsers({"lynx", "links"});
    r = launch("http://a.example/", {"PATH=" + bin + ":/usr/bin:/bin"});
    EXPECT_TRUE(ovk_test::has_values(r.output, "result=0")) << r.output;
    std::vector<std::string> args = recorded_args(args_file());
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[0], bin + "/links");  // links comes before lynx
    EXPECT_EQ(args[1], "http://a.example/");

    // With a display the first X browser on $PATH: netscape, with its remote call.
    unlink(args_file().c_str());
    r = inst.run({"PATH=" + bin + ":/usr/bin:/bin", "DISPLAY=:77", "OVK_TEST_ARGS=" + args_file()}, [&] {
        empty_stdin();
        int result = OVK_LaunchURL("http://a.example/");
        for (int i = 0; i < 500 && access(args_file().c_str(), F_OK) != 0; i++)
            usleep(10000);
        usleep(50000);
        printf("result=%d\n", result);
        return 0;
    });
    EXPECT_TRUE(ovk_test::has_values(r.output, "result=0")) << r.output;
    args = recorded_args(args_file());
    ASSERT_EQ(args.size(), 3u) << r.output;
    EXPECT_EQ(args[0], bin + "/netscape");
    EXPECT_EQ(args[1], "-remote");
    EXPECT_EQ(args[2], "openURL(http://a.example/,new-window)");
}

TEST_F(BrowserLaunch, HelpPageOfTheInstallation)
{
    inst.write_config("lprng", "");
    ChildResult r = inst.run({"ORVEX_BROWSER=" + recorder + " %s", "OVK_TEST_ARGS=" + args_file()}, [&] {
        empty_stdin();
        if (!OVK_Init("test", nullptr, 0))
            return 90;
        printf("result=%d\n", OVK_Help("vexmo-properties.html#general"));
        return 0;
    });
    EXPECT_TRUE(ovk_test::has_values(r.output, "result=0")) << r.output;
    EXPECT_EQ(browser_args(), (std::vector<std::string>{"file:" + inst.root.path + "/help/C/vexmo-properties.html#general"}));
}

}  // namespace
