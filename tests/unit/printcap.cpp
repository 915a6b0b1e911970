// Printcap model: the reader on the layouts that LPRng and BSD LPR read,
// include files, the queue callbacks and the rescan, and the writer (layout,
// round trips, backup, failures that leave the files as they were).
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

#include "lpr.h"
#include "sandbox.h"

using namespace ovk;
using ovk_test::read_file;
using ovk_test::TempDir;
using ovk_test::write_file;

namespace {

// The items of one file: "#comment", "include path", "verbatim[...]" and
// entries as "names cap cap=value cap#value".
std::string Dump(const PrintcapFile* file)
{
    // Indentation, continuation marks and empty fields leave no trace in this text, so two layouts
    // of the same entry give the same string. A comment's text is stored without its hash, which
    // is put back here.
    std::string out;
    for (const PrintcapItem* item = file->items; item; item = item->next) {
        switch (item->type) {
        case PRINTCAP_COMMENT:
            out += "#" + std::string(item->value.text) + "\n";
            break;
        case PRINTCAP_INCLUDE:
            out += "include " + std::string(item->value.text) + "\n";
            break;
        // The brackets show where kept text starts and ends, since one such item can span several
        // lines.
        case PRINTCAP_VERBATIM:
            out += "verbatim[" + std::string(item->value.text) + "]\n";
            break;
        case PRINTCAP_ENTRY: {
            const LprQueue* q = item->value.queue;
            for (const QueueName* n = q->names; n; n = n->next)
                out += (n == q->names ? "" : "|") + std::string(n->name);
            // An option with a null value is a bare flag and prints its name alone. Otherwise
            // PRINTCAP_NUMERIC picks the sign: mx with value 0 gives "mx#0" when the flag is set
            // and "mx=0" when it is not.
            for (const PrintcapOption* o = q->printcap_options; o; o = o->next) {
                out += " " + std::string(o->name);
                if (o->value)
                    out += ((o->flags & PRINTCAP_NUMERIC) ? "#" : "=") + std::string(o->value);
            }
            out += "\n";
            break;
        }
        }
    }
    return out;
}

// Every file of a list, each as "[path relative to dir]" and its items.
std::string DumpList(const PrintcapList& list, const std::string& dir)
{
    // The files come out in list order, so a comparison with this text also checks the order in
    // which they were registered.
    std::string out;
    for (const PrintcapFile* f = list.head; f; f = f->next) {
        // Only a path that starts with dir and a slash is shortened. The slash keeps a neighbour
        // whose name merely begins like dir from matching, and other paths stay whole.
        std::string path = f->path;
        if (path.rfind(dir + "/", 0) == 0)
            path = path.substr(dir.size() + 1);
        out += "[" + path + "]\n" + Dump(f);
    }
    return out;
}

// Looks a queue up by its first name only, so an alias finds nothing. Returns null when no queue
// matches; tests that use the result directly rely on the entry having been read.
LprQueue* Find(const char* name)
{
    for (LprQueue* q = lpr_queues; q; q = q->next)
        if (q->names && std::string(q->names->name) == name)
            return q;
    return nullptr;
}

// Gives each test its own directory and empty global lists. The library keeps queues and files in
// globals, so a test that skipped the clean-up would change the counts and lookups of the next
// one.
class Printcap : public testing::Test {
protected:
    // Messages go to standard error, as in a program that started the library.
    void SetUp() override { OVK_ErrorMsg = ovk_error_stderr; }

    void TearDown() override
    {
        // Both calls are needed: the queues live in a list of their own and stay when only the
        // file lists are freed, which the rescan test relies on.
        LPR_FreeQueues();
        LPR_FreePrintcapLists();
    }

    // Writes text as dir/name and reads it into the primary list.
    PrintcapFile* Read(const std::string& text, const std::string& name = "printcap")
    {
        // A file that is still registered is not read again, so a test that calls this twice with
        // one name must free the lists in between. The result is null when the reader refused the
        // file.
        write_file(dir / name, text);
        LPR_ReadPrintcap((dir / name).c_str(), 0, LPR_AddQueueName);
        return LPR_FindPrintcapFile((dir / name).c_str());
    }

