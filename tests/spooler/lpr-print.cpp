// The LPR adapters' queues and print path against the real LPRng and BSD
// lpd: a queue added by the adapter takes a text file through the real CUPS
// texttops and a PostScript file to its file device, with the job's options
// reaching the input filter (-Z arguments, or the BSD job-options file); the
// default queue set by the adapter is the spooler's; a deleted queue is gone.
#include <gtest/gtest.h>

#include <glob.h>

#include <cstdio>
#include <string>

#include "lpr.h"
#include "lpr/lpr-sandbox.h"

using namespace ovk;
using ovk_test::read_file;
using ovk_test::wait_until;
using ovk_test::write_file;

namespace {

class LprPrinting : public ovk_test::LprSandboxTest {
protected:
    // The installation: the input filter of PostScript printers records its
    // arguments and the job-options file its -i names, and passes the job
    // on; texttops is the real one of CUPS.
    void Install()
    {
        WriteFilter("pjlhead", "#!/bin/sh\n"
                               "echo \"ARGS $*\" >>/tmp/filter.log\n"
                               "for a; do case $a in -i*) echo \"OPTIONS $(tr '\\n' '|' </tmp/ovk-jobopts.${a#-i})\" "
                               ">>/tmp/filter.log;; esac; done\n"
                               "exec cat\n");
        WriteFilter("texttops", read_file(std::string(OVK_TEST_SUPPORT_DIR) + "/pipeline/filters/texttops"));
    }

    // Starts the library inside the sandbox; new queues' folders and devices
    // belong to the user lpd runs as.
    void Start()
    {
        write_file("/tmp/filter.log", "", 0666);
        WriteConfig(SpoolerOwner());
        OVK_ErrorMsg = ovk_error_stderr;
        setenv("ORVEX_CONFIG", Config().c_str(), 1);
        unsetenv("PRINTER");
        ASSERT_EQ(OVK_Init("test", nullptr, 0), 1);
    }

    std::string Document(const std::string& name, const std::string& text) const
    {
        write_file(work + "/" + name, text);
        return work + "/" + name;
    }

    // What a command prints on standard output.
    static std::string Output(const std::string& command)
    {
        std::string text;
        if (FILE* p = popen(command.c_str(), "r")) {
            char buf[4096];
            for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
                text.append(buf, n);
            pclose(p);
        }
        return text;
    }

    static int JobOptionsFiles()
    {
        glob_t g;
        int n = glob("/tmp/ovk-jobopts.*", 0, nullptr, &g) == 0 ? static_cast<int>(g.gl_pathc) : 0;
        globfree(&g);
        return n;
    }
};

}  // namespace

TEST_P(LprPrinting, TextAndPostScriptReachTheDeviceOfAnAddedQueue)
{
    Install();
    OVK_LPR_IN_SANDBOX("# no queues yet\n");
    Start();
    QueueHandle* q = backend->AddQueue("text", "Text printer", "file:/tmp/text.out", "here", "text.ppd", "PS");
    ASSERT_NE(q, nullptr);
    // lpd knows the new queue.
    backend->UpdateJobs(q);
    EXPECT_EQ(backend->GetQueueStatus(q), OVK_QUEUE_IDLE) << backend->GetQueueStatusText(q);
    OVK_AddCUPSOption(q, "media", "A4,Upper");

    std::string letter = Document("letter.txt", "Dear printer,\nthis is a letter.\n");
    ASSERT_EQ(backend->PrintFile(q, letter.c_str(), 2, 50, 0), 1);
    ASSERT_TRUE(wait_until([] { return read_file("/tmp/text.out").size() > 100; })) << read_file("/tmp/filter.log");
    EXPECT_EQ(read_file("/tmp/text.out").rfind("%!PS", 0), 0u) << "texttops made PostScript of it";
    std::string log = read_file("/tmp/filter.log");
    if (Lprng()) {
        EXPECT_NE(log.find(" -Zmedia=A4_Upper,num-copies=2 "), std::string::npos) << log;
        EXPECT_NE(log.find(" -Jletter.txt "), std::string::npos) << log;
        EXPECT_NE(log.find(" -CM "), std::string::npos) << log;
        EXPECT_EQ(JobOptionsFiles(), 0);
    } else {
        // The filter, run as lp, read the job-options file of the job; the
        // accounting argument names the queue.
        EXPECT_NE(log.find("OPTIONS media=A4_Upper num-copies=2 |text|"), std::string::npos) << log;
        EXPECT_NE(log.find(" -Ptext\n"), std::string::npos) << log;
        EXPECT_EQ(JobOptionsFiles(), 1) << "the file stays after the job";
    }

    // A PostScript file goes to the device as it is.
    std::string ps = Document("page.ps", "%!PS-Adobe-3.0\n%%Pages: 1\nshowpage\n%%EOF\n");
    write_file("/tmp/filter.log", "", 0666);
    ASSERT_EQ(backend->PrintFile(q, ps.c_str(), 1, 50, 0), 1);
    ASSERT_TRUE(wait_until([] { return !read_file("/tmp/filter.log").empty(); }));
    EXPECT_TRUE(wait_until([&] {
        std::string data = read_file("/tmp/text.out");
        return data.rfind(read_file(ps), 0) == 0 || data.find(read_file(ps)) != std::string::npos;
    })) << read_file("/tmp/text.out").substr(0, 200);
    backend->UpdateJobs(q);
    EXPECT_EQ(backend->GetNumJobs(q), 0);
}

TEST_P(LprPrinting, DefaultQueueAndDeletedQueue)
{
    Install();
    OVK_LPR_IN_SANDBOX("first:sh:mx#0:sd=/var/spool/lpd/first:lp=/tmp/first.out:\n");
    write_file("/tmp/first.out", "", 0666);
    Start();
    QueueHandle* first = backend->FindQueue("first");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(backend->GetDefaultQueue(), first);
    QueueHandle* second = backend->AddQueue("second", nullptr, "file:/tmp/second.out", nullptr, nullptr, "PS");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(backend->SetDefaultQueue(second), 1);
    EXPECT_EQ(backend->GetDefaultQueue(), second);
    EXPECT_STREQ(OVK_GetOption("vexmo-default-printer"), "second");

    // lpr without a queue prints on the new default.
    ASSERT_EQ(system("echo to-the-default | lpr"), 0);
    EXPECT_TRUE(wait_until([] { return read_file("/tmp/second.out").rfind("to-the-default\n", 0) == 0; }))
        << read_file("/tmp/second.out") << read_file("/etc/printcap");
    EXPECT_EQ(read_file("/tmp/first.out"), "");

    // Deleted: gone from the printcap and from lpd.
    EXPECT_EQ(backend->DeleteQueue(second), 1);
    EXPECT_EQ(backend->FindQueue("second"), nullptr);
    EXPECT_EQ(read_file("/etc/printcap").find("second"), std::string::npos) << read_file("/etc/printcap");
    // BSD lpd knows the name no more; LPRng takes it for a queue of the
    // same name on this host, that is for a loop.
    std::string lpq = Output("lpq -Psecond 2>&1");
    EXPECT_NE(lpq.find(Lprng() ? "loop in printcap" : "unknown printer"), std::string::npos) << lpq;
    EXPECT_EQ(backend->GetDefaultQueue(), first);
}

INSTANTIATE_TEST_SUITE_P(Spoolers, LprPrinting, testing::Values("lprng", "bsd"), ovk_test::SpoolerName);
