// Library start, locale rules, saving and exit, each start in a process of
// its own, on configuration files in a temporary directory.
#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "child-values.h"
#include "ovk-private.h"
#include "printsys.h"
#include "config-files.h"
#include "sandbox.h"
#include "test-backend.h"

using namespace ovk;
using ovk_test::config_text;
using ovk_test::read_file;
using ovk_test::run_child;
using ovk_test::TempDir;
using ovk_test::write_file;

namespace {

// Children inherit the test runner's environment, so a LANG or LC_ALL set in the shell would
// decide the rows that leave these variables unset. It has to run in the child ahead of the row's
// own setenv calls; after them it would wipe the values under test.
void clear_locale_env()
{
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
}

// Joins the queue names in the order of the registry's links, with a comma in front of each name
// except the first: printers C, B and A give "C,B,A", an empty registry gives "".
std::string registry_order()
{
    std::string order;
    for (Printer* p = OVK_GetFirstPrinter(); p; p = OVK_GetNextPrinter(p))
        order += std::string(order.empty() ? "" : ",") + p->queue_name;
    return order;
}

// Counts the names that do not begin with a dot, which leaves out "." and ".." along with hidden
// entries. The directory must exist and be readable.
int count_entries(const std::string& dir)
{
    int n = 0;
    DIR* d = opendir(dir.c_str());
    while (struct dirent* e = readdir(d))
        n += e->d_name[0] != '.';
    closedir(d);
    return n;
}

}  // namespace

TEST(LibraryStart, LocaleRules)
{
    struct Case {
        const char* lc_all;
        const char* lc_messages;
        const char* lang;
        // Says whether help/de is made under the root. The two rows that set only LANG=de_DE
        // differ in this field alone and expect "de" with the folder, "C" without it.
        bool help_de;
        int letter;
        const char* help;
    } cases[] = {
        {nullptr, nullptr, "en_US.UTF-8", false, 1, "C"},
        {nullptr, nullptr, "en_GB", false, 0, "C"},
        {nullptr, nullptr, "de_DE", true, 0, "de"},
        {nullptr, nullptr, "de_DE", false, 0, "C"},
        {nullptr, nullptr, "pt_BR", false, 1, "C"},
        {"C", nullptr, "de_DE", true, 1, "C"},
        {nullptr, nullptr, "posix", false, 1, "C"},
        {nullptr, nullptr, nullptr, false, 1, "C"},
        {"", "", "de_DE", true, 0, "de"},      // empty variables count as unset
        {nullptr, nullptr, "", false, 1, "C"},
        {nullptr, nullptr, "d", true, 0, "C"},       // never a one-letter help language
        {nullptr, nullptr, "../x", true, 0, "C"},    // never a path part
        {nullptr, "fr_FR", "de_DE", true, 0, "C"},   // help/fr is missing
    };
    for (const Case& c : cases) {
        TempDir root;
        if (c.help_de)
            mkdir((root / "help").c_str(), 0755), mkdir((root / "help/de").c_str(), 0755);
        write_file(root / "orvexprint.cfg", config_text(root.path, "lprng"));
        auto r = run_child([&] {
            clear_locale_env();
            if (c.lc_all)
                setenv("LC_ALL", c.lc_all, 1);
            if (c.lc_messages)
                setenv("LC_MESSAGES", c.lc_messages, 1);
            if (c.lang)
                setenv("LANG", c.lang, 1);
            if (!ovk_load_config((root / "orvexprint.cfg").c_str(), nullptr, 0))
                return 90;
            // The decimal point shows whether the start changed the process's number format:
            // German writes a comma, yet each row expects ".".
            printf("%d %s %s\n", OVK_UseLetterSize(), OVK_Locale(), localeconv()->decimal_point);
            return 0;
        });
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output, std::to_string(c.letter) + " " + c.help + " .\n")
            << "LC_ALL=" << (c.lc_all ? c.lc_all : "-") << " LANG=" << (c.lang ? c.lang : "-");
    }
}

