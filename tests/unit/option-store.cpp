// Option store: global, printer, user and queue options stored and read back
// across a save and a new start, purging, defaults, conflicts and the user's
// default printer, on real configuration files in a temporary installation.
#include <gtest/gtest.h>

#include "child-values.h"
#include "ovk-private.h"
#include "ppd.h"
#include "printsys.h"
#include "registry/registry-fixture.h"
#include "test-backend.h"

using namespace ovk;
using ovk_test::add_queue;
using ovk_test::Installation;
using ovk_test::marked;
using ovk_test::queue_options;
using ovk_test::read_file;

namespace {

// Laser has a PPD and bare has none, so the same kind of call can be tried both ways: a PPD
// keyword set on laser becomes a marked choice, while on bare it can only become a queue option.
const char* const two_printers = "  <printer queue=\"laser\" ppd=\"ppd/C/laser.ppd\"/>\n"
                                 "  <printer queue=\"bare\"/>\n";

// Handed to Installation::run as its setup step. The names have to agree with the queue attributes
// in two_printers, because the tests look the printers up as laser and bare.
void two_queues()
{
    add_queue("laser");
    add_queue("bare");
}

}  // namespace

// Works on a Queue in the test process itself, without an installation or a child. The list
// pointer is set to null first because the option calls start from whatever that field holds.
TEST(OptionStore, QueueOptionLists)
{
    ovk_test::Queue q;
    q.options = nullptr;
    OVK_UpdateCUPSOption(&q, "media", "A4");
    // Update replaces the value of an entry that is already there, so A4 followed by Letter leaves
    // a single entry, media=Letter.
    OVK_UpdateCUPSOption(&q, "media", "Letter");
    EXPECT_EQ(queue_options(&q), "media=Letter;");
    OVK_AddCUPSOption(&q, "copies", "1");
    // Add does not look for an entry of the same name. It puts a new one at the front, so two
    // calls leave copies=2 before copies=1, and both before media.
    OVK_AddCUPSOption(&q, "copies", "2");
    EXPECT_EQ(queue_options(&q), "copies=2;copies=1;media=Letter;");
    // A lookup stops at the first match, so the value added last hides the older one: 2 is
    // returned although copies=1 is still in the list.
    EXPECT_STREQ(OVK_GetCUPSOptionQueue(&q, "copies"), "2");
    EXPECT_EQ(OVK_GetCUPSOptionQueue(&q, "Copies"), nullptr);  // names are exact
    // One call takes out one entry, the first match. With copies=2;copies=1 in the list, copies=1
    // survives and becomes the visible value. A name that is not in the list leaves it unchanged.
    OVK_UnsetCUPSOption(&q, "copies");
    OVK_UnsetCUPSOption(&q, "absent");
    EXPECT_EQ(queue_options(&q), "copies=1;media=Letter;");

    // Line ends never reach a queue option (the job-options file and PJL are line based).
    OVK_UpdateCUPSOption(&q, "job-name", "two\nlines\r");
    OVK_UpdateCUPSOption(&q, "media", "A4\r\nx");
    // Each carriage return and each line feed becomes a space of its own; nothing is dropped or
    // merged. So "two\nlines\r" keeps a trailing space and "A4\r\nx" gets two spaces in the
    // middle.
    EXPECT_STREQ(OVK_GetCUPSOptionQueue(&q, "job-name"), "two lines ");
    EXPECT_STREQ(OVK_GetCUPSOptionQueue(&q, "media"), "A4  x");

    // Null queues and names change nothing.
    OVK_AddCUPSOption(nullptr, "a", "b");
    OVK_UpdateCUPSOption(nullptr, "a", "b");
    OVK_UnsetCUPSOption(nullptr, "a");
    EXPECT_EQ(OVK_GetCUPSOptionQueue(nullptr, "a"), nullptr);
    // First and Next both answer null with null, so a loop over the options of a null queue ends
    // before its first step.
    EXPECT_EQ(OVK_FirstCUPSOption(nullptr), nullptr);
    EXPECT_EQ(OVK_NextCUPSOption(nullptr), nullptr);
    OVK_FreeCUPSOptions(&q);
}

