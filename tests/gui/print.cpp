// Printing from the dialog through the real LPRng print path: OK hands the
// document with the copies, the collation, the page ranges and the
// properties the user set to lpr (a stand-in that records its arguments),
// and vexmo ends with status 0.  Without a queue OK reports it and ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog-fixture.h"
#include "pipeline/pipeline-fixture.h"

using namespace ovk;
using namespace ovk_test;

namespace {

// Runs the dialog in a child process and afterwards reads what reached lpr. SetUp prepares a
// printcap, a one-page document and a configuration that names the recording program. print then
// runs a function on the dialog in the child and keeps the exit status and output, and lpr_args
// splits the record, which lies in the work directory and so outlasts the child. Since OK ends the
// process, the checks on the job come after print, in the parent.
struct DialogPrint : DialogTest {
    TempDir etc, work;
    std::string document;

    void SetUp() override
    {
        DialogTest::SetUp();
        // print passes etc to overlay_etc, so the child finds this printcap under /etc.
        mkdir((etc / "upper").c_str(), 0755);
        write_file(etc / "upper/printcap", "office:sd=/var/spool/lpd/office:lp=/dev/null:\n");
        document = work / "letter.ps";
        write_file(document, "%!PS\n%%Pages: 1\nshowpage\n");
        inst.write_config("lprng", "  <option name=\"lpr\" value=\"" + std::string(OVK_TEST_SUPPORT_DIR) +
                                       "/lpr/record-lpr\"/>\n  <option name=\"lpq\" value=\"/bin/true\"/>\n"
                                       "  <printer queue=\"office\" ppd=\"ppd/C/office.ppd\"/>\n");
    }

    // The dialog child with the machine's /etc and /tmp out of reach.
    void print(const char* queue, const std::function<void()>& fn)
    {
        ChildResult r = inst.run_dialog(
            [this] {
                // The three directories are named so that they stay reachable once /tmp is
                // private. Status 96 tells a failed preparation from a failed test.
                if (!overlay_etc(etc.path) || !private_tmp({inst.root.path, inst.home.path, work.path}))
                    exit(96);
                OVK_PushDir(inst.root.path.c_str());
            },
            queue,
            [&] {
                // Static storage keeps files_to_print valid up to the end of the process, exit
                // handlers included.
                static char* files[] = {const_cast<char*>(document.c_str())};
                files_to_print = files;
                num_files_to_print = 1;
                fn();
                // Reached only if fn returns without ending the process: 1 reports a failed
                // assertion in the child, 97 an OK that did not end it. Both differ from the 0
                // that the tests expect.
                exit(HasFailure() ? 1 : 97);  // OK ends the process itself
            },
            {"OVK_TEST_ARGS=" + work / "lpr"});
        status = r.status;
        output = r.output;
    }

    std::vector<std::string> lpr_args() const
    {
        std::vector<std::string> out;
        std::string text = read_file(work / "lpr");
        // One argument per line, and only lines closed by a newline count. An empty record gives
        // an empty vector.
        for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            out.push_back(text.substr(at, end - at));
        return out;
    }

    int status = -1;
};

TEST_F(DialogPrint, OkPrintsWithCopiesCollationRangesAndProperties)
{
    print("office", [] {
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(dialog_widget("spin_num_copies")), 3);
        set_active("check_copies_collate", false);
        // GTK reads the insert position from this variable and moves it past the new text; -1
        // means the text runs to its terminating zero.
        int at = 0;
        gtk_editable_insert_text(GTK_EDITABLE(dialog_widget("entry_pages_arbitrary")), "2-3,5", -1, &at);
        click("button_properties");
        set_active("radio_orient_landscape");
        // A failed ASSERT leaves just this lambda; print then ends the child with status 1.
        ASSERT_TRUE(select_advanced_row("Output Tray"));
        ASSERT_TRUE(pick_advanced_choice("Stacker"));
        click("properties_ok");
        click("button_ok");
    });
    EXPECT_EQ(status, 0) << output;
    std::vector<std::string> args = lpr_args();
    ASSERT_FALSE(args.empty()) << output;
    EXPECT_EQ(args[0], "-Poffice");
    // An option counts only as the argument right after a -Z. The loop stops one short of the end
    // so that i + 1 stays in range.
    auto has = [&](const std::string& word) {
        for (size_t i = 0; i + 1 < args.size(); i++)
            if (args[i] == "-Z" && args[i + 1] == word)
                return true;
        return false;
    };
    // The comma of "2-3,5" arrives as an underscore, and landscape as orientation 4.
    for (const char* word : {"num-copies=3", "Collate=False", "page-ranges=2-3_5", "orientation-requested=4",
                             "OutputBin=Stacker"})
        EXPECT_TRUE(has(word)) << word << " in\n" << read_file(work / "lpr");
    EXPECT_FALSE(has("page-set=even"));
}

TEST_F(DialogPrint, OkWithoutAQueueSaysSoAndEnds)
{
    print("office", [] {
        set_text("entry_printers", "nosuch");
        // The handler is called directly, without a click on the button.
        on_vexmo_ok(nullptr, nullptr);
    });
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("message: No matching queue/printer found!\n"), std::string::npos) << output;
    EXPECT_EQ(read_file(work / "lpr"), "");
}

TEST_F(DialogPrint, ImagePositionAndMarginsReachTheJob)
{
    print("office", [] {
        click("button_properties");
        set_active("radio_pos_hor_r");
        set_active("radio_pos_ver_u");
        set_active("check_custom_margins");
        // The unit comes before the values, which are then taken as inches: 1, 0.5, 0.25 and 0.75
        // reach the job as 72, 36, 18 and 54 points.
        set_text("entry_margin_units", "in");
        const struct {
            const char* spin;
            double inches;
        } margins[] = {{"entry_top_margin", 1}, {"entry_bottom_margin", 0.5}, {"entry_left_margin", 0.25},
                       {"entry_right_margin", 0.75}};
        for (auto& m : margins)
            gtk_spin_button_set_value(GTK_SPIN_BUTTON(dialog_widget(m.spin)), m.inches);
        pump();
        click("properties_ok");
        click("button_ok");
    });
    EXPECT_EQ(status, 0) << output;
    const std::string args = read_file(work / "lpr");
    for (const char* word : {"position=top-right", "page-top=72.00", "page-bottom=36.00", "page-left=18.00",
                             "page-right=54.00"})
        EXPECT_NE(args.find(std::string("-Z\n") + word + "\n"), std::string::npos) << word << " in\n" << args;
    EXPECT_EQ(args.find("vexmo-margin-units"), std::string::npos) << "the dialog's own settings stay out of jobs";
}

}  // namespace
