// Tests of the LPR print path: the converter by file type (the real CUPS
// texttops behind a recorder), the arguments of lpr under each spooler, the
// job options as -Z arguments or in the BSD job-options file, the priority
// class, failures of the chain, and the removal of stale job-options files.
// The library runs in a child with a private /etc and /tmp.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <dirent.h>
#include <fcntl.h>

#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "lpr.h"
#include "config-files.h"
#include "pipeline/pipeline-fixture.h"

using namespace ovk;
using ovk_test::read_file;
using ovk_test::TempDir;
using ovk_test::write_file;

namespace {

std::string support(const std::string& name)
{
    return std::string(OVK_TEST_SUPPORT_DIR) + "/" + name;
}

// The lines of a file.
std::vector<std::string> lines(const std::string& path)
{
    std::vector<std::string> out;
    std::string text = read_file(path);
    // Only text ended by a newline counts: "a\nb" gives just "a", and an empty file gives no
    // lines. The tests read an empty result as the sign that a recorder did not run.
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        out.push_back(text.substr(at, end - at));
    return out;
}

// The names in /tmp.
std::set<std::string> tmp_names()
{
    std::set<std::string> names;
    if (DIR* dir = opendir("/tmp")) {
        // Names with a leading dot are skipped, which drops "." and ".." but also any hidden file.
        // If /tmp cannot be opened the set stays empty.
        for (struct dirent* e; (e = readdir(dir)) != nullptr;)
            if (e->d_name[0] != '.')
                names.insert(e->d_name);
        closedir(dir);
    }
    return names;
}

// Each test gets three folders: root holds the configuration and the converters, etc is laid over
// /etc, and work holds the documents and what the recorders write. A test prints inside run() and
// checks the recorders' files there, while messages of the library are checked after run() has
// returned.
struct LprPrint : testing::Test {
    TempDir root, etc, work;

    void SetUp() override
    {
        mkdir((root / "filters").c_str(), 0755);
        // All three converter names link to one recorder script. The first line it records is the
        // name it was called by, which is how the tests know which converter was chosen.
        for (const char* converter : {"texttops", "imagetops", "hpgltops"})
            if (symlink(support("lpr/record-converter").c_str(), (root / ("filters/" + std::string(converter))).c_str()))
                ADD_FAILURE() << converter;
        mkdir((etc / "upper").c_str(), 0755);
        // The first name of the entry, laser, is the one run() looks up and the one expected after
        // -P. The device is /dev/null, so the entry names no real printer.
        write_file(etc / "upper/printcap", "laser|alias:sd=/var/spool/lpd/laser:lp=/dev/null:\n");
    }

    std::string args_file() const { return work / "lpr"; }
    std::string conv_file() const { return work / "conv"; }

    // A document of the test.
    std::string doc(const std::string& name, const std::string& text) const
    {
        write_file(work / name, text);
        return work / name;
    }

    // Runs fn with the library started for system, lpr replaced by the recorder.
    void run(const std::string& system, const std::function<void(QueueHandle*)>& fn)
    {
        // lpq is replaced by /bin/true, which succeeds and prints nothing, so no spooler has to be
        // running on the test machine.
        ovk_test::write_config(root / "orvexprint.cfg", root.path, system,
                               ovk_test::option_element("lpr", support("lpr/record-lpr")) +
                                   ovk_test::option_element("lpq", "/bin/true"));
        // Changes to the environment, the umask, the mounts and the library's state end with the
        // child, so tests need not undo them for each other. The records cross over as files in
        // work, the messages as r.output.
        ovk_test::ChildResult r = ovk_test::run_child([&] {
            // This must come before OVK_Init, so that the library starts with the test's printcap
            // and the private /tmp. The code below still uses paths in root and work, hence the
            // two arguments. The codes 91, 92 and 93 tell which stage failed: mounts, start of the
            // library, or queue lookup.
            if (!ovk_test::enter_private_mounts() || !ovk_test::overlay_etc(etc.path) ||
                !ovk_test::private_tmp({root.path, work.path}))
                return 91;
            setenv("ORVEX_CONFIG", (root / "orvexprint.cfg").c_str(), 1);
            setenv("OVK_TEST_ARGS", args_file().c_str(), 1);
            setenv("OVK_TEST_CONV", conv_file().c_str(), 1);
            setenv("OVK_TEST_TEXTTOPS", support("pipeline/filters/texttops").c_str(), 1);
            // A value inherited from the caller would spoil the checks that expect an empty
            // CONTENT_TYPE.
            unsetenv("CONTENT_TYPE");
            if (!OVK_Init("test", nullptr, 0))
                return 92;
            QueueHandle* q = backend->FindQueue("laser");
            if (!q)
                return 93;
            fn(q);
            OVK_Exit();
            // A failed expectation in fn is known only to the child, so the exit status carries it
            // to the parent. An ASSERT in fn returns from fn alone, so OVK_Exit still runs and the
            // failure is still counted here.
            return testing::Test::HasFailure() ? 1 : 0;
        });
        EXPECT_EQ(r.status, 0) << r.output;
        output = r.output;
    }

