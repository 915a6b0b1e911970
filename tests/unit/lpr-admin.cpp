// Tests of the LPR adapters' administration: the printcap entries of new
// queues, deleting queues, the default queue of each spooler and the
// printconf database.  Each test runs the library in a child whose /etc is a
// private overlay, so /etc/printcap is the test's own.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include <libxml/parser.h>

#include "lpr.h"
#include "config-files.h"
#include "sandbox.h"

using namespace ovk;
using ovk_test::read_file;
using ovk_test::TempDir;
using ovk_test::write_file;

namespace {

const std::string replay = std::string(OVK_TEST_SUPPORT_DIR) + "/lpr/replay-spooler";

struct LprAdmin : testing::Test {
    TempDir root, etc, work;

    std::string spool() const { return work / "spool"; }

    // Runs fn with the library started for system on this /etc/printcap;
    // lpc answers as the real one does after a reload.
    void run(const std::string& system, const std::string& printcap, const std::function<void()>& fn,
             const std::string& options = "")
    {
        mkdir((etc / "upper").c_str(), 0755);
        if (::system(("rm -rf '" + spool() + "'").c_str()) != 0 || mkdir(spool().c_str(), 0755) < 0)
            ADD_FAILURE() << "cannot make " << spool();
        write_file(etc / "upper/printcap", printcap);
        std::string reply = std::string(OVK_TEST_SUPPORT_DIR) + "/lpr-output/" +
                            (system == "lprng" ? "lprng-lpc-reread.out" : "bsd-lpc-restart.out");
        ovk_test::write_config(root / "orvexprint.cfg", root.path, system,
                               ovk_test::option_element("lpc", replay) + ovk_test::option_element("lpq", "/bin/true") +
                                   ovk_test::option_element("spooldir", spool()) +
                                   ovk_test::option_element("lpuser", "daemon") +
                                   ovk_test::option_element("lpgroup", "daemon") + options);
        ovk_test::ChildResult r = ovk_test::run_child([&] {
            if (!ovk_test::enter_private_mounts() || !ovk_test::overlay_etc(etc.path))
                return 91;
            setenv("ORVEX_CONFIG", (root / "orvexprint.cfg").c_str(), 1);
            setenv("OVK_TEST_REPLY", reply.c_str(), 1);
            unsetenv("PRINTER");
            if (!OVK_Init("test", nullptr, 0))
                return 92;
            fn();
            OVK_Exit();
            return testing::Test::HasFailure() ? 1 : 0;
        });
        EXPECT_EQ(r.status, 0) << r.output;
        output = r.output;
    }

    std::string output;

    // A capability line of the writer's layout.
    static std::string cap(const std::string& text, bool last = false)
    {
        return "\t:" + text + (last ? ":\n" : ":\\\n");
    }

    std::string filter(const std::string& name) const { return root / ("filters/" + name); }
};

}  // namespace