TEST(OptionStore, GlobalOptionsAreStoredAndUserValuesShadow)
{
    Installation inst;
    inst.write_config("bsd", "<option name=\"ghostscript\" value=\"/usr/bin/gs\"/>");
    // The same name stands in both files with different values. The start line printed by the
    // child, /opt/gs, shows that the user's value hides the system-wide /usr/bin/gs.
    inst.write_user("<option name=\"ghostscript\" value=\"/opt/gs\"/>");
    auto r = inst.run(nullptr, 1, [] {
        printf("start=%s\n", OVK_GetOption("ghostscript"));
        OVK_SetOption("color", "yes");
        OVK_SetUserOption("paper", "A5", 1);
        // The last argument decides about storing. With 0 the value counts for the running process
        // only: the child reads back 1, but the user file must not contain the name afterwards.
        OVK_SetUserOption("transient", "1", 0);
        printf("now=%s,%s,%s missing=%d\n", OVK_GetOption("color"), OVK_GetOption("paper"),
               OVK_GetOption("transient"), OVK_GetOption("missing") == nullptr);
        return 0;
    });
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "start=/opt/gs")) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "now=yes,A5,1 missing=1")) << r.output;
    // The files are read after the child has ended, so these checks see what it left on disk. The
    // option set with OVK_SetOption is looked for in the system file, those set with
    // OVK_SetUserOption in the user file.
    EXPECT_NE(read_file(inst.config()).find("<option name=\"color\" value=\"yes\"/>"), std::string::npos);
    std::string user = read_file(inst.user_file());
    EXPECT_NE(user.find("<option name=\"paper\" value=\"A5\"/>"), std::string::npos) << user;
    EXPECT_EQ(user.find("transient"), std::string::npos) << user;

    // A second process shares no memory with the first, so the values it prints can only come from
    // the two files. The second argument, 1, gives it the user document as well.
    auto again = inst.run(nullptr, 1, [] {
        printf("again=%s,%s,%s\n", OVK_GetOption("color"), OVK_GetOption("paper"), OVK_GetOption("ghostscript"));
        return 0;
    });
    EXPECT_TRUE(ovk_test::has_values(again.output, "again=yes,A5,/opt/gs")) << again.output;

    // Without a user document the save variant reports that nothing was stored.
    auto no_user = inst.run(nullptr, 0, [] {
        int save = OVK_SetUserOption("paper", "B5", 1);
        // Both calls name the same option, and B6 is what remains. The printed value therefore
        // proves that the call without saving took effect, but says nothing about whether the
        // failed one changed the value before it.
        int nosave = OVK_SetUserOption("paper", "B6", 0);
        printf("save=%d nosave=%d value=%s\n", save, nosave, OVK_GetOption("paper"));
        return 0;
    });
    EXPECT_TRUE(ovk_test::has_values(no_user.output, "save=0 nosave=1 value=B6")) << no_user.output;
}