    // Forgets what the recorders saw.
    void reset() const
    {
        // The arguments of lpr, the data it was given, the job options it found and the
        // converter's record. Call this before a job whose checks expect a recorder not to run, or
        // an older record would be taken for a new one. Files that do not exist are no problem, as
        // the result of unlink is ignored.
        for (const std::string& path : {args_file(), args_file() + ".data", args_file() + ".opts", conv_file()})
            unlink(path.c_str());
    }

    // What the child printed, messages of the library included. It is filled at the end of run(),
    // so it cannot be checked inside fn.
    std::string output;
};

}  // namespace

TEST_F(LprPrint, LprngOptionsTravelAsZArguments)
{
    run("lprng", [&](QueueHandle* q) {
        OVK_AddCUPSOption(q, "media", "A4,Upper");
        OVK_AddCUPSOption(q, "vexmo-margin-units", "cm");  // the dialog's own: never sent
        std::set<std::string> before = tmp_names();
        std::string letter = doc("letter.txt", "Dear printer,\nhello.\n");
        EXPECT_EQ(backend->PrintFile(q, letter.c_str(), 2, 50, 0), 1);
        // The comma of "A4,Upper" arrives as an underscore, and num-copies comes from the copies
        // argument of PrintFile, not from an option. Priority 50 gives class M.
        EXPECT_EQ(lines(args_file()), (std::vector<std::string>{"-Plaser", "-CM", "-Jletter.txt", "-Z",
                                                                "media=A4_Upper", "-Z", "num-copies=2"}));
        // The record has seven lines: converter name, queue, user, document path, copies, options
        // and CONTENT_TYPE. ConverterByFileType relies on this order when it reads conv[5] and
        // conv[6]. Each option is followed by a space, the last one too.
        EXPECT_EQ(lines(conv_file()),
                  (std::vector<std::string>{"texttops", "laser", OVK_GetUserName(), letter, "2",
                                            "media=A4_Upper num-copies=2 ", "CONTENT_TYPE="}));
        // The real texttops made PostScript of it.
        EXPECT_EQ(read_file(args_file() + ".data").rfind("%!PS", 0), 0u);
        EXPECT_EQ(tmp_names(), before);  // nothing written to /tmp
    });
}