    TempDir dir;
};

// One layout for two tests: the reading test compares text with model, and the round trip test
// writes the file back and reads it again. A case added here must therefore pass both.
struct ReadCase {
    // Shown through SCOPED_TRACE, so a failure names its case.
    const char* what;
    const char* text;
    // The expected result in the notation of Dump, not printcap syntax.
    const char* model;
};

// Layouts of real printcap files, each with the model it must give.
const ReadCase read_cases[] = {
    {"one line", "lp|printer:sd=/var/spool/lpd/lp:mx#0:sh:\n", "lp|printer sd=/var/spool/lpd/lp mx#0 sh\n"},
    {"backslash lines",
     "lp|printer:\\\n\t:sh:\\\n\t:mx#0:\\\n\t:sd=/var/spool/lpd/lp:\n\n",
     "lp|printer sh mx#0 sd=/var/spool/lpd/lp\n"},
    {"BSD example with a description alias",
     "# /etc/printcap\n\nlp|Generic dot-matrix printer entry:\\\n        :lp=/dev/lp0:\\\n"
     "        :pl#66:\\\n        :sh:\n\n# rlp|Remote printer entry:\\\n#         :rm=remotehost:\n",
     "# /etc/printcap\nlp|Generic dot-matrix printer entry lp=/dev/lp0 pl#66 sh\n"
     "# rlp|Remote printer entry:\\\n#         :rm=remotehost:\n"},
    {"LPRng lines without backslash", "qa\n  :sd=/var/spool/lpd/qa\n  :lp=/tmp/qa.out\n  :sh\n",
     "qa sd=/var/spool/lpd/qa lp=/tmp/qa.out sh\n"},
    {"LPRng alias line", "qc\n |aliasc\n :sd=/var/spool/lpd/qc:lp=/tmp/qc.out\nqd:sh\n",
     "qc|aliasc sd=/var/spool/lpd/qc lp=/tmp/qc.out\nqd sh\n"},
    {"LPRng example defaults entry", ".common:\n   :sd=/var/spool/lpd/%P\n   :sh:mx=0:mc=0\nlp:tc=.common:lp=/dev/lp0\n",
     ".common sd=/var/spool/lpd/%P sh mx=0 mc=0\nlp tc=.common lp=/dev/lp0\n"},
    {"last field without colon", "q:sd=/x:lp=/y\nr:sd=/z:sh", "q sd=/x lp=/y\nr sd=/z sh\n"},
    {"comment and blank line between LPRng lines", "qa\n  :sd=/x\n# between\n\n  :lp=/y\n",
     "qa sd=/x lp=/y\n# between\n"},
    {"comment inside a backslash entry", "qe:\\\n\t:sd=/x:\\\n# inner\n\t:lp=/y:\n", "qe sd=/x lp=/y\n# inner\n"},
    {"blank line after a backslash", "qi:sd=/x:\\\n\n\t:lp=/y:\n", "qi sd=/x lp=/y\n"},
    {"names over a backslash line", "qg|\\\n\taliasg:\\\n\t:sd=/x:\n", "qg|aliasg sd=/x\n"},
    {"blanks around names and capability names", "qg  |  aliasg  :sd =/x: sh :lp=/y  :lp =/z:\n",
     "qg|aliasg sd =/x sh lp=/y lp =/z\n"},
    {"escaped colon and hash in values", "qh:lp=/tmp/qh\\:x.out:if=/bin/f # not a comment:br#9600:\n",
     "qh lp=/tmp/qh\\:x.out if=/bin/f # not a comment br#9600\n"},
    {"CR LF lines", "q|alias:\\\r\n\t:sd=/x:\\\r\n\t:sh:\r\n# note\r\n", "q|alias sd=/x sh\n# note\r\n"},
    {"entries without capabilities", "bare\nplain:\n", "bare\nplain\n"},
    {"comment at the end without a line feed", "q:sh:\n# last", "q sh\n# last\n"},
};

// In the backslash case each line ends with a colon and the next begins with one. Joined, they
// leave blank fields between sh, mx#0 and sd, and the model shows that such fields give no option.
TEST_F(Printcap, ReadsTheLayoutsOfBothSpoolers)
{
    for (const auto& c : read_cases) {
        SCOPED_TRACE(c.what);
        PrintcapFile* file = Read(c.text);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(Dump(file), c.model);
        // All cases use the same path, so the file has to be unregistered before the next text can
        // be read from it, and the names have to be free again.
        LPR_FreeQueues();
        LPR_FreePrintcapLists();
    }
}

// Checks what LPR_AddQueueName fills in for new queues: counters, names, initial status, device
// and the link back to the file.
TEST_F(Printcap, QueueRecordsFromTheFirstReading)
{
    PrintcapFile* file = Read("first|one:lp=/dev/lp0:\nsecond:lp=|/usr/bin/prog:\n");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(num_lpr_queues, 2);
    EXPECT_EQ(file->num_entries, 2);
    // Newest first.
    ASSERT_NE(lpr_queues, nullptr);
    EXPECT_STREQ(lpr_queues->names->name, "second");
    LprQueue* first = Find("first");
    ASSERT_NE(first, nullptr);
    // The count takes in the main name as well as the alias.
    EXPECT_EQ(first->num_names, 2);
    EXPECT_STREQ(first->status, "Idle");
    EXPECT_EQ(first->state, OVK_QUEUE_IDLE);
    EXPECT_EQ(first->file, file);
    EXPECT_STREQ(first->device, "/dev/lp0");
    // Two char pointers are compared by address here: device must be the very string that the
    // first option holds, not a copy. Whoever replaces that option's value has to set device
    // again.
    EXPECT_EQ(first->device, first->printcap_options->value);
    EXPECT_EQ(first->remote, 0);
    // The handle and the record convert into each other without loss, and a queue that was only
    // read has no options loaded yet.
    EXPECT_EQ(lpr_handle(first)->options, nullptr);
    EXPECT_EQ(lpr_queue(lpr_handle(first)), first);

    // "lp =" is another capability than lp: the queue has no device.
    LPR_FreeQueues();
    LPR_FreePrintcapLists();
    Read("third:lp =/dev/lp0:\n");
    ASSERT_NE(Find("third"), nullptr);
    EXPECT_EQ(Find("third")->device, nullptr);
}

TEST_F(Printcap, RemoteQueues)
{
    // A queue counts as remote when its lp value starts a program, names queue@host or is exactly
    // /dev/null, or when it has rm. The zero cases mark the limits: /dev/null/x only begins like
    // the null device, lp#5 is numeric, and a blank before the equals sign makes another
    // capability name.
    struct {
        const char* entry;
        int remote;
    } cases[] = {
        {"q:lp=/dev/lp0:", 0},          {"q:lp=|/usr/bin/prog:", 1}, {"q:lp=queue@host:", 1},
        {"q:lp=/dev/null:", 1},         {"q:rm=server:rp=lp:", 1},  {"q:lp=/dev/null/x:", 0},
        {"q:lp#5:", 0},                 {"q:lp =|/usr/bin/prog:", 0}, {"q:rm =server:", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        Read(std::string(c.entry) + "\n");
        ASSERT_NE(Find("q"), nullptr);
        EXPECT_EQ(Find("q")->remote, c.remote);
        LPR_FreeQueues();
        LPR_FreePrintcapLists();
    }
}

TEST_F(Printcap, SecondEntriesOfANameAreKeptAsWritten)
{
    // The first entry takes the name a. The second has no free name left, and its inner comment
    // keeps its place in the kept text, whereas a comment inside an accepted entry is moved behind
    // that entry. The third loses a but still has b.
    PrintcapFile* file = Read(
        "a:lp=/one:\n"
        "a:\\\n\t:lp=/two:\\\n# inside the second a\n\t:sh:\n"
        "a|b:lp=/three:\n");
    ASSERT_NE(file, nullptr);
    // The second entry is held by no queue and stays as written; the third
    // becomes the queue b.
    EXPECT_EQ(Dump(file),
              "a lp=/one\n"
              "verbatim[a:\\\n\t:lp=/two:\\\n# inside the second a\n\t:sh:]\n"
              "b lp=/three\n");
    EXPECT_EQ(num_lpr_queues, 2);
    // The kept text is an item of the file but not an entry, so three entries in the text count as
    // two.
    EXPECT_EQ(file->num_entries, 2);
}

TEST_F(Printcap, LongTextsAreKeptWhole)
{
    // A value of 600 characters, a name of 300 and a comment of 400 must all come back complete; a
    // reader with a fixed buffer of, say, 256 bytes would cut each of them.
    std::string value(600, 'v');
    std::string name(300, 'n');
    PrintcapFile* file = Read(name + ":if=/" + value + ":\n#" + std::string(400, 'c') + "\n");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Dump(file), name + " if=/" + value + "\n#" + std::string(400, 'c') + "\n");
}

TEST_F(Printcap, IncludesAreReadBesideTheIncludingFile)
{
    mkdir((dir / "sub").c_str(), 0755);
    // Seen from sub/more, ../back is the file back in the test directory, and that file includes
    // sub/more again, which closes the loop.
    write_file(dir / "sub/more", "more:lp=/dev/lp1:\ninclude ../back\n");
    write_file(dir / "back", "back:sh:\ninclude sub/more\n");
    write_file(dir / "sub/last", "last:sh:\n");
    // A relative path is taken beside the including file, wherever the
    // process runs; a file met again (a loop) is read once.
    ASSERT_EQ(chdir("/"), 0);
    PrintcapFile* file = Read(
        "main:sh:\ninclude sub/more\ninclude missing\ninclude " + (dir / "sub/last") + "\ninclude sub/last");
    ASSERT_NE(file, nullptr);
    // An include is followed before the next line's include: back, reached through sub/more,
    // stands before sub/last. The missing file leaves its include item but no file in the list,
    // and sub/last, named by an absolute and a relative path, appears once. Paths are kept as they
    // were joined, hence sub/../back.
    EXPECT_EQ(DumpList(primary_printcaps, dir.path),
              "[printcap]\nmain sh\ninclude sub/more\ninclude missing\ninclude " + (dir / "sub/last") +
                  "\ninclude sub/last\n"
                  "[sub/more]\nmore lp=/dev/lp1\ninclude ../back\n"
                  "[sub/../back]\nback sh\ninclude sub/more\n"
                  "[sub/last]\nlast sh\n");
    EXPECT_EQ(num_lpr_queues, 4);
    // The lookup identifies the file itself, so a detour through sub/.. finds the same record.
    EXPECT_EQ(LPR_FindPrintcapFile((dir / "sub/../sub/last").c_str()),
              LPR_FindPrintcapFile((dir / "sub/last").c_str()));
}

TEST_F(Printcap, MissingFileCountsAsEmptyButUnreadableFileIsNotTaken)
{
    // The second argument selects the list: 1 puts the file into extra_printcaps, 0 into
    // primary_printcaps.
    LPR_ReadPrintcap((dir / "new-printcap").c_str(), 1, LPR_AddQueueName);
    PrintcapFile* file = LPR_FindPrintcapFile((dir / "new-printcap").c_str());
    ASSERT_NE(file, nullptr);
    // Registered without items, the file can still be given entries and written later, which is
    // how a printcap comes to be created.
    EXPECT_EQ(file->items, nullptr);
    EXPECT_EQ(extra_printcaps.head, file);

    // A folder cannot be read as a file: it is not registered, so it is
    // never written over.
    mkdir((dir / "folder").c_str(), 0755);
    testing::internal::CaptureStderr();
    LPR_ReadPrintcap((dir / "folder").c_str(), 0, LPR_AddQueueName);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "The printcap file " + (dir / "folder") + " cannot be read: Is a directory.\n");
    EXPECT_EQ(LPR_FindPrintcapFile((dir / "folder").c_str()), nullptr);
    EXPECT_EQ(primary_printcaps.head, nullptr);
}

