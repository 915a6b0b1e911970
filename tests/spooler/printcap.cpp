// The printcap model against the real spoolers: every queue name that the
// reader finds in a printcap file takes a job that the real lpd writes to
// the device the reader found, before and after the writer has saved the
// model back over the file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "lpr.h"
#include "lpr/lpr-fixture.h"
#include "spooler-sandbox.h"

using namespace ovk;
using ovk_test::RunInSpoolerSandbox;

namespace {

// Device file -> the queue names whose jobs must land there.
using Routes = std::map<std::string, std::set<std::string>>;

// Reads path with the model and gives where each name's jobs must go.
Routes ReadRoutes(const std::string& path)
{
    Routes routes;
    LPR_ReadPrintcap(path.c_str(), 0, LPR_AddQueueName);
    for (LprQueue* q = lpr_queues; q; q = q->next)
        for (QueueName* n = q->names; n; n = n->next)
            if (q->device && !strchr(n->name, ' '))
                routes[q->device].insert(n->name);
    return routes;
}

// Submits one job to every name inside the sandbox and gives where the
// jobs landed, as the real lpd sent them.
Routes Deliver(const std::string& spooler, const std::string& printcap, const Routes& expected,
               const std::string& bind, std::string* log)
{
    std::vector<std::string> command = {"bash", "-c", R"SH(
total=0
for route in "$@"; do
    install -m 0666 /dev/null "${route#*=}"
done
for route in "$@"; do
    echo "job:${route%%=*}" | lpr -P"${route%%=*}" || echo "lpr -P${route%%=*} failed"
    total=$((total + 1))
done
for i in $(seq 150); do
    n=0
    for route in "$@"; do n=$((n + $(grep -c 'job:' "${route#*=}"))); done
    [ "$n" -ge "$total" ] && break
    sleep 0.1
done
for route in "$@"; do
    echo "${route#*=} $(grep -o 'job:[^[:space:]]*' "${route#*=}" | sed 's/^job://' | tr '\n' ' ')"
done | sort -u
)SH", "routes"};
    for (const auto& [device, names] : expected)
        for (const auto& name : names)
            command.push_back(name + "=" + device);
    ovk_test::SandboxOptions options;
    if (!bind.empty())
        options.binds.push_back(bind);
    auto result = RunInSpoolerSandbox(spooler, printcap, command, options);
    *log = result.out + result.err;
    Routes delivered;
    std::istringstream lines(result.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string device, name;
        if (!(words >> device) || device[0] != '/')
            continue;
        auto& names = delivered[device];
        while (words >> name)
            names.insert(name);
    }
    return delivered;
}

struct Corpus {
    const char* what;
    const char* id;
    const char* text;
    bool bsd;  // BSD lpd reads it too (it knows no LPRng layouts or includes)
};

// Printcap files in the layouts that real installations use.
const Corpus corpora[] = {
    {"classic layout", "classic",
     "# /etc/printcap: printer capability database.\n"
     "\n"
     "lp|main|Generic dot-matrix printer entry:\\\n"
     "        :lp=/tmp/main.out:\\\n"
     "        :sd=/var/spool/lpd/lp:\\\n"
     "        :pl#66:\\\n"
     "        :pw#80:\\\n"
     "        :mx#0:\\\n"
     "        :sh:\n"
     "\n"
     "# rlp|Remote printer entry:\\\n"
     "#         :rm=remotehost:\\\n"
     "#         :sh:\n"
     "one|single:sh:sd=/var/spool/lpd/one:lp=/tmp/one.out:br#9600:\n"
     "open:sh:sd=/var/spool/lpd/open:lp=/tmp/open.out\n"
     "\n\n"
     "tabs:\\\n\t:sh:\\\n\t:sd=/var/spool/lpd/tabs:\\\n\t:lp=/tmp/tabs.out:\n"
     "# a blank before \"=\" makes another capability, for the spoolers as for the model\n"
     "blank:sh:sd=/var/spool/lpd/blank:lp =/tmp/blank-other.out:lp=/tmp/blank.out:\n",
     true},
    {"LPRng layouts", "lprng_layouts",
     "# LPRng: lines without backslashes, alias lines, comments inside entries\n"
     "plain\n"
     "  :sh\n"
     "  :sd=/var/spool/lpd/plain\n"
     "# a comment between the lines of an entry\n"
     "\n"
     "  :lp=/tmp/plain.out\n"
     "alias\n"
     " |other\n"
     " |third\n"
     " :sh:sd=/var/spool/lpd/alias:lp=/tmp/alias.out\n"
     "spaced  |  spacedalias  :sh:sd=/var/spool/lpd/spaced:lp=/tmp/spaced.out:\n"
     "inner:\\\n"
     "\t:sh:\\\n"
     "# inside a backslash entry\n"
     "\t:sd=/var/spool/lpd/inner:\\\n"
     "\n"
     "\t:lp=/tmp/inner.out:\n",
     false},
};

class PrintcapOnSpoolers : public testing::TestWithParam<std::tuple<const char*, int>> {
protected:
    void TearDown() override
    {
        LPR_FreeQueues();
        LPR_FreePrintcapLists();
    }
};

class BlankBeforeEquals : public testing::TestWithParam<const char*> {
protected:
    void TearDown() override
    {
        LPR_FreeQueues();
        LPR_FreePrintcapLists();
    }
};

TEST_P(PrintcapOnSpoolers, ModelRoutesJobsAsTheSpoolerDoes)
{
    const std::string spooler = std::get<0>(GetParam());
    const Corpus& corpus = corpora[std::get<1>(GetParam())];
    OVK_REQUIRE_SPOOLER(spooler);
    OVK_ErrorMsg = ovk_error_stderr;
    SCOPED_TRACE(corpus.what);

    ovk_test::TempDir dir;
    std::string printcap = dir / "printcap";
    ovk_test::write_file(printcap, corpus.text);
    Routes expected = ReadRoutes(printcap);
    ASSERT_GE(expected.size(), 3u);

    std::string log;
    if (spooler == "lprng" || corpus.bsd) {
        EXPECT_EQ(Deliver(spooler, printcap, expected, "", &log), expected) << log;
    }

    // Written back in the writer's layout, the file routes every job the same
    // way, under either spooler.
    ASSERT_EQ(LPR_WritePrintcap(LPR_FindPrintcapFile(printcap.c_str())), 1);
    EXPECT_EQ(ovk_test::read_file(printcap + ".bak"), corpus.text);
    EXPECT_EQ(Deliver(spooler, printcap, expected, "", &log), expected) << log << ovk_test::read_file(printcap);
}

INSTANTIATE_TEST_SUITE_P(Files, PrintcapOnSpoolers,
                         testing::Combine(testing::Values("lprng", "bsd"), testing::Values(0, 1)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param)) + "_" +
                                    corpora[std::get<1>(info.param)].id;
                         });