TEST_F(LprPrint, BsdOptionsTravelInAJobOptionsFileThatStays)
{
    run("bsd", [&](QueueHandle* q) {
        OVK_AddCUPSOption(q, "media", "A4,Upper");
        std::string letter = doc("letter.txt", "Dear printer,\nhello.\n");
        // With this umask a file created with mode 0644 would end up as 0600, so the mode check
        // below passes only if the library sets the mode regardless of the umask.
        umask(077);  // the filter, another user, must still read the file
        EXPECT_EQ(backend->PrintFile(q, letter.c_str(), 2, 50, 0), 1);
        std::vector<std::string> args = lines(args_file());
        ASSERT_EQ(args.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 3),
                  (std::vector<std::string>{"-Plaser", "-CM", "-Jletter.txt"}));
        // Seven digits at most: BSD lpd hands no more to the filter.
        ASSERT_EQ(args[3].size(), 9u) << args[3];
        // The argument is two characters of option and seven digits, nine in all; the search
        // starts at 2 to skip the option.
        ASSERT_EQ(args[3].find_first_not_of("0123456789", 2), std::string::npos) << args[3];
        // The file has two lines, the options with their trailing space and then the queue name.
        EXPECT_EQ(read_file(args_file() + ".opts"), "media=A4_Upper num-copies=2 \nlaser\n");
        // The number given to lpr is the end of the file's name, so prefix and digits together
        // lead back to the file.
        std::string path = OVK_JOB_OPTIONS_PREFIX + args[3].substr(2);
        struct stat st;
        // lstat does not follow links, so a symbolic link under this name would fail the
        // regular-file check.
        ASSERT_EQ(lstat(path.c_str(), &st), 0) << "the file stays for the filter";
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        EXPECT_EQ(st.st_uid, geteuid());

        // The next job of the same process has a file of its own.
        reset();
        // The queue handle keeps its media option between jobs, while num-copies is absent for a
        // single copy.
        EXPECT_EQ(backend->PrintFile(q, doc("doc.ps", "%!PS\nshowpage\n").c_str(), 1, 0, 0), 1);
        std::vector<std::string> second = lines(args_file());
        ASSERT_EQ(second.size(), 4u);
        EXPECT_NE(second[3], args[3]);
        EXPECT_EQ(read_file(args_file() + ".opts"), "media=A4_Upper \nlaser\n");
        // The first job may still be waiting in the spooler, so the second must leave its file as
        // it was.
        EXPECT_EQ(read_file(path), "media=A4_Upper num-copies=2 \nlaser\n");
    });
}