// Each option is set with the save flag on, and the first child shows where it lives: PPD keywords
// as marks, other names in the queue's list. The second child starts from the saved files and must
// show the same state for laser.
TEST(OptionStore, PrinterOptionsLiveInThePPDOrTheQueueAndSurviveARestart)
{
    Installation inst;
    inst.write_config("bsd", two_printers);
    auto r = inst.run(two_queues, 1, [] {
        Printer* p = OVK_FindPrinter("laser");
        Printer* bare = OVK_FindPrinter("bare");
        OVK_SetPrinterOption(p, "duplex", "DuplexTumble", 1);  // PPD keywords in any case
        OVK_SetPrinterOption(p, "job-sheets", "standard", 1);
        // The user variants write to the user file and the plain variants to the system file. That
        // is why Transparency is searched for in both files below and may appear in the user's
        // only.
        OVK_SetPrinterUserOption(p, "MediaType", "Transparency", 1);
        OVK_SetPrinterUserOption(p, "vexmo-margin-units", "cm", 1);
        OVK_SetPrinterOption(bare, "PageSize", "Legal", 1);  // no PPD: a queue option
        printf("ppd=%s,%s queue=%s bare=%s\n", marked(p, "Duplex").c_str(), marked(p, "MediaType").c_str(),
               queue_options(p->queue).c_str(), queue_options(bare->queue).c_str());
        printf("get=%s,%s,%s,%s\n", OVK_GetPrinterOption(p, "Duplex"), OVK_GetPrinterOption(p, "job-sheets"),
               OVK_GetPrinterOption(bare, "PageSize"), OVK_GetPageType(bare));
        printf("null=%d,%d\n", OVK_GetPrinterOption(nullptr, "x") == nullptr,
               OVK_GetCUPSOption(nullptr, "x") == nullptr);
        return 0;
    });
    ASSERT_EQ(r.status, 0) << r.output;
    // New queue options go to the front, so vexmo-margin-units, set last, comes before job-sheets.
    // The mark is reported under the PPD's own spelling, Duplex, although it was set as duplex.
    EXPECT_TRUE(ovk_test::has_values(r.output, "ppd=Duplex=DuplexTumble,MediaType=Transparency "
                                               "queue=vexmo-margin-units=cm;job-sheets=standard; bare=PageSize=Legal;"))
        << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "get=DuplexTumble,standard,Legal,Legal")) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "null=1,1")) << r.output;

    std::string system = read_file(inst.config()), user = read_file(inst.user_file());
    // The element keeps the name as the caller wrote it, in lower case here, and the next start
    // still has to find the PPD keyword Duplex from it.
    EXPECT_NE(system.find("<option name=\"duplex\" value=\"DuplexTumble\"/>"), std::string::npos) << system;
    EXPECT_NE(system.find("<option name=\"job-sheets\" value=\"standard\"/>"), std::string::npos) << system;
    EXPECT_EQ(system.find("Transparency"), std::string::npos) << system;
    EXPECT_NE(user.find("<option name=\"MediaType\" value=\"Transparency\"/>"), std::string::npos) << user;

    auto again = inst.run(two_queues, 1, [] {
        Printer* p = OVK_FindPrinter("laser");
        printf("again=%s,%s queue=%s bare=%s\n", marked(p, "Duplex").c_str(), marked(p, "MediaType").c_str(),
               queue_options(p->queue).c_str(), queue_options(OVK_FindPrinter("bare")->queue).c_str());
        return 0;
    });
    // Without its PPD the bare printer's stored system-wide options have no effect.
    EXPECT_TRUE(ovk_test::has_values(again.output, "again=Duplex=DuplexTumble,MediaType=Transparency "
                                                   "queue=vexmo-margin-units=cm;job-sheets=standard; bare="))
        << again.output;
}

TEST(OptionStore, JCLDuplexIsMarkedButNotStoredSystemWide)
{
    Installation inst;
    inst.write_config("bsd", two_printers);
    auto r = inst.run(two_queues, 1, [] {
        Printer* p = OVK_FindPrinter("laser");
        OVK_SetPrinterOption(p, "JCLDuplex", "DuplexNoTumble", 1);
        // The change flag is printed before the user variant is called, so the 0 belongs to the
        // system-wide call alone: it asked for a save, marked the choice and left the system
        // document unchanged.
        printf("marked=%s changed=%d\n", marked(p, "JCLDuplex").c_str(), system_config_changed);
        OVK_SetPrinterUserOption(p, "JCLDuplex", "DuplexTumble", 1);
        return 0;
    });
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "marked=JCLDuplex=DuplexNoTumble changed=0")) << r.output;
    EXPECT_EQ(read_file(inst.config()).find("JCLDuplex"), std::string::npos);
    // The exception covers the system file only. The same keyword set through the user variant is
    // stored like any other option.
    EXPECT_NE(read_file(inst.user_file()).find("<option name=\"JCLDuplex\" value=\"DuplexTumble\"/>"),
              std::string::npos);
}