// "lp =x" is lp for LPRng and another capability for BSD lpd, and of two lp
// capabilities LPRng takes the last, BSD lpd the first: the queue's device is
// what the spooler prints to, and the rewritten entry keeps the blank, so
// that either spooler still reads it as before.
TEST_P(BlankBeforeEquals, DeviceIsTheSpoolersOwn)
{
    const std::string spooler = GetParam();
    const bool lprng = spooler == "lprng";
    OVK_REQUIRE_SPOOLER(spooler);
    OVK_ErrorMsg = ovk_error_stderr;
    ovk_test::use_spooler(lprng ? &lprng_backend : &bsd_backend);
    ovk_test::TempDir dir;
    std::string printcap = dir / "printcap";
    ovk_test::write_file(printcap, "dev:sh:sd=/var/spool/lpd/dev:lp =/tmp/dev.out:\n"
                                   "dup:sh:sd=/var/spool/lpd/dup:lp=/tmp/dup-first.out:lp=/tmp/dup-last.out:\n");
    LPR_ReadPrintcap(printcap.c_str(), 0, LPR_AddQueueName);
    QueueHandle* dev = LPR_FindQueue("dev");
    QueueHandle* dup = LPR_FindQueue("dup");
    ASSERT_NE(dev, nullptr);
    ASSERT_NE(dup, nullptr);
    const char* device = LPR_GetQueueDevice(dev);
    EXPECT_EQ(std::string(device ? device : "(none)"), lprng ? "/tmp/dev.out" : "(none)");
    std::string dup_device = lprng ? "/tmp/dup-last.out" : "/tmp/dup-first.out";
    EXPECT_STREQ(LPR_GetQueueDevice(dup), dup_device.c_str());

    ASSERT_EQ(LPR_WritePrintcap(LPR_FindPrintcapFile(printcap.c_str())), 1);
    EXPECT_EQ(ovk_test::read_file(printcap).substr(0, 60), "dev:\\\n\t:sh:\\\n\t:sd=/var/spool/lpd/dev:\\\n\t:lp =/tmp/dev.out:\n\n");
    std::string log;
    Routes delivered = Deliver(spooler, printcap, {{"/tmp/dev.out", {"dev"}}, {dup_device, {"dup"}}}, "", &log);
    EXPECT_EQ(delivered["/tmp/dev.out"].count("dev"), lprng ? 1u : 0u) << log;
    EXPECT_EQ(delivered[dup_device].count("dup"), 1u) << log;
    ovk_test::use_spooler(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Spoolers, BlankBeforeEquals, testing::Values("lprng", "bsd"));

TEST(PrintcapOnLPRng, IncludedFilesAreRead)
{
    OVK_REQUIRE_SPOOLER("lprng");
    OVK_ErrorMsg = ovk_error_stderr;
    ovk_test::TempDir dir;
    // LPRng takes a relative include from its own working folder, so the
    // files name each other by absolute paths here.
    ovk_test::write_file(dir / "more", "more:sh:sd=/var/spool/lpd/more:lp=/tmp/more.out:\n");
    ovk_test::write_file(dir / "printcap",
                         "main:sh:sd=/var/spool/lpd/main:lp=/tmp/main.out:\ninclude " + (dir / "more") + "\n");
    Routes expected = ReadRoutes(dir / "printcap");
    ASSERT_EQ(expected.size(), 2u);
    std::string log;
    EXPECT_EQ(Deliver("lprng", dir / "printcap", expected, dir.path, &log), expected) << log;

    ASSERT_EQ(LPR_WritePrintcap(primary_printcaps.head), 2);
    EXPECT_EQ(Deliver("lprng", dir / "printcap", expected, dir.path, &log), expected)
        << log << ovk_test::read_file(dir / "printcap");
    LPR_FreeQueues();
    LPR_FreePrintcapLists();
}

}  // namespace