TEST(LibraryStart, SystemSelection)
{
    // The id and the start are separate results: "gnu" and "pdq" are recognised as 4 and 5
    // although the start fails, while "lpd", an empty value and a missing attribute give 0. "CUPS"
    // and "Cups" share an id, so case does not matter.
    struct Case {
        const char* attribute;  // null: no system attribute
        int id;
        bool starts;
    } cases[] = {
        {"CUPS", 1, true}, {"Cups", 1, true}, {"LPRNG", 2, true}, {"bsd", 3, true},
        {"gnu", 4, false}, {"pdq", 5, false}, {"lpd", 0, false}, {"", 0, false}, {nullptr, 0, false},
    };
    for (const Case& c : cases) {
        TempDir root;
        std::string text = c.attribute ? config_text(root.path, c.attribute)
                                       : "<orvex root=\"" + root.path + "\"/>\n";
        write_file(root / "orvexprint.cfg", text);
        auto r = run_child([&] {
            int ok = ovk_load_config((root / "orvexprint.cfg").c_str(), nullptr, 0);
            printf("id=%d ok=%d backend=%s\n", OVK_GetPrintingSystem(), ok, backend ? backend->name : "none");
            return 0;
        });
        SCOPED_TRACE(c.attribute ? c.attribute : "(none)");
        EXPECT_TRUE(ovk_test::has_values(r.output, "id=" + std::to_string(c.id) + " ok=" + (c.starts ? "1" : "0")))
            << r.output;
        // Both sides are booleans, so the fatal message must appear when the start fails and must
        // be absent when it succeeds.
        EXPECT_EQ(r.output.find("FATAL: Could not configure the printing system backend!\n") != std::string::npos,
                  !c.starts)
            << r.output;
    }
}

// Each broken configuration gives one line that names the file and the
// fault, never libxml's own lines; a FIFO or a device is not waited on.
TEST(LibraryStart, BrokenConfigurationsFailWithAMessage)
{
    TempDir root;
    write_file(root / "broken.cfg", "<?xml version=\"1.0\"?>\n<orvex root=\"/x\" system=\"bsd\"");
    write_file(root / "text.cfg", "\n\nnot XML at all\n");
    write_file(root / "noroot.cfg", "<orvex system=\"bsd\"/>");
    // Opening a FIFO for reading normally blocks until a writer comes, and there is none here, so
    // a loader that simply opened it would hang the test.
    ASSERT_EQ(mkfifo((root / "fifo.cfg").c_str(), 0600), 0);
    mkdir((root / "folder.cfg").c_str(), 0755);
    struct Case {
        std::string path;
        std::string message;
    } cases[] = {
        {root / "missing.cfg", "The configuration file " + (root / "missing.cfg") +
                                   " does not exist: make one with \"" OVK_INSTALL_PREFIX "/bin/orvex-mkconfig "},
        {root / "broken.cfg", "Failed to parse XML file: " + (root / "broken.cfg") + ": line 2: "},
        {root / "text.cfg", "Failed to parse XML file: " + (root / "text.cfg") + ": line 3: Start tag expected"},
        {root / "noroot.cfg", "The configuration file " + (root / "noroot.cfg") + " names no installation directory"},
        {root / "fifo.cfg", "Failed to parse XML file: " + (root / "fifo.cfg") + ": not a regular file"},
        {root / "folder.cfg", "Failed to parse XML file: " + (root / "folder.cfg") + ": Is a directory"},
        {"/dev/zero", "Failed to parse XML file: /dev/zero: not a regular file"},
        {std::string(5000, 'x'), "Failed to parse XML file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 100));
        // The child's status is the loader's return value, so the 0 expected below means that the
        // load failed, not that it went well.
        auto r = run_child([&] { return ovk_load_config(c.path.c_str(), nullptr, 0); });
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output.find(c.message), 0u) << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    }
}