// Only regular files are read, and only of bounded lines: an include of a
// device that never ends, a FIFO that nobody writes, or a file of one
// endless line is refused at once with a message naming it, and never
// registered (so never written over); the rest of the file is read.
TEST_F(Printcap, IncludesOfDevicesFifosAndEndlessLinesAreRefused)
{
    // No process opens this FIFO for writing, so a plain blocking open for reading would hang the
    // test instead of failing it.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // At 70000 characters this line is over the limit of 65536, while the line of the next file, 8
    // + 60000 + 1 = 60009 characters, is under it and must be read.
    write_file(dir / "endless", std::string(70000, 'x'));
    write_file(dir / "long-enough", "far:sd=/" + std::string(60000, 'x') + ":\n");
    testing::internal::CaptureStderr();
    PrintcapFile* file = Read("first:sh:\ninclude /dev/zero\ninclude " + (dir / "fifo") + "\ninclude " +
                              (dir / "endless") + "\ninclude " + (dir / "long-enough") + "\nlast:sh:\n");
    std::string messages = testing::internal::GetCapturedStderr();
    ASSERT_NE(file, nullptr);
    // Three refusals in the order of the include lines; the long but permitted file adds no
    // message.
    EXPECT_EQ(messages, "The printcap file /dev/zero cannot be read: not a regular file.\n"
                        "The printcap file " + (dir / "fifo") + " cannot be read: not a regular file.\n"
                        "The printcap file " + (dir / "endless") +
                            " cannot be read: a line is longer than 65536 characters.\n");
    // Refused files keep their include items, so the including file still has those lines when it
    // is written. Only long-enough gets a record of its own, and the entry after the includes is
    // read as usual.
    EXPECT_EQ(DumpList(primary_printcaps, dir.path),
              "[printcap]\nfirst sh\ninclude /dev/zero\ninclude " + (dir / "fifo") + "\ninclude " +
                  (dir / "endless") + "\ninclude " + (dir / "long-enough") + "\nlast sh\n[long-enough]\nfar sd=/" +
                  std::string(60000, 'x') + "\n");

    // The same for the printcap itself.
    LPR_FreeQueues();
    // The list has to be empty before the direct reading, or the null head checked at the end
    // would prove nothing.
    LPR_FreePrintcapLists();
    testing::internal::CaptureStderr();
    LPR_ReadPrintcap((dir / "fifo").c_str(), 0, LPR_AddQueueName);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "The printcap file " + (dir / "fifo") + " cannot be read: not a regular file.\n");
    EXPECT_EQ(primary_printcaps.head, nullptr);
}