TEST(OptionStore, UnsetRemovesQueueOptionsAndStoredElementsButNotPPDMarks)
{
    Installation inst;
    inst.write_config("bsd", "<printer queue=\"laser\" ppd=\"ppd/C/laser.ppd\">"
                             "<option name=\"Duplex\" value=\"DuplexTumble\"/>"
                             "<option name=\"job-sheets\" value=\"standard\"/></printer>");
    inst.write_user("<printer queue=\"laser\"><OPTION name=\"copies\" value=\"3\"/></printer>");
    auto r = inst.run([] { add_queue("laser"); }, 1, [] {
        Printer* p = OVK_FindPrinter("laser");
        // The user's copies stands before the system-wide job-sheets in the list after the start.
        printf("start=%s %s\n", queue_options(p->queue).c_str(), marked(p, "Duplex").c_str());
        // For a PPD option the call answers 1 because the stored element goes, while the mark
        // keeps DuplexTumble for the rest of the process. The search of the system file at the end
        // confirms the removal.
        int ppd = OVK_UnsetPrinterOption(p, "Duplex", 1);
        printf("ppd=%d marked=%s\n", ppd, marked(p, "Duplex").c_str());
        int first = OVK_UnsetPrinterOption(p, "job-sheets", 1);
        // The second call finds neither a list entry nor a stored element and returns 0, so the
        // result tells whether anything was removed when saving is asked for.
        int second = OVK_UnsetPrinterOption(p, "job-sheets", 1);
        printf("queue=%d again=%d list=%s\n", first, second, queue_options(p->queue).c_str());
        // The user element's option is written in capitals, as the start accepts it.
        first = OVK_UnsetPrinterUserOption(p, "copies", 1);
        // Without saving the result is 1 even though copies is already gone after the call before
        // it. Callers can't take this value as a sign that an entry existed.
        second = OVK_UnsetPrinterUserOption(p, "copies", 0);
        printf("user=%d nosave=%d list=%s\n", first, second, queue_options(p->queue).c_str());
        return 0;
    });
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "start=copies=3;job-sheets=standard; Duplex=DuplexTumble"))
        << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "ppd=1 marked=Duplex=DuplexTumble")) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "queue=1 again=0 list=copies=3;")) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "user=1 nosave=1 list=")) << r.output;
    EXPECT_EQ(read_file(inst.user_file()).find("copies"), std::string::npos);
    std::string system = read_file(inst.config());
    EXPECT_EQ(system.find("Duplex"), std::string::npos) << system;
    EXPECT_EQ(system.find("job-sheets"), std::string::npos) << system;
}

TEST(OptionStore, UserVariantsWithoutAUserDocumentReportFailure)
{
    Installation inst;
    inst.write_config("bsd", two_printers);
    auto r = inst.run(two_queues, 0, [] {
        Printer* p = OVK_FindPrinter("laser");
        // The result reports the storing, not the marking. It is 0 for want of a user document,
        // yet the choice is marked in the running process, as the copy of the mark taken next
        // shows.
        int set = OVK_SetPrinterUserOption(p, "Duplex", "DuplexTumble", 1);
        std::string mark = marked(p, "Duplex");
        int unset = OVK_UnsetPrinterUserOption(p, "Duplex", 1);
        int nosave = OVK_SetPrinterUserOption(p, "x", "y", 0);
        printf("set=%d marked=%s unset=%d nosave=%d changed=%d\n", set, mark.c_str(), unset, nosave,
               user_config_changed);
        // Neither call returns anything to check. What counts is that the child gets past them
        // without a user document and with a null printer, prints the defaults line and ends with
        // status 0.
        OVK_PurgeUserOptions(p);
        OVK_PurgeUserOptions(nullptr);
        printf("defaults=%d\n", OVK_SetDefaultOptions(p, 1, 1));
        return 0;
    });
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "set=0 marked=Duplex=DuplexTumble unset=0 nosave=1 changed=0"))
        << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "defaults=1")) << r.output;
}