TEST_F(LprAdmin, EntriesOfNewQueues)
{
    struct Case {
        std::string system, name, uri, language;
        std::string capabilities;  // after sd
        int remote;
    } cases[] = {
        {"lprng", "laser", "socket://printer:9100", "QRL II",
         cap("if=" + filter("qrl2feed")) + cap("lp=|" + filter("sockfeed"), true), 1},
        {"bsd", "laser", "socket://printer:9100", "QRL II",
         cap("if=" + filter("qrl2feed")) + cap("af=-Plaser") + cap("lp=/dev/null", true), 1},
        {"lprng", "far", "lpd://server/queue2", "PS",
         cap("if=" + filter("pjlhead")) + cap("rm=server") + cap("rp=queue2", true), 1},
        {"bsd", "far", "lpd://server/queue2", "PCL 6",
         cap("if=" + filter("pclfeed")) + cap("af=-Pfar") + cap("lp=/dev/null", true), 1},
        {"lprng", "share", "smb://host/share", "QRL-C",
         cap("if=" + filter("qrlcfeed")) + cap("lp=|" + filter("smbfeed"), true), 1},
        {"lprng", "ipp", "ipp://host/printers/x", "GDI",
         cap("if=" + filter("gdifeed")) + cap("lp=|" + filter("ippfeed"), true), 1},
        {"bsd", "local", "parallel:/dev/lp0", "QRL",
         cap("if=" + filter("gdifeed")) + cap("af=-Plocal") + cap("lp=/dev/lp0", true), 0},
        {"lprng", "usb", "usb:/dev/usb/lp0", "ESC/P", cap("if=" + filter("pjlhead")) + cap("lp=/dev/usb/lp0", true),
         0},
        // Escapes are written as they stand, never decoded; a port stays with the host.
        {"lprng", "esc", "lpd://my%20host/q%5F1", "PS",
         cap("if=" + filter("pjlhead")) + cap("rm=my%20host") + cap("rp=q%5F1", true), 1},
        {"bsd", "port", "lpd://server:515/queue2", "PS",
         cap("if=" + filter("pjlhead")) + cap("af=-Pport") + cap("lp=/dev/null", true), 1},
        {"lprng", "sock", "socket://h%41:9100", "QRL II",
         cap("if=" + filter("qrl2feed")) + cap("lp=|" + filter("sockfeed"), true), 1},
        {"bsd", "smb", "smb://user:secret@host/share", "QRL-C",
         cap("if=" + filter("qrlcfeed")) + cap("af=-Psmb") + cap("lp=/dev/null", true), 1},
        {"lprng", "par", "parallel:/dev/lp%31", "QRL", cap("if=" + filter("gdifeed")) + cap("lp=/dev/lp%31", true),
         0},
        {"bsd", "usbb", "usb:/dev/usb/lp0", "QRL II",
         cap("if=" + filter("qrl2feed")) + cap("af=-Pusbb") + cap("lp=/dev/usb/lp0", true), 0},
    };
    for (auto& c : cases) {
        const std::string before = "# Queues of this machine\nold:\\\n\t:sd=/var/spool/lpd/old:\n\n";
        run(c.system, before, [&] {
            QueueHandle* q = backend->AddQueue(c.name.c_str(), "description", c.uri.c_str(), "location",
                                               "ppd.ppd", c.language.c_str());
            ASSERT_NE(q, nullptr);
            std::string head = cap("sh") + (c.system == "lprng" ? cap("ml#0") : "") + cap("mx#0") +
                               cap("sd=" + spool() + "/" + c.name);
            EXPECT_EQ(read_file("/etc/printcap"), before + c.name + ":\\\n" + head + c.capabilities + "\n");
            EXPECT_EQ(backend->IsRemoteQueue(q), c.remote);
            EXPECT_EQ(backend->FindQueue(c.name.c_str()), q);
            EXPECT_EQ(backend->GetNumQueues(), 2);
            EXPECT_EQ(backend->GetQueueStatus(q), OVK_QUEUE_IDLE);  // refreshed by an lpq run
            struct stat st;
            ASSERT_EQ(stat((spool() + "/" + c.name).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.system == "lprng" ? 0700u : 0755u);
            uid_t daemon_uid;
            ASSERT_TRUE(OVK_GetUserID("daemon", &daemon_uid));
            EXPECT_EQ(st.st_uid, daemon_uid);
        });
        EXPECT_EQ(output.find("Invalid"), std::string::npos) << c.name << output;
    }
}

TEST_F(LprAdmin, FileDeviceIsCreatedOnce)
{
    run("lprng", "", [&] {
        std::string out = work / "out.prn";
        QueueHandle* q = backend->AddQueue("file", nullptr, ("file:" + out).c_str(), nullptr, nullptr, "QRL II");
        ASSERT_NE(q, nullptr);
        struct stat st;
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_STREQ(backend->GetQueueDevice(q), out.c_str());
        EXPECT_EQ(backend->IsRemoteQueue(q), 0);
        // A device file that is there already keeps what it holds.
        write_file(out, "kept", 0644);
        ASSERT_NE(backend->AddQueue("file2", nullptr, ("file:" + out).c_str(), nullptr, nullptr, "QRL II"), nullptr);
        EXPECT_EQ(read_file(out), "kept");
    });
}

TEST_F(LprAdmin, UnsafeNamesAndUrisAreRefused)
{
    const std::string before = "old:sd=/var/spool/lpd/old:\n";
    // Called directly, the adapter refuses what the registry refuses.
    const char* const names[] = {"", "../evil", "a/b", "a:b", "a|b", "two words", "a\\b", ".", "..", "-q", ".q",
                                 "a@b", "a#b"};
    // A device URI that gives no output, or not of its kind's form.
    const char* const uris[] = {"lpd://", "lpd://host", "lpd:host/queue", "file:", "",
                                "hp:/something", "lpd://host/q:if=/tmp/evil", "lpd://server/printers/q",
                                "lpd://host/", "parallel:", "socket"};
    for (const char* system : {"lprng", "bsd"}) {
        run(system, before, [&] {
            for (const char* name : names)
                EXPECT_EQ(backend->AddQueue(name, nullptr, "socket://h:9100", nullptr, nullptr, "PS"), nullptr)
                    << name;
            EXPECT_EQ(backend->AddQueue(nullptr, nullptr, "socket://h:9100", nullptr, nullptr, "PS"), nullptr);
            for (const char* uri : uris)
                EXPECT_EQ(backend->AddQueue("q", nullptr, uri, nullptr, nullptr, "PS"), nullptr) << uri;
            EXPECT_EQ(backend->AddQueue("q", nullptr, nullptr, nullptr, nullptr, "PS"), nullptr);
            EXPECT_EQ(backend->GetNumQueues(), 1);
            EXPECT_EQ(read_file("/etc/printcap"), before);
            struct stat st;
            EXPECT_NE(stat((spool() + "/q").c_str(), &st), 0);
        });
        EXPECT_NE(output.find("Invalid queue name: '../evil'"), std::string::npos) << output;
        EXPECT_NE(output.find("Invalid queue name: '-q'"), std::string::npos) << output;
        EXPECT_NE(output.find("Invalid device URI: 'lpd://host'"), std::string::npos) << output;
        EXPECT_NE(output.find("Invalid device URI: 'lpd://host/q:if=/tmp/evil'"), std::string::npos) << output;
        EXPECT_NE(output.find("Invalid device URI: 'hp:/something'"), std::string::npos) << output;
        EXPECT_NE(output.find("Invalid device URI: ''"), std::string::npos) << output;
    }
    // LPRng's rm cannot hold a port: ':' separates capabilities.
    run("lprng", before, [&] {
        EXPECT_EQ(backend->AddQueue("q", nullptr, "lpd://host:515/q", nullptr, nullptr, "PS"), nullptr);
        EXPECT_EQ(backend->AddQueue("q", nullptr, "file:/tmp/a:b", nullptr, nullptr, "PS"), nullptr);
        EXPECT_EQ(read_file("/etc/printcap"), before);
    });
    EXPECT_NE(output.find("A printcap entry cannot hold the value 'host:515'."), std::string::npos) << output;
    EXPECT_NE(output.find("A printcap entry cannot hold the value '/tmp/a:b'."), std::string::npos) << output;
}

TEST_F(LprAdmin, PrintcapThatCannotBeWrittenLeavesTheModel)
{
    TempDir ro;
    write_file(ro / "printcap", "old:sd=/var/spool/lpd/old:\n");
    run("bsd", "", [&] {
        ASSERT_EQ(mount(ro.path.c_str(), ro.path.c_str(), nullptr, MS_BIND, nullptr), 0);
        ASSERT_EQ(mount(nullptr, ro.path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
        int before = backend->GetNumQueues();
        EXPECT_EQ(backend->AddQueue("new", nullptr, "socket://h:9100", nullptr, nullptr, "PS"), nullptr);
        EXPECT_EQ(backend->GetNumQueues(), before);
        EXPECT_EQ(backend->FindQueue("new"), nullptr);
        PrintcapFile* file = LPR_FindPrintcapFile((ro / "printcap").c_str());
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->num_entries, 1);
        EXPECT_EQ(file->items_tail->type, PRINTCAP_ENTRY);
        // Deleting a queue of that file: 0 files written, and the queue
        // stays, with its entry, as the spooler still has it.
        EXPECT_EQ(backend->DeleteQueue(backend->FindQueue("old")), 0);
        ASSERT_NE(backend->FindQueue("old"), nullptr);
        EXPECT_EQ(backend->GetNumQueues(), before);
        EXPECT_EQ(file->num_entries, 1);
        EXPECT_EQ(file->items_tail->type, PRINTCAP_ENTRY);
        EXPECT_EQ(file->items_tail->value.queue, lpr_queue(backend->FindQueue("old")));
    }, "<option name=\"printcap\" value=\"" + ro / "printcap" + "\"/>\n");
    EXPECT_EQ(read_file(ro / "printcap"), "old:sd=/var/spool/lpd/old:\n");
}

TEST_F(LprAdmin, DeletingAQueue)
{
    run("lprng", "#top\na:sd=/var/spool/lpd/a:\nb|bee:sd=/var/spool/lpd/b:\n", [&] {
        QueueHandle* added = backend->AddQueue("c", nullptr, "socket://h:9100", nullptr, nullptr, "PS");
        ASSERT_NE(added, nullptr);
        PrintcapFile* file = LPR_FindPrintcapFile("/etc/printcap");
        EXPECT_EQ(file->num_entries, 3);
        EXPECT_EQ(backend->DeleteQueue(backend->FindQueue("bee")), 1);
        EXPECT_EQ(file->num_entries, 2);
        EXPECT_EQ(backend->GetNumQueues(), 2);
        EXPECT_EQ(backend->FindQueue("b"), nullptr);
        std::string text = read_file("/etc/printcap");
        EXPECT_EQ(text.find("bee"), std::string::npos) << text;
        EXPECT_NE(text.find("#top\na:"), std::string::npos) << text;
        EXPECT_EQ(backend->DeleteQueue(added), 1);
        EXPECT_EQ(file->num_entries, 1);
        EXPECT_EQ(file->items_tail->type, PRINTCAP_ENTRY);
        EXPECT_NE(read_file("/etc/printcap.bak").find("c:"), std::string::npos);  // the file before
        struct stat st;
        EXPECT_EQ(stat((spool() + "/c").c_str(), &st), 0);  // the spool folder stays
    });
}

TEST_F(LprAdmin, LprngDefaultIsTheFirstEntryOfThePrimaryPrintcap)
{
    run("lprng", "a:sd=/var/spool/lpd/a:\n#comment\nb:sd=/var/spool/lpd/b:\n", [&] {
        EXPECT_EQ(backend->GetDefaultQueue(), backend->FindQueue("a"));
        struct stat before, after;
        stat("/etc/printcap", &before);
        EXPECT_EQ(backend->SetDefaultQueue(backend->FindQueue("a")), 1);
        stat("/etc/printcap", &after);
        EXPECT_EQ(before.st_ino, after.st_ino);  // nothing written
        EXPECT_EQ(backend->SetDefaultQueue(backend->FindQueue("b")), 1);
        EXPECT_EQ(backend->GetDefaultQueue(), backend->FindQueue("b"));
        EXPECT_EQ(read_file("/etc/printcap").rfind("b:", 0), 0u) << read_file("/etc/printcap");
        EXPECT_STREQ(OVK_GetOption("vexmo-default-printer"), "b");
        // Before the comment too, which stays the file's last item.
        EXPECT_EQ(read_file("/etc/printcap"),
                  "b:\\\n\t:sd=/var/spool/lpd/b:\n\na:\\\n\t:sd=/var/spool/lpd/a:\n\n#comment\n");
        EXPECT_EQ(LPR_FindPrintcapFile("/etc/printcap")->items_tail->type, PRINTCAP_COMMENT);
    });
    EXPECT_NE(read_file(root / "orvexprint.cfg").find("vexmo-default-printer"), std::string::npos);
}

TEST_F(LprAdmin, LprngDefaultInAFileBesidesThePrimary)
{
    std::string extra = work / "printcap.extra";
    write_file(extra, "x:sd=/var/spool/lpd/x:\ny:sd=/var/spool/lpd/y:\n");
    run("lprng", "a:sd=/var/spool/lpd/a:\nb:sd=/var/spool/lpd/b:\nc:sd=/var/spool/lpd/c:\n", [&] {
        EXPECT_EQ(backend->GetDefaultQueue(), backend->FindQueue("a"));
        EXPECT_EQ(backend->SetDefaultQueue(backend->FindQueue("y")), 0);
        // A queue of the primary file: its list is written, though the
        // setting names the other file.
        EXPECT_EQ(backend->SetDefaultQueue(backend->FindQueue("c")), 1);
        EXPECT_EQ(read_file("/etc/printcap").rfind("c:", 0), 0u);
    }, "<option name=\"printcap\" value=\"" + extra + "\"/>\n");
    EXPECT_NE(output.find("is not the primary printcap file"), std::string::npos) << output;
}

TEST_F(LprAdmin, LprngDefaultThroughPrintconf)
{
    std::string db = work / "printconf.xml";
    write_file(db, "<?xml version=\"1.0\"?>\n<root><datatree><printconf><print_queues><a/><b/></print_queues>"
                   "<default_queue VALUE=\"a\"/></printconf></datatree></root>\n");
    run("lprng", "a:sd=/var/spool/lpd/a:\nb:sd=/var/spool/lpd/b:\nc:sd=/var/spool/lpd/c:\n", [&] {
        EXPECT_EQ(backend->SetDefaultQueue(backend->FindQueue("b")), 1);
        xmlDocPtr doc = xmlParseFile(db.c_str());
        ASSERT_NE(doc, nullptr);
        xmlNodePtr node = xmlDocGetRootElement(doc);
        for (const char* step : {"datatree", "printconf", "default_queue"})
            node = LPR_FindXmlChild(step, node);
        ASSERT_NE(node, nullptr);
        xmlChar* value = xmlGetProp(node, BAD_CAST "VALUE");
        EXPECT_STREQ(reinterpret_cast<char*>(value), "b");
        xmlFree(value);
        EXPECT_NE(LPR_FindPrintconfQueue("a", doc), nullptr);
        EXPECT_EQ(LPR_FindPrintconfQueue("c", doc), nullptr);
        xmlFreeDoc(doc);
        // The printcap order and the option are not touched.
        EXPECT_EQ(read_file("/etc/printcap").rfind("a:", 0), 0u);
        EXPECT_EQ(OVK_GetOption("vexmo-default-printer"), nullptr);
        // A queue printconf does not manage.
        EXPECT_EQ(backend->SetDefaultQueue(backend->FindQueue("c")), 0);
        // Deleting a queue removes its printconf element.
        EXPECT_GT(backend->DeleteQueue(backend->FindQueue("a")), 0);
        doc = xmlParseFile(db.c_str());
        EXPECT_EQ(LPR_FindPrintconfQueue("a", doc), nullptr);
        EXPECT_NE(LPR_FindPrintconfQueue("b", doc), nullptr);
        xmlFreeDoc(doc);
    }, "<option name=\"printconf-db\" value=\"" + db + "\"/>\n");
    EXPECT_NE(output.find("Queue 'c' is not managed by printconf."), std::string::npos) << output;
}

TEST_F(LprAdmin, BsdDefaultIsTheQueueNamedLp)
{
    run("bsd", "a:sd=/var/spool/lpd/a:\nb|lp:sd=/var/spool/lpd/b:\n", [&] {
        EXPECT_EQ(backend->GetDefaultQueue(), backend->FindQueue("b"));
        setenv("PRINTER", "a", 1);
        EXPECT_EQ(backend->GetDefaultQueue(), backend->FindQueue("a"));
        unsetenv("PRINTER");
        EXPECT_EQ(backend->SetDefaultQueue(backend->FindQueue("a")), 1);
        EXPECT_EQ(backend->GetDefaultQueue(), backend->FindQueue("a"));
        EXPECT_EQ(read_file("/etc/printcap"), "a|lp:\\\n\t:sd=/var/spool/lpd/a:\n\nb:\\\n\t:sd=/var/spool/lpd/b:\n\n");
        EXPECT_EQ(backend->GetNumQueueAliases(backend->FindQueue("b")), 0);
        EXPECT_EQ(backend->SetDefaultQueue(backend->FindQueue("a")), 1);
    });
    run("bsd", "lp:sd=/var/spool/lpd/lp:\nother:sd=/var/spool/lpd/other:\n", [&] {
        EXPECT_EQ(backend->SetDefaultQueue(backend->FindQueue("other")), 0);
        EXPECT_EQ(backend->GetDefaultQueue(), backend->FindQueue("lp"));
        EXPECT_STREQ(OVK_GetOption("vexmo-default-printer"), "other");
    });
    EXPECT_NE(output.find("as there is already a queue named 'lp'"), std::string::npos) << output;
    run("bsd", "only:sd=/var/spool/lpd/only:\n", [&] {
        EXPECT_EQ(backend->GetDefaultQueue(), backend->FindQueue("only"));
        EXPECT_EQ(backend->SetDefaultQueue(backend->FindQueue("only")), 1);
        EXPECT_EQ(backend->GetNumQueueAliases(backend->FindQueue("only")), 1);
    });
}