TEST(LibraryStart, RegistryIsNewestFirstAndKeepsPrintersWhoseQueueIsMissing)
{
    TempDir root;
    std::string body = "  <printer queue=\"A\"/>\n  <printer queue=\"B\" socket_host=\"h\"/>\n"
                       "  <!-- kept -->\n  <printer queue=\"C\"/>\n  <option name=\"x\" value=\"1\"/>\n";
    write_file(root / "orvexprint.cfg", config_text(root.path, "bsd", body));
    const std::string before = read_file(root / "orvexprint.cfg");

    auto all = run_child([&] {
        ovk_test::add_queue("A");
        ovk_test::add_queue("B");
        ovk_test::add_queue("C");
        ovk_load_config((root / "orvexprint.cfg").c_str(), nullptr, 0);
        printf("%s %d\n", registry_order().c_str(), OVK_GetNumPrinters());
        return 0;
    });
    EXPECT_NE(all.output.find("C,B,A 3\n"), std::string::npos) << all.output;

    // B has no queue here and stays out of the registry, giving "C,A 2". The queue "a" still
    // serves the printer "A": names match without regard to case, and the registry shows the
    // spelling of the configuration file.
    auto without_b = run_child([&] {
        ovk_test::add_queue("a");
        ovk_test::add_queue("C");
        ovk_load_config((root / "orvexprint.cfg").c_str(), nullptr, 0);
        printf("%s %d\n", registry_order().c_str(), OVK_GetNumPrinters());
        return 0;
    });
    EXPECT_NE(without_b.output.find("C,A 2\n"), std::string::npos) << without_b.output;
    EXPECT_NE(without_b.output.find("Warning: Unable to load PPD file for printer C"), std::string::npos);
    // A spooler that does not list a queue for a moment never erases the printer.
    EXPECT_EQ(read_file(root / "orvexprint.cfg"), before);
}

// A PPD named by a FIFO (or a device) never holds the start: the printer is
// registered without a PPD, after one warning that names the file.
TEST(LibraryStart, PpdThatIsNoRegularFileIsNotWaitedOn)
{
    TempDir root;
    ASSERT_EQ(mkfifo((root / "fifo.ppd").c_str(), 0600), 0);
    write_file(root / "orvexprint.cfg",
               config_text(root.path, "bsd",
                           "  <printer queue=\"F\" ppd=\"fifo.ppd\"/>\n  <printer queue=\"Z\" ppd=\"/dev/zero\"/>\n"));
    auto r = run_child([&] {
        ovk_test::add_queue("F");
        ovk_test::add_queue("Z");
        ovk_load_config((root / "orvexprint.cfg").c_str(), nullptr, 0);
        printf("%s %d\n", registry_order().c_str(), OVK_GetNumPrinters());
        return 0;
    });
    // The relative name is reported under the root directory, the absolute one unchanged. Warnings
    // follow the file's order, F then Z, while the registry lists the newest first, so the last
    // line is "Z,F 2".
    EXPECT_EQ(r.output, "Warning: Unable to load PPD file for printer F (" + (root / "fifo.ppd") +
                            ": not a regular file)\n"
                            "Warning: Unable to load PPD file for printer Z (/dev/zero: not a regular file)\n"
                            "Z,F 2\n");
}

TEST(LibraryStart, SettingsReachTheAdapterBeforeInit)
{
    TempDir root;
    std::string body = "<option name=\"lpq\" value=\"/usr/bin/lpq\"/><option name=\"debug\"/>"
                       "<option value=\"nameless\"/><option name=\"printcap\" value=\"/etc/pc\"/>";
    write_file(root / "orvexprint.cfg", config_text(root.path, "lprng", body));
    auto r = run_child([&] {
        ovk_load_config((root / "orvexprint.cfg").c_str(), nullptr, 0);
        for (auto& s : ovk_test::spooler.setting_order)
            printf("%s;", s.c_str());
        // A debug option without a value is still handed to the adapter, as "(null)", but leaves
        // debugging off, and the option without a name is skipped without stopping the one after
        // it.
        printf(" init=%d debug=%d\n", ovk_test::spooler.init_calls, OVK_PrintDebug());
        return 0;
    });
    EXPECT_TRUE(ovk_test::has_values(r.output, "lpq=/usr/bin/lpq;debug=(null);printcap=/etc/pc; init=1 debug=0"))
        << r.output;
}