TEST(OptionStore, PurgeKeepsOnlyUserChoicesThatDifferFromTheDefault)
{
    Installation inst;
    // The default a user value is compared with is the system-wide stored value if there is one,
    // otherwise the PPD's default, otherwise none. Here that gives 300dpi for Resolution, Plain
    // for MediaType, none for job-sheets and null for copies.
    inst.write_config("bsd", "<printer queue=\"laser\" ppd=\"ppd/C/laser.ppd\">"
                             "<option name=\"Resolution\" value=\"300dpi\"/>"
                             "<option name=\"job-sheets\" value=\"none\"/></printer>");
    inst.write_user("<printer queue=\"laser\">"
                    "<option name=\"Resolution\" value=\"600dpi\"/>"  // the PPD default, but not the stored one
                    "<option name=\"MediaType\" value=\"Plain\"/>"    // the PPD default
                    "<option name=\"Duplex\" value=\"DuplexTumble\"/>"
                    "<option name=\"job-sheets\" value=\"none\"/>"    // the stored system-wide value
                    "<option name=\"copies\" value=\"2\"/>"
                    "<option name=\"broken\"/></printer>");
    auto r = inst.run([] { add_queue("laser"); }, 1, [] {
        Printer* p = OVK_FindPrinter("laser");
        printf("defaults=%s,%s,%s,%d\n", OVK_GetDefaultPrinterOption(p, "Resolution"),
               OVK_GetDefaultPrinterOption(p, "MediaType"), OVK_GetDefaultPrinterOption(p, "job-sheets"),
               OVK_GetDefaultPrinterOption(p, "copies") == nullptr);
        // Cleared by hand so that the 1 printed afterwards can only come from the purge.
        user_config_changed = 0;
        OVK_PurgeUserOptions(p);
        printf("changed=%d\n", user_config_changed);
        return 0;
    });
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "defaults=300dpi,Plain,none,1")) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "changed=1")) << r.output;
    std::string user = read_file(inst.user_file());
    // 600dpi stays although it is the PPD's default, because dropping it would bring back the
    // stored 300dpi. Plain and the job-sheets value none equal their defaults and go. DuplexTumble
    // differs from its default, copies has none, and the element without a value is left alone.
    EXPECT_NE(user.find("\"Resolution\" value=\"600dpi\""), std::string::npos) << user;
    EXPECT_EQ(user.find("MediaType"), std::string::npos) << user;
    EXPECT_NE(user.find("\"Duplex\" value=\"DuplexTumble\""), std::string::npos) << user;
    EXPECT_EQ(user.find("job-sheets"), std::string::npos) << user;
    EXPECT_NE(user.find("\"copies\" value=\"2\""), std::string::npos) << user;
    EXPECT_NE(user.find("broken"), std::string::npos) << user;
}