TEST_F(LprPrint, JobOptionsFileThatCannotBeWritten)
{
    run("bsd", [&](QueueHandle* q) {
        std::string ps = doc("doc.ps", "%!PS\nshowpage\n");
        // Only the child's private /tmp becomes read-only. The recorder must still be able to
        // write in work, as its files are checked below.
        ASSERT_EQ(mount(nullptr, "/tmp", nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
        EXPECT_EQ(backend->PrintFile(q, ps.c_str(), 1, 50, 0), 1);
        std::vector<std::string> args = lines(args_file());
        ASSERT_EQ(args.size(), 4u);
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(args[3].rfind("-i", 0), 0u);  // the job goes, without its options
        EXPECT_EQ(read_file(args_file() + ".data"), "%!PS\nshowpage\n");
    });
    EXPECT_NE(output.find("Unable to write to file: '/tmp/ovk-jobopts."), std::string::npos) << output;
    EXPECT_NE(output.find("Job options won't take effect."), std::string::npos) << output;
}

TEST_F(LprPrint, ConverterByFileType)
{
    // again.txt follows the two scripts on purpose: its empty content type shows that the value
    // set for tool.pl does not carry over to the next job.
    struct Case {
        std::string name;
        std::string converter;  // "" when the file goes to lpr as it is
        std::string content_type;
    } cases[] = {
        {"photo.jpg", "imagetops", ""},   {"drawing.hpgl", "hpgltops", ""}, {"notes.txt", "texttops", ""},
        {"run.sh", "texttops", "application/x-shell"}, {"tool.pl", "texttops", "application/x-perl"},
        {"again.txt", "texttops", ""},    {"doc.ps", "", ""},                {"picture.eps", "", ""},
        {"README", "", ""},
    };
    run("lprng", [&](QueueHandle* q) {
        for (auto& c : cases) {
            reset();
            // Every document starts with %!PS whatever its name, so the expected converter follows
            // from the name and not from the content: notes.txt still goes to texttops, and
            // README, without an extension, goes unconverted.
            std::string path = doc(c.name, "%!PS\nthe document " + c.name + "\n");
            EXPECT_EQ(backend->PrintFile(q, path.c_str(), 1, 50, 0), 1) << c.name;
            std::vector<std::string> conv = lines(conv_file());
            if (c.converter.empty()) {
                EXPECT_TRUE(conv.empty()) << c.name;
                EXPECT_EQ(read_file(args_file() + ".data"), read_file(path)) << c.name;
            } else {
                ASSERT_EQ(conv.size(), 7u) << c.name;
                EXPECT_EQ(conv[0], c.converter);
                EXPECT_EQ(conv[6], "CONTENT_TYPE=" + c.content_type) << c.name;
                // An image goes without the PostScript preparation of the filter.
                EXPECT_EQ(conv[5], c.converter == "imagetops" ? "dis-p2p " : "") << c.name;
            }
            // The job title is the file name without its folder. at() throws if lpr recorded too
            // few arguments, where an index would read past the end.
            EXPECT_EQ(lines(args_file()).at(2), "-J" + c.name);
            // The variable is meant for the converter alone and must not stay behind in the
            // library's own process.
            EXPECT_EQ(getenv("CONTENT_TYPE"), nullptr);
        }
        // A raw queue sends even a text file as it is.
        OVK_AddCUPSOption(q, "raw", "true");
        // The raw option stays on the queue once added, so this part has to come after the loop
        // over converters.
        reset();
        std::string text = doc("raw.txt", "plain text\n");
        EXPECT_EQ(backend->PrintFile(q, text.c_str(), 1, 50, 0), 1);
        EXPECT_TRUE(lines(conv_file()).empty());
        EXPECT_EQ(read_file(args_file() + ".data"), "plain text\n");
    });
}

TEST_F(LprPrint, StandardInputGoesAsItIs)
{
    std::string input = doc("input", "%!PS\nfrom standard input\n");
    run("lprng", [&](QueueHandle* q) {
        // A null name and "-" both mean standard input. The cast gives both elements one type;
        // without it the list's type could not be deduced.
        for (const char* file : {static_cast<const char*>(nullptr), "-"}) {
            reset();
            // The file is opened anew on each pass, because the first job has already read the
            // earlier descriptor to its end. The old standard input is kept in saved and put back
            // before the checks.
            int fd = open(input.c_str(), O_RDONLY);
            int saved = dup(0);
            dup2(fd, 0);
            close(fd);
            EXPECT_EQ(backend->PrintFile(q, file, 1, 50, 0), 1);
            dup2(saved, 0);
            close(saved);
            // Without a file name there is no title, so no -J argument is expected.
            EXPECT_EQ(lines(args_file()), (std::vector<std::string>{"-Plaser", "-CM"}));
            EXPECT_TRUE(lines(conv_file()).empty());
            EXPECT_EQ(read_file(args_file() + ".data"), read_file(input));
        }
    });
}

TEST_F(LprPrint, PriorityClassAndCopies)
{
    // The expected letters fit 'A' plus priority / 4 in whole numbers, held between A and Z: 3 / 4
    // is 0 and gives A, 4 / 4 is 1 and gives B, 50 / 4 is 12 and gives M, 103 / 4 is 25 and gives
    // Z. 104 / 4 is 26, one past Z, and -5 falls before A, so these two test the limits.
    struct Case {
        int priority;
        char cls;
    } cases[] = {{-5, 'A'}, {0, 'A'}, {3, 'A'}, {4, 'B'}, {50, 'M'}, {100, 'Z'}, {103, 'Z'}, {104, 'Z'}, {9999, 'Z'}};
    run("lprng", [&](QueueHandle* q) {
        std::string ps = doc("doc.ps", "%!PS\n");
        for (auto& c : cases) {
            reset();
            EXPECT_EQ(backend->PrintFile(q, ps.c_str(), 1, c.priority, 0), 1);
            std::vector<std::string> args = lines(args_file());
            ASSERT_GE(args.size(), 2u);
            EXPECT_EQ(args[1], std::string("-C") + c.cls) << c.priority;
            // The three are -P, -C and -J.
            EXPECT_EQ(args.size(), 3u) << "one copy adds no option";
        }
    });
}

TEST_F(LprPrint, FailuresOfTheChain)
{
    run("lprng", [&](QueueHandle* q) {
        std::string text = doc("letter.txt", "hello\n");
        EXPECT_EQ(backend->PrintFile(q, (work / "missing.ps").c_str(), 1, 50, 0), 0);
        EXPECT_TRUE(lines(args_file()).empty()) << "lpr did not run";
        // Makes the lpr recorder exit with status 1, which PrintFile must report as 0 even though
        // the conversion went well.
        setenv("OVK_TEST_STATUS", "1", 1);
        EXPECT_EQ(backend->PrintFile(q, text.c_str(), 1, 50, 0), 0) << "lpr failed";
        unsetenv("OVK_TEST_STATUS");
        // A converter that fails, or makes nothing, prints nothing at all:
        // no job of blank pages reaches lpr.
        for (const char* fault : {"OVK_TEST_CONV_FAIL", "OVK_TEST_CONV_EMPTY"}) {
            SCOPED_TRACE(fault);
            reset();
            setenv(fault, "1", 1);
            EXPECT_EQ(backend->PrintFile(q, text.c_str(), 1, 50, 0), 0);
            unsetenv(fault);
            // The converter did run, yet lpr did not: its output must be complete and known to be
            // non-empty before lpr is started.
            EXPECT_EQ(lines(conv_file()).at(0), "texttops");
            EXPECT_TRUE(lines(args_file()).empty()) << "lpr ran";
        }
        // With the faults gone the same document prints again, so a failed job leaves nothing
        // behind that blocks the next.
        reset();
        EXPECT_EQ(backend->PrintFile(q, text.c_str(), 1, 50, 0), 1);
        EXPECT_EQ(backend->SaveQueueOptions(q, 0, nullptr), 0);
    });
    // The / of the folder binds tighter than +, so the path is joined first and then placed in the
    // message.
    EXPECT_NE(output.find("The converter texttops failed on " + work / "letter.txt" +
                          " (status 1): the document was not printed."),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("The converter texttops made nothing of " + work / "letter.txt" +
                          ": the document was not printed."),
              std::string::npos)
        << output;
}

// Under BSD LPR a document whose conversion failed leaves no job-options file behind.
TEST_F(LprPrint, BsdFailedConversionWritesNoJobOptions)
{
    run("bsd", [&](QueueHandle* q) {
        // Taken before the job, so that a job-options file written ahead of the conversion would
        // show up as an extra name.
        std::set<std::string> before = tmp_names();
        setenv("OVK_TEST_CONV_FAIL", "1", 1);
        EXPECT_EQ(backend->PrintFile(q, doc("letter.txt", "hello\n").c_str(), 1, 50, 0), 0);
        unsetenv("OVK_TEST_CONV_FAIL");
        EXPECT_TRUE(lines(args_file()).empty()) << "lpr ran";
        EXPECT_EQ(tmp_names(), before);
    });
}

// The system's CUPS converters are wrappers that find their helpers through
// $CUPS_SERVERBIN, which a converter in a folder named filter gets: that
// folder's parent, unless the environment has one already.
TEST_F(LprPrint, ConverterGetsTheCupsServerFolder)
{
    std::string cups = work / "cups";
    mkdir(cups.c_str(), 0755);
    mkdir((cups + "/filter").c_str(), 0755);
    // ${CUPS_SERVERBIN-unset} prints "unset" only if the variable does not exist. The script
    // appends, so two jobs leave two lines to compare, and cat passes the document on unchanged.
    // Mode 0755 makes it executable.
    write_file(cups + "/filter/texttops",
               "#!/bin/sh\nprintf '%s\\n' \"${CUPS_SERVERBIN-unset}\" >>\"$OVK_TEST_CONV\"\ncat\n", 0755);
    // SetUp already made this name a link to the recorder, and symlink fails on an existing name,
    // so it is removed first. The link lies in filters but leads into cups/filter; since cups is
    // the expected value, the folder must come from the link's target.
    std::string link = root / "filters/texttops";
    unlink(link.c_str());
    ASSERT_EQ(symlink((cups + "/filter/texttops").c_str(), link.c_str()), 0);
    run("lprng", [&](QueueHandle* q) {
        std::string text = doc("letter.txt", "hello\n");
        unsetenv("CUPS_SERVERBIN");
        EXPECT_EQ(backend->PrintFile(q, text.c_str(), 1, 50, 0), 1);
        EXPECT_EQ(getenv("CUPS_SERVERBIN"), nullptr) << "only the converter has it";
        setenv("CUPS_SERVERBIN", "/opt/cups", 1);
        EXPECT_EQ(backend->PrintFile(q, text.c_str(), 1, 50, 0), 1);
        // The first job gets the parent of the filter folder, the second keeps the value already
        // in the environment.
        EXPECT_EQ(lines(conv_file()), (std::vector<std::string>{cups, "/opt/cups"}));
        EXPECT_EQ(read_file(args_file() + ".data"), "hello\n");
        unsetenv("CUPS_SERVERBIN");
    });
}

TEST_F(LprPrint, StaleJobOptionsFilesOfOurOwnGo)
{
    run("bsd", [&](QueueHandle* q) {
        time_t now = time(nullptr);
        // An access time later than the modification time marks a file as read: 7200 seconds ago
        // against 7300. A read file is expected to go after two hours but not after ten minutes,
        // an unread one after eight days but not after one. The name must end in digits, though
        // fewer than seven will do.
        struct File {
            std::string name;
            time_t mtime, atime;  // seconds before now
            bool stays;
        } files[] = {
            {"ovk-jobopts.1111111", 7300, 7200, false},          // read two hours ago
            {"ovk-jobopts.2222222", 8 * 86400, 8 * 86400, false}, // unread for eight days
            {"ovk-jobopts.3333333", 86400, 86400, true},          // a job waiting since yesterday
            {"ovk-jobopts.4444444", 1200, 600, true},             // read ten minutes ago
            {"ovk-jobopts.55", 7300, 7200, false},
            {"ovk-jobopts.x1", 8 * 86400, 8 * 86400, true},       // not one of ours
        };
        for (auto& f : files) {
            std::string path = "/tmp/" + f.name;
            write_file(path, "opts\nlaser\n");
            // utimensat takes the access time first, the reverse of the struct above. The times
            // are set after writing, since writing would renew them.
            struct timespec times[2] = {{now - f.atime, 0}, {now - f.mtime, 0}};
            utimensat(AT_FDCWD, path.c_str(), times, 0);
        }
        // Another user's file and a link are left alone.
        write_file("/tmp/ovk-jobopts.7777777", "x\n");
        // Giving a file away needs privileges. If chown fails the file is still our own and may be
        // removed, so the check below is then skipped.
        bool other_user = chown("/tmp/ovk-jobopts.7777777", 65534, 65534) == 0;
        // Read two hours ago and nine days old: by age alone this file would go, so only its owner
        // can keep it.
        struct timespec old[2] = {{now - 7200, 0}, {now - 9 * 86400, 0}};
        utimensat(AT_FDCWD, "/tmp/ovk-jobopts.7777777", old, 0);
        ASSERT_EQ(symlink("/tmp/ovk-jobopts.2222222", "/tmp/ovk-jobopts.8888888"), 0);

        // The removal has no call of its own here: printing an ordinary document sets it off.
        EXPECT_EQ(backend->PrintFile(q, doc("doc.ps", "%!PS\n").c_str(), 1, 50, 0), 1);
        struct stat st;
        for (auto& f : files)
            EXPECT_EQ(lstat(("/tmp/" + f.name).c_str(), &st) == 0, f.stays) << f.name;
        if (other_user) {
            EXPECT_EQ(lstat("/tmp/ovk-jobopts.7777777", &st), 0);
        }
        // lstat looks at the link itself. Its target, 2222222, should be gone by now, so stat
        // would fail even with the link in place.
        EXPECT_EQ(lstat("/tmp/ovk-jobopts.8888888", &st), 0);
    });
}