TEST_F(Printcap, FilesAreRegisteredOnceAndFoundExtraFirst)
{
    // The file is first read through a symbolic link into the extra list, then offered under its
    // real name for the primary list. Nothing may be added the second time, or its queues would
    // appear twice.
    write_file(dir / "a", "qa:sh:\n");
    ASSERT_EQ(symlink((dir / "a").c_str(), (dir / "link").c_str()), 0);
    LPR_ReadPrintcap((dir / "link").c_str(), 1, LPR_AddQueueName);
    // The same file under another name is not read again.
    LPR_ReadPrintcap((dir / "a").c_str(), 0, LPR_AddQueueName);
    EXPECT_EQ(primary_printcaps.head, nullptr);
    EXPECT_EQ(num_lpr_queues, 1);
    // Null tells the caller that the file is already registered, even though it stands in the
    // other list under another name.
    EXPECT_EQ(LPR_AddPrintcapFile((dir / "a").c_str(), 0), nullptr);
    EXPECT_EQ(LPR_FindPrintcapFile((dir / "a").c_str()), extra_printcaps.head);
    EXPECT_EQ(LPR_FindPrintcapFile((dir / "none").c_str()), nullptr);
}

TEST_F(Printcap, RescanKeepsRecordsAndFollowsTheFile)
{
    PrintcapFile* file = Read("keep|old:lp=/dev/lp0:\ngone:sh:\n");
    ASSERT_NE(file, nullptr);
    LprQueue* keep = Find("keep");
    LprQueue* gone = Find("gone");
    ASSERT_TRUE(keep && gone);
    // The status is heap memory that belongs to the record, so the old string is freed before
    // another takes its place. The changed status and state then show whether the rescan kept this
    // record or made a new one.
    free(keep->status);
    keep->status = strdup("printing");
    keep->state = OVK_QUEUE_PROCESSING;

    // The new text covers the possible changes: keep has another alias and device, a second keep
    // clashes with the first, gone has disappeared and added is new.
    write_file(dir / "printcap", "keep|new:lp=|/bin/prog:\nkeep:lp=/dev/lp9:\nadded:sh:\n");
    // With seen cleared on each record, the next reading marks the queues that the file still
    // names.
    for (LprQueue* q = lpr_queues; q; q = q->next)
        q->seen = 0;
    num_lpr_queues = 0;
    // Only the file lists are freed. The queues must survive to be matched by name, and the file
    // has to be unregistered to be read again.
    LPR_FreePrintcapLists();
    LPR_ReadPrintcap((dir / "printcap").c_str(), 0, LPR_UpdateQueueName);
    file = LPR_FindPrintcapFile((dir / "printcap").c_str());
    ASSERT_NE(file, nullptr);

    // The same record, its status kept, its entry as the file has it now; the
    // second entry of the name is kept as written.
    EXPECT_EQ(Find("keep"), keep);
    EXPECT_STREQ(keep->status, "printing");
    EXPECT_EQ(keep->state, OVK_QUEUE_PROCESSING);
    // The device follows the file from /dev/lp0 to a program, and remote is worked out afresh from
    // it, going from 0 to 1.
    EXPECT_STREQ(keep->device, "|/bin/prog");
    EXPECT_EQ(keep->remote, 1);
    EXPECT_EQ(Dump(file), "keep|new lp=|/bin/prog\nverbatim[keep:lp=/dev/lp9:]\nadded sh\n");
    ASSERT_NE(Find("added"), nullptr);
    EXPECT_EQ(Find("added")->seen, 1);
}