TEST(OptionStore, SetDefaultOptionsResetsThePPDChoices)
{
    Installation inst;
    inst.write_config("bsd", "<printer queue=\"laser\" ppd=\"ppd/C/laser.ppd\">"
                             "<option name=\"Duplex\" value=\"DuplexTumble\"/></printer>");
    auto r = inst.run([] { add_queue("laser"); }, 1, [&] {
        Printer* p = OVK_FindPrinter("laser");
        // Moves a second choice away from its default without storing it, so the reset has to undo
        // both a stored choice, Duplex, and a merely marked one.
        OVK_SetPrinterOption(p, "Resolution", "300dpi", 0);
        OVK_UpdateCUPSOption(p->queue, "job-sheets", "standard");
        int reset = OVK_SetDefaultOptions(p, 1, 1);
        printf("reset=%d %s %s %s %s queue=%s\n", reset, marked(p, "Duplex").c_str(),
               marked(p, "Resolution").c_str(), marked(p, "PageSize").c_str(), marked(p, "OutputBin").c_str(),
               queue_options(p->queue).c_str());
        // Switches saving off before this child ends, so the system file checked further down owes
        // its new values to the second child.
        OVK_EnableSavingOptions(0);
        return 0;
    });
    ASSERT_EQ(r.status, 0) << r.output;
    // No locale variable asks for letter paper; queue options are not touched.
    EXPECT_TRUE(ovk_test::has_values(r.output, "reset=1 Duplex=None Resolution=600dpi PageSize=Letter OutputBin=Upper "
                                               "queue=job-sheets=standard;"))
        << r.output;

    // Does by hand what Installation::run does elsewhere, because the locale has to be set before
    // the configuration is loaded. LC_ALL and LC_MESSAGES take precedence over LANG and would hide
    // de_DE if they were set.
    auto de = ovk_test::run_child([&] {
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        setenv("LANG", "de_DE", 1);
        add_queue("laser");
        if (!ovk_load_config(inst.config().c_str(), nullptr, 0))
            return 94;
        Printer* p = OVK_FindPrinter("laser");
        // Legal is neither of the two sizes a reset yields in this test, so A4 afterwards must
        // come from the reset and not from an earlier mark.
        OVK_SetPrinterOption(p, "PageSize", "Legal", 0);
        // With 0 as the second argument and 1 as the third, the defaults go to the system
        // document: Duplex changes there from DuplexTumble to None, and JCLDuplex is again left
        // out.
        OVK_SetDefaultOptions(p, 0, 1);
        printf("%s\n", marked(p, "PageSize").c_str());
        return 0;
    });
    EXPECT_TRUE(ovk_test::has_values(de.output, "PageSize=A4")) << de.output;
    std::string system = read_file(inst.config());
    EXPECT_NE(system.find("<option name=\"Duplex\" value=\"None\"/>"), std::string::npos) << system;
    EXPECT_NE(system.find("<option name=\"PageSize\" value=\"A4\"/>"), std::string::npos) << system;
    EXPECT_EQ(system.find("JCLDuplex"), std::string::npos) << system;

    auto missing = inst.run([] { add_queue("laser"); }, 0, [&] {
        Printer* p = OVK_FindPrinter("laser");
        // The PPD is deleted after the start, when the printer is already known. The call still
        // returns 0, so it depends on the file on disk and not on the loaded copy alone. This
        // child comes last because the file stays deleted.
        unlink((inst.root / "ppd/C/laser.ppd").c_str());
        printf("missing=%d null=%d\n", OVK_SetDefaultOptions(p, 0, 0), OVK_SetDefaultOptions(nullptr, 0, 0));
        return 0;
    });
    EXPECT_TRUE(ovk_test::has_values(missing.output, "missing=0 null=0")) << missing.output;
}