TEST(LibraryStart, DebugFlagAndUserOptionsWin)
{
    // A null system value writes no option and a null user value writes no user file. The last two
    // rows set opposite values, "no" against "yes" and the reverse, so the user's choice is seen
    // to win in both directions.
    struct Case {
        const char* system_value;
        const char* user_value;
        int debug;
    } cases[] = {
        {"Yes", nullptr, 1}, {"true", nullptr, 1}, {"1", nullptr, 1}, {"no", nullptr, 0},
        {"0", nullptr, 0},   {"off", nullptr, 0},  {nullptr, nullptr, 0}, {"no", "yes", 1}, {"yes", "no", 0},
    };
    for (const Case& c : cases) {
        TempDir root, home;
        std::string body = c.system_value ? std::string("<option name=\"debug\" value=\"") + c.system_value + "\"/>"
                                          : "";
        write_file(root / "orvexprint.cfg", config_text(root.path, "bsd", body));
        if (c.user_value)
            ovk_test::write_user_config(home / ".orvexprintrc", ovk_test::option_element("debug", c.user_value));
        auto r = run_child([&] {
            // The temporary home has to be in place before the load, which takes in the user's
            // file; otherwise the settings of whoever runs the tests could decide the row. Status
            // 91 marks a refused mount.
            if (!ovk_test::enter_private_mounts() || !ovk_test::bind_home(home.path))
                return 91;
            ovk_load_config((root / "orvexprint.cfg").c_str(), nullptr, 1);
            printf("debug=%d\n", OVK_PrintDebug());
            return 0;
        });
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(ovk_test::has_values(r.output, "debug=" + std::to_string(c.debug)))
            << (c.system_value ? c.system_value : "-") << "/" << (c.user_value ? c.user_value : "-");
    }
}