// Runs fn in a child that sees a private /etc whose files come from
// dir/etc/upper; returns what the child printed, or why it could not run.
std::string WithPrivateEtc(const TempDir& dir, const std::function<void()>& fn)
{
    // The function runs in a child process, so what it does to the library's globals is lost to
    // the parent. It has to report by printing or by writing files into dir.
    mkdir((dir / "etc").c_str(), 0755);
    auto r = ovk_test::run_child([&] {
        if (!ovk_test::enter_private_mounts() || !ovk_test::overlay_etc(dir / "etc"))
            return 2;
        fn();
        return 0;
    });
    // A failed set-up ends the child with status 2 and comes back as "child failed: 2", which
    // matches no expected output, so the test fails with the reason in view.
    return r.status == 0 ? r.output : "child failed: " + std::to_string(r.status) + " " + r.output;
}

TEST_F(Printcap, LoadingReadsTheSettingFileFirstThenTheSystemFile)
{
    mkdir((dir / "etc").c_str(), 0755);
    mkdir((dir / "etc/upper").c_str(), 0755);
    // Both files have an entry named hidden, with different devices, so the device that Find
    // reports tells which file was read first.
    write_file(dir / "etc/upper/printcap", "lp:lp=/dev/lp0:\n# system file\nhidden:lp=/dev/lp1:\n");
    write_file(dir / "extra", "hidden:lp=/dev/lp2:\nown:sh:\n");
    std::string out = WithPrivateEtc(dir, [&] {
        LPR_LoadPrintcaps((dir / "extra").c_str(), LPR_AddQueueName);
        // The entry of the setting's file hides the system file's entry.
        printf("queues=%d hidden=%s in-extra=%d\n", num_lpr_queues, Find("hidden")->device,
               Find("hidden")->file == extra_printcaps.head);
        printf("%s", DumpList(primary_printcaps, "/etc").c_str());
        // Only the setting's list is written; the system file keeps the
        // second entry of its name as written.
        LPR_AddQueueAlias(Find("own"), "mine");
        printf("written=%d\n", LPR_WritePrintcap(extra_printcaps.head));
        printf("system=%s", read_file("/etc/printcap").c_str());
        // The child works on its own copy of the lists and frees it here; the fixture's TearDown
        // acts on the parent's lists.
        LPR_FreeQueues();
        LPR_FreePrintcapLists();
    });
    // The three queues are hidden and own from the extra file and lp from the system file. The
    // system's hidden entry found its name taken and is kept as text, so it is not counted.
    EXPECT_EQ(out,
              "queues=3 hidden=/dev/lp2 in-extra=1\n"
              "[printcap]\nlp lp=/dev/lp0\n# system file\nverbatim[hidden:lp=/dev/lp1:]\n"
              "written=1\n"
              "system=lp:lp=/dev/lp0:\n# system file\nhidden:lp=/dev/lp1:\n");
    EXPECT_EQ(read_file(dir / "extra"), "hidden:\\\n\t:lp=/dev/lp2:\n\nown|mine:\\\n\t:sh:\n\n");
    // The backup holds the old bytes in their old layout, not the old model written anew.
    EXPECT_EQ(read_file(dir / "extra.bak"), "hidden:lp=/dev/lp2:\nown:sh:\n");
}