TEST(OptionStore, ConflictsAreFoundAndResolvedByUnmarking)
{
    Installation inst;
    inst.write_config("bsd", two_printers);
    auto r = inst.run(two_queues, 1, [] {
        Printer* p = OVK_FindPrinter("laser");
        // A printer without a PPD counts as free of conflicts, whereas a null printer gives 0, the
        // same answer as a conflict.
        printf("clean=%d bare=%d null=%d\n", OVK_HasNoConflicts(p), OVK_HasNoConflicts(OVK_FindPrinter("bare")),
               OVK_HasNoConflicts(nullptr));

        OVK_SetPrinterUserOption(p, "Duplex", "DuplexNoTumble", 1);
        OVK_SetPrinterUserOption(p, "MediaType", "Transparency", 1);
        printf("conflict=%d\n", OVK_HasNoConflicts(p));
        // Duplex is named as the option to keep, so only MediaType gives way and the result, the
        // number of options unmarked, is 1. As the printer is passed too, the stored MediaType
        // also leaves the user file. A dash stands for an option without a marked choice.
        int unmarked = OVK_ConflictingOptions(p->ppd, "Duplex", p, 1);
        printf("keep=%d %s %s\n", unmarked, marked(p, "Duplex").c_str(), marked(p, "MediaType").c_str());

        OVK_SetPrinterOption(p, "MediaType", "Transparency", 0);
        // Marking a choice does not update the conflict flags in the PPD; ppdConflicts works them
        // out again for the marks just set.
        ppdConflicts(p->ppd);
        // With no option to keep, both sides are unmarked and the result is 2. No printer is
        // passed, so the user file is not touched, which is why Duplex is still found there at the
        // end.
        unmarked = OVK_ConflictingOptions(p->ppd, nullptr, nullptr, 0);
        printf("both=%d %s %s complete=%d\n", unmarked, marked(p, "Duplex").c_str(), marked(p, "MediaType").c_str(),
               OVK_HasNoConflicts(p));
        return 0;
    });
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "clean=1 bare=1 null=0")) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "conflict=0")) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "keep=1 Duplex=DuplexNoTumble MediaType=-")) << r.output;
    // Both sides give way; the printer then lacks choices and is not complete.
    EXPECT_TRUE(ovk_test::has_values(r.output, "both=2 Duplex=- MediaType=- complete=0")) << r.output;
    std::string user = read_file(inst.user_file());
    EXPECT_NE(user.find("\"Duplex\" value=\"DuplexNoTumble\""), std::string::npos) << user;
    EXPECT_EQ(user.find("MediaType"), std::string::npos) << user;
}

TEST(OptionStore, SetUserDefaultWritesTheUserFileAtOnce)
{
    Installation inst;
    inst.write_config("lprng", "<printer queue=\"laser\" ppd=\"ppd/C/laser.ppd\"/><printer queue=\"bare\"/>");
    // The queue's own name is lp0 and laser is its alias. The configuration uses the alias, so
    // looking up laser and storing lp0 exercises both names of one queue.
    auto r = inst.run([] { add_queue("lp0", {"laser"}); add_queue("bare"); }, 1, [&] {
        Printer* p = OVK_FindPrinter("laser");
        printf("before=%d\n", OVK_IsUserDefault(p));
        int result = OVK_SetUserDefault(p->queue);
        // Read inside the child, before it ends, so the element can only be there if the call
        // itself wrote the file. The call and the read also stand before the printf because the
        // order in which arguments are evaluated is not fixed.
        std::string user = read_file(inst.user_file());
        printf("result=%d null=%d written=%d user-default=%d bare=%d\n", result, OVK_SetUserDefault(nullptr),
               user.find("<option name=\"vexmo-default-printer\" value=\"lp0\"/>") != std::string::npos,
               OVK_IsUserDefault(p), OVK_IsUserDefault(OVK_FindPrinter("bare")));
        return 0;
    });
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "before=0")) << r.output;
    // The option holds the queue's own name, which the printer configured by an alias answers to.
    EXPECT_TRUE(ovk_test::has_values(r.output, "result=1 null=0 written=1 user-default=1 bare=0")) << r.output;
}

TEST(OptionStore, StoredValuesCarryNoLineEnds)
{
    Installation inst;
    inst.write_config("bsd", two_printers);
    auto r = inst.run(two_queues, 1, [] {
        Printer* p = OVK_FindPrinter("laser");
        OVK_SetPrinterOption(p, "job-name", "first\nsecond", 1);
        OVK_SetPrinterUserOption(p, "job-billing", "dept\r\n42", 1);
        printf("queue=%s\n", queue_options(p->queue).c_str());
        return 0;
    });
    ASSERT_EQ(r.status, 0) << r.output;
    // The replacement shows in the queue's list as well as in the two files, one space for each
    // line-end character: "dept\r\n42" becomes "dept  42" with two spaces.
    EXPECT_TRUE(ovk_test::has_values(r.output, "queue=job-billing=dept  42;job-name=first second;")) << r.output;
    EXPECT_NE(read_file(inst.config()).find("value=\"first second\""), std::string::npos);
    EXPECT_NE(read_file(inst.user_file()).find("value=\"dept  42\""), std::string::npos);
}