TEST(LibraryStart, UserFileIsMadeAtExitAndADamagedOneIsMovedAside)
{
    TempDir root, home;
    write_file(root / "orvexprint.cfg",
               config_text(root.path, "bsd", "<printer queue=\"A\"/><printer queue=\"B\"/>"));
    // Both runs use the same home directory, which belongs to the parent, so what the first child
    // leaves on disk is what the second one finds.
    auto start = [&] {
        return run_child([&] {
            if (!ovk_test::enter_private_mounts() || !ovk_test::bind_home(home.path))
                return 91;
            ovk_test::add_queue("A");
            ovk_test::add_queue("B");
            // Nothing is marked as changed and no save is called here; the user file appears
            // although the child only loads and exits. 92 stands for a failed load.
            return ovk_load_config((root / "orvexprint.cfg").c_str(), nullptr, 1) ? 0 : 92;
        });
    };

    auto first = start();
    ASSERT_EQ(first.status, 0) << first.output;
    std::string user = read_file(home / ".orvexprintrc");
    EXPECT_NE(user.find("<printer queue=\"B\"/>"), std::string::npos) << user;
    EXPECT_NE(user.find("<printer queue=\"A\"/>"), std::string::npos) << user;
    struct stat st;
    ASSERT_EQ(stat((home / ".orvexprintrc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The text breaks off inside an element. The next start must still succeed, keep these exact
    // bytes in the .bak file and write a new file that lists the printers again.
    write_file(home / ".orvexprintrc", "<orvex><printer queue=\"A\"");
    auto second = start();
    ASSERT_EQ(second.status, 0) << second.output;
    EXPECT_NE(second.output.find("damaged"), std::string::npos) << second.output;
    EXPECT_EQ(read_file(home / ".orvexprintrc.bak"), "<orvex><printer queue=\"A\"");
    EXPECT_NE(read_file(home / ".orvexprintrc").find("<printer queue=\"A\"/>"), std::string::npos);
}

TEST(LibraryStart, SavesGoToTheInstallationTreeAtomically)
{
    TempDir root, elsewhere;
    // Only A is added as a queue, so "Gone" has none, yet the saved file must still hold its
    // element.
    std::string text = config_text(root.path, "bsd", "<printer queue=\"A\"/><printer queue=\"Gone\"/>");
    // The configuration is loaded from one directory while its root attribute names another, so
    // the checks can tell which of the two a save writes to.
    write_file(elsewhere / "my.cfg", text);

    auto r = run_child([&] {
        ovk_test::add_queue("A");
        ovk_load_config((elsewhere / "my.cfg").c_str(), nullptr, 0);
        printf("admin=%d\n", OVK_IsAdmin());
        // The child only raises the flag and returns; the save happens on the way out, without a
        // call of OVK_SaveConfig.
        system_config_changed = 1;
        return 0;
    });
    EXPECT_TRUE(ovk_test::has_values(r.output, "admin=1")) << r.output;
    EXPECT_EQ(read_file(elsewhere / "my.cfg"), text);
    std::string saved = read_file(root / "orvexprint.cfg");
    EXPECT_NE(saved.find("<printer queue=\"Gone\"/>"), std::string::npos) << saved;
    EXPECT_EQ(count_entries(root.path), 1);  // no temporary file left behind

    // With saving switched off, the flag staying 1 shows that the change is still pending, and
    // neither the explicit call nor the exit may touch the file saved by the first child.
    auto disabled = run_child([&] {
        ovk_load_config((elsewhere / "my.cfg").c_str(), nullptr, 0);
        OVK_EnableSavingOptions(0);
        system_config_changed = 1;
        OVK_SaveConfig();
        printf("changed=%d\n", system_config_changed);
        return 0;
    });
    EXPECT_TRUE(ovk_test::has_values(disabled.output, "changed=1"));
    EXPECT_EQ(read_file(root / "orvexprint.cfg"), saved);
}

TEST(LibraryStart, SaveIntoAReadOnlyDirectoryKeepsTheFile)
{
    TempDir root;
    std::string text = config_text(root.path, "bsd", "<option name=\"a\" value=\"b\"/>");
    // Mode 0666 makes the file itself writable to any user, so only the directory's mode stands in
    // the way. A save that wrote over the file in place would go through and be caught by the
    // comparison at the end.
    write_file(root / "orvexprint.cfg", text, 0666);
    chmod(root.path.c_str(), 0555);
    auto r = run_child([&] {
        // Root is not held back by directory modes, so the child gives up its rights first. The
        // group goes before the user, because after setuid the process may no longer change its
        // group.
        if (geteuid() == 0 && (setgid(65534) < 0 || setuid(65534) < 0))
            return 93;
        ovk_load_config((root / "orvexprint.cfg").c_str(), nullptr, 0);
        system_config_changed = 1;
        OVK_SaveConfig();
        printf("changed=%d\n", system_config_changed);
        return 0;
    });
    // An ordinary user cannot delete entries from a directory of mode 0555, so write permission
    // comes back before the cleanup.
    chmod(root.path.c_str(), 0755);
    EXPECT_NE(r.output.find("Unable to save global configuration file."), std::string::npos) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "changed=1"));
    EXPECT_EQ(read_file(root / "orvexprint.cfg"), text);
    EXPECT_EQ(count_entries(root.path), 1);
}

TEST(LibraryStart, FatalSignalEndsWith100PlusSignalWithoutSaving)
{
    TempDir root;
    std::string text = config_text(root.path, "bsd");
    write_file(root / "orvexprint.cfg", text);
    for (int sig : {SIGSEGV, SIGABRT, SIGFPE}) {
        auto r = run_child([&] {
            ovk_load_config((root / "orvexprint.cfg").c_str(), nullptr, 0);
            // Raising the flag makes a save due, which is what gives the unchanged file at the end
            // its meaning.
            system_config_changed = 1;
            raise(sig);
            return 0;
        });
        // On Linux SIGSEGV is 11 and gives 111, SIGABRT is 6 and gives 106. A signal that was
        // ignored would let the child return 0 instead.
        EXPECT_EQ(r.status, 100 + sig);
        EXPECT_NE(r.output.find("Caught fatal signal " + std::to_string(sig) + "!! Aborting.\n"), std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find("Stack dump:"), std::string::npos);
        EXPECT_EQ(read_file(root / "orvexprint.cfg"), text);
    }
}

TEST(LibraryStart, ExitTwiceAndFailedInit)
{
    TempDir root;
    write_file(root / "orvexprint.cfg", config_text(root.path, "bsd", "<printer queue=\"A\"/>"));
    auto r = run_child([&] {
        ovk_test::add_queue("A");
        ovk_load_config((root / "orvexprint.cfg").c_str(), nullptr, 0);
        int first = OVK_Exit();
        int second = OVK_Exit();
        // The second exit returns 0 where the first returned 1, and by then the registry is empty
        // and the path null; the conditional keeps that null away from printf.
        printf("%d %d %d %s\n", first, second, OVK_GetNumPrinters(), OVK_InstallPath() ? "path" : "nopath");
        return 0;
    });
    EXPECT_NE(r.output.find("1 0 0 nopath\n"), std::string::npos) << r.output;

    auto failed = run_child([&] {
        // Has to be set before the load, which runs the adapter's init. The start then reports 0,
        // yet one printer is counted: A is registered even though init fails.
        ovk_test::spooler.init_result = 0;
        ovk_test::add_queue("A");
        int ok = ovk_load_config((root / "orvexprint.cfg").c_str(), nullptr, 0);
        printf("ok=%d printers=%d\n", ok, OVK_GetNumPrinters());
        return 0;
    });
    EXPECT_TRUE(ovk_test::has_values(failed.output, "ok=0 printers=1")) << failed.output;
    EXPECT_EQ(ovk_test::spooler.exit_calls, 0);
}

// Covers the three results of OVK_CreateConfig: above 0 when the file is written, 0 when one is
// already there, whatever it holds, and -1 when the directory does not exist.
TEST(CreateConfig, WritesTheRootElementOnceOnly)
{
    TempDir root;
    auto r = run_child([&] { return OVK_CreateConfig(root.path.c_str(), "lprng") > 0 ? 0 : 1; });
    EXPECT_EQ(r.status, 0);
    std::string text = read_file(root / "orvexprint.cfg");
    EXPECT_EQ(text, "<?xml version=\"1.0\"?>\n<orvex root=\"" + root.path + "\" system=\"lprng\"/>\n");
    struct stat st;
    stat((root / "orvexprint.cfg").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    write_file(root / "orvexprint.cfg", "mine");
    EXPECT_EQ(OVK_CreateConfig(root.path.c_str(), "bsd"), 0);
    EXPECT_EQ(read_file(root / "orvexprint.cfg"), "mine");
    EXPECT_EQ(OVK_CreateConfig((root / "missing/dir").c_str(), "bsd"), -1);
}

TEST(LibraryStart, AFileHoldingAnSmbPasswordIsSavedForItsGroupOnly)
{
    for (bool password : {false, true}) {
        TempDir root;
        // Both passes start from a file of mode 0640, so the password alone decides the mode after
        // the save: 0640 with one, 0644 without.
        std::string printer = password ? "<printer queue=\"A\" smb_user=\"joe\" smb_password=\"aaaa\"/>"
                                       : "<printer queue=\"A\" smb_user=\"joe\"/>";
        write_file(root / "orvexprint.cfg", config_text(root.path, "bsd", printer), 0640);
        // The administrator's group for the file stays.
        gid_t group = geteuid() == 0 ? 7 : getegid();
        // An owner of -1 leaves the owner as it is. Root may hand the file to group 7; an ordinary
        // user may only choose a group it belongs to, hence its own effective group.
        ASSERT_EQ(chown((root / "orvexprint.cfg").c_str(), static_cast<uid_t>(-1), group), 0);
        auto r = run_child([&] {
            ovk_test::add_queue("A");
            if (!ovk_load_config((root / "orvexprint.cfg").c_str(), nullptr, 0))
                return 1;
            system_config_changed = 1;
            OVK_SaveConfig();
            return system_config_changed;
        });
        EXPECT_EQ(r.status, 0) << r.output;
        struct stat st;
        ASSERT_EQ(stat((root / "orvexprint.cfg").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, password ? 0640u : 0644u);
        EXPECT_EQ(st.st_gid, group);
    }
}