TEST_F(Printcap, MissingSystemFileIsCreatedWhenWritten)
{
    std::string out = WithPrivateEtc(dir, [&] {
        // The machine may have a printcap of its own, which would show through in the private
        // /etc; it has to go before the case of a missing file can be tried.
        if (access("/etc/printcap", F_OK) == 0 && unlink("/etc/printcap") < 0)
            return;
        // Naming the system file as the setting's file must not register it as an extra one as
        // well, hence extra=0 in the output.
        LPR_LoadPrintcaps(LPR_PRIMARY_PRINTCAP, LPR_AddQueueName);
        PrintcapFile* file = LPR_FindPrintcapFile(LPR_PRIMARY_PRINTCAP);
        printf("registered=%d items=%d extra=%d\n", file != nullptr, file && file->items, extra_printcaps.head != nullptr);
        if (!file)
            return;
        // A queue made by hand needs each link that the reader would set: its file, its place at
        // the head of lpr_queues, the count, and an item in the file. Leaving one out makes the
        // lists disagree.
        LprQueue* q = LPR_NewQueue();
        LPR_AddQueueAlias(q, "new");
        LPR_AddPrintcapOption(q, "sh", nullptr, 0);
        q->file = file;
        q->next = lpr_queues;
        lpr_queues = q;
        num_lpr_queues++;
        LPR_AddEntryItem(file, q);
        int written = LPR_WritePrintcap(file);
        printf("written=%d\n%s", written, read_file("/etc/printcap").c_str());
        LPR_FreeQueues();
        LPR_FreePrintcapLists();
    });
    EXPECT_EQ(out, "registered=1 items=0 extra=0\nwritten=1\nnew:\\\n\t:sh:\n\n");
}

TEST_F(Printcap, RescanOfAllFilesKeepsQueuesWhoseEntryIsGone)
{
    write_file(dir / "extra", "gone:sh:\nstays:sh:\n");
    std::string out = WithPrivateEtc(dir, [&] {
        LPR_LoadPrintcaps((dir / "extra").c_str(), LPR_AddQueueName);
        LprQueue* gone = Find("gone");
        // Rewriting the file without gone while its record is held in a pointer lets the output
        // compare the address before and after the rescan.
        write_file(dir / "extra", "stays:sh:\n");
        int result = LPR_RescanPrintcaps((dir / "extra").c_str());
        // The queue is still there (a handle to it stays valid) but belongs
        // to no file; the count is the length of the list.
        int n = 0;
        for (LprQueue* q = lpr_queues; q; q = q->next)
            n++;
        printf("result=%d same=%d file=%d count=%d/%d stays=%d\n", result, Find("gone") == gone,
               gone->file != nullptr, num_lpr_queues, n,
               Find("stays")->file == LPR_FindPrintcapFile((dir / "extra").c_str()));
        LPR_FreeQueues();
        LPR_FreePrintcapLists();
    });
    EXPECT_EQ(out, "result=0 same=1 file=0 count=2/2 stays=1\n");
}

TEST_F(Printcap, WriterLayout)
{
    PrintcapFile* file = Read(
        "#top\nlp|printer:sh:mx#0:sd=/var/spool/lpd/lp:\n\n   # indented\nbare:\ninclude other\n"
        "dup:sh:\ndup:mx#1:");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(LPR_WritePrintcap(file), 1);
    // Each capability gets a line of its own and an entry ends with a blank line. An include has
    // blank lines around it, a comment loses its indentation, and the second dup goes out as it
    // was read, followed by one line feed.
    EXPECT_EQ(read_file(dir / "printcap"),
              "#top\n"
              "lp|printer:\\\n\t:sh:\\\n\t:mx#0:\\\n\t:sd=/var/spool/lpd/lp:\n\n"
              "# indented\n"
              "bare:\n\n"
              "\ninclude other\n\n"
              "dup:\\\n\t:sh:\n\n"
              "dup:mx#1:\n");
    struct stat st;
    ASSERT_EQ(stat((dir / "printcap").c_str(), &st), 0);
    // The mask drops the file type and leaves the permission, set-id and sticky bits to compare.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(Printcap, RoundTripsKeepTheModel)
{
    for (const auto& c : read_cases) {
        SCOPED_TRACE(c.what);
        PrintcapFile* file = Read(c.text);
        ASSERT_NE(file, nullptr);
        // Dump returns its own string, so the model can still be compared after the queues and
        // lists are freed.
        std::string model = Dump(file);
        ASSERT_EQ(LPR_WritePrintcap(file), 1);
        std::string written = read_file(dir / "printcap");
        LPR_FreeQueues();
        LPR_FreePrintcapLists();

        LPR_ReadPrintcap((dir / "printcap").c_str(), 0, LPR_AddQueueName);
        file = LPR_FindPrintcapFile((dir / "printcap").c_str());
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(Dump(file), model);
        ASSERT_EQ(LPR_WritePrintcap(file), 1);
        // The written layout may differ from the original text, but writing it again must give the
        // same bytes; otherwise a file would change with each save.
        EXPECT_EQ(read_file(dir / "printcap"), written);
        LPR_FreeQueues();
        LPR_FreePrintcapLists();
    }
}

TEST_F(Printcap, WriterKeepsABackupAndLinks)
{
    write_file(dir / "real", "q:sh:\n");
    // The link's target is relative to the folder of the link, so the writer has to resolve it
    // from there and not from the working directory.
    ASSERT_EQ(symlink("real", (dir / "printcap").c_str()), 0);
    LPR_ReadPrintcap((dir / "printcap").c_str(), 0, LPR_AddQueueName);
    PrintcapFile* file = LPR_FindPrintcapFile((dir / "printcap").c_str());
    ASSERT_NE(file, nullptr);
    // The last argument marks the value as numeric, which is why the file gets mx#0 and not mx=0.
    LPR_AddPrintcapOption(Find("q"), "mx", "0", 1);
    ASSERT_EQ(LPR_WritePrintcap(file), 1);
    // The link still points to the file, which changed; the old content is
    // the backup beside it.
    struct stat st;
    ASSERT_EQ(lstat((dir / "printcap").c_str(), &st), 0);
    // lstat looks at the link itself. A writer that renamed a new file onto this path would have
    // turned the link into a regular file.
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_file(dir / "real"), "q:\\\n\t:sh:\\\n\t:mx#0:\n\n");
    EXPECT_EQ(read_file(dir / "real.bak"), "q:sh:\n");
    // There is one backup, replaced at each write: after the second write it holds the result of
    // the first, and the original q:sh: is gone.
    ASSERT_EQ(LPR_WritePrintcap(file), 1);
    EXPECT_EQ(read_file(dir / "real.bak"), "q:\\\n\t:sh:\\\n\t:mx#0:\n\n");
}

TEST_F(Printcap, WriterStopsAtAFileThatCannotBeWritten)
{
    mkdir((dir / "sub").c_str(), 0755);
    write_file(dir / "third", "third:sh:\n");
    // Neither first nor sub/second exists yet, so both are registered as empty files, in the order
    // in which the writer will reach them.
    LPR_ReadPrintcap((dir / "first").c_str(), 0, LPR_AddQueueName);
    LPR_ReadPrintcap((dir / "sub/second").c_str(), 0, LPR_AddQueueName);
    LPR_ReadPrintcap((dir / "third").c_str(), 0, LPR_AddQueueName);
    // With its folder removed, sub/second can no longer be created, and the write fails in the
    // middle of the list.
    ASSERT_EQ(rmdir((dir / "sub").c_str()), 0);
    testing::internal::CaptureStderr();
    // The result is the number of files written before the failure: first was, sub/second was not,
    // and third is never tried.
    EXPECT_EQ(LPR_WritePrintcap(primary_printcaps.head), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Unable to write the printcap file"),
              std::string::npos);
    EXPECT_EQ(read_file(dir / "first"), "");
    // Empty text alone would not prove that the writer created the file, so its existence is
    // checked too.
    EXPECT_EQ(access((dir / "first").c_str(), F_OK), 0);
    EXPECT_EQ(read_file(dir / "third"), "third:sh:\n");
    EXPECT_NE(access((dir / "third.bak").c_str(), F_OK), 0);
}

TEST_F(Printcap, FailedWriteLeavesTheFileAsItWas)
{
    const std::string original = "# keep me\nq:sh:\n";
    PrintcapFile* file = Read(original);
    ASSERT_NE(file, nullptr);
    // The values alone come to 40 * 42 = 1680 bytes, far past the limit of 64 set below.
    for (int i = 0; i < 40; i++)
        LPR_AddPrintcapOption(Find("q"), "xx", "a long enough value to pass the size limit", 0);
    // In a child whose files may not grow past 64 bytes, the write fails.
    auto r = ovk_test::run_child([&] {
        // Growing a file past RLIMIT_FSIZE raises SIGXFSZ, which ends a process by default.
        // Ignored, it lets the write return an error that the writer can handle.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {64, 64};
        setrlimit(RLIMIT_FSIZE, &limit);
        return LPR_WritePrintcap(file);
    });
    // The child's status is the writer's result, so 0 means that no file was written.
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Unable to write the printcap file"), std::string::npos);
    EXPECT_EQ(read_file(dir / "printcap"), original);
    EXPECT_NE(access((dir / "printcap.bak").c_str(), F_OK), 0);
    // No temporary file is left beside it.
    std::string listing;
    if (DIR* d = opendir(dir.path.c_str())) {
        while (struct dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                listing += std::string(e->d_name) + "\n";
        closedir(d);
    }
    // Only the printcap may remain, so a writer that works through a temporary file has to remove
    // it on failure too.
    EXPECT_EQ(listing, "printcap\n");
}

}  // namespace
