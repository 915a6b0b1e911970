// The print dialog under a private X server, on the test spooler: the
// queue picked in the main window fills its labels, the page-range filter,
// the properties dialog's OK, Save and Cancel, the advanced page with
// real constraints of a fixture PPD, the conflict messages, a queue
// without a PPD and a PPD with hundreds of options.
#include <gtest/gtest.h>

#include <string>

#include "dialog-fixture.h"
#include "test-backend.h"

using namespace ovk;
using namespace ovk_test;

namespace {

// Drives the print dialog through its widgets and checks the outcome in up to three places: what
// the widgets show, which options the queue carries (queue_option, "-" when absent) and which
// choices the printer's store has marked (mark_of). Each test writes a configuration first, then
// gives run a function that sets up the queues, the queue to start with and a body to execute
// against the open dialog. Edits in the properties window are pending until OK or Save, and
// get_options_string has to be called before looking at queue options or marks that depend on
// widgets.
const char* const printers =
    "  <printer queue=\"office\" ppd=\"ppd/C/office.ppd\"/>\n"
    "  <printer queue=\"bare\"/>\n";

// The test spooler's queues: two registered printers and a queue the package does not know.
void three_queues()
{
    // The order matters twice: the printer list shows the queues in this order, and
    // office_disabled finds the office queue at index 0.
    add_queue("office");
    add_queue("bare");
    add_queue("plain");
}

// The same with the office queue disabled.
void office_disabled()
{
    three_queues();
    // The queues must exist before one can be changed, so this comes after three_queues.
    as_queue(spooler.queues[0].get())->disabled = true;
}

// Adds nothing to the shared fixture; it only gives these tests their own suite name.
struct Dialog : DialogTest {};

TEST_F(Dialog, QueuePickedFillsTheLabelsAndLocationShowsOnlyUnderId1)
{
    inst.write_config("cups", printers);
    run(three_queues, "office", [] {
        // All three queues are listed, including "plain", which the printer configuration does not
        // mention.
        EXPECT_EQ(combo_rows("combo_printers"), (std::vector<std::string>{"office", "bare", "plain"}));
        EXPECT_EQ(text_of("entry_printers"), "office");
        EXPECT_EQ(text_of("lbl_printer_state"), "Idle");
        EXPECT_EQ(text_of("lbl_printer_type"), "Orvex Office 40 (Local, QRL2)");
        EXPECT_EQ(text_of("lbl_printer_location"), "Unavailable");
        EXPECT_EQ(text_of("lbl_printer_comment"), "Unavailable");
        for (const char* name : {"label_location", "lbl_printer_location", "label_comment", "lbl_printer_comment"})
            EXPECT_TRUE(gtk_widget_get_visible(dialog_widget(name))) << name;
        EXPECT_TRUE(gtk_widget_get_sensitive(dialog_widget("btn_printer_www")));

        set_text("entry_printers", "plain");  // the spooler's own queue
        // A queue without a registered printer leaves cur_printer null while the queue itself
        // stays selected, so OK remains usable and only the web page button goes off. Code that
        // runs for the current queue must therefore cope with a null cur_printer.
        EXPECT_EQ(cur_printer, nullptr);
        EXPECT_EQ(text_of("lbl_printer_type"), "Local");
        EXPECT_FALSE(gtk_widget_get_sensitive(dialog_widget("btn_printer_www")));
        EXPECT_TRUE(gtk_widget_get_sensitive(dialog_widget("button_ok")));

        set_text("entry_printers", "nosuch");
        // A name that matches no queue clears cur_queue. The labels then hold a single blank, not
        // an empty string, and the buttons that act on a queue are disabled.
        EXPECT_EQ(cur_queue, nullptr);
        EXPECT_EQ(text_of("lbl_printer_state"), " ");
        EXPECT_EQ(text_of("lbl_printer_location"), " ");
        for (const char* name : {"button_ok", "button_properties", "button_set_as_default"})
            EXPECT_FALSE(gtk_widget_get_sensitive(dialog_widget(name))) << name;
    });

    // A disabled queue carries its mark in the list and the entry, and is still the one chosen.
    run(office_disabled, "office", [] {
        EXPECT_EQ(combo_rows("combo_printers"), (std::vector<std::string>{"office (disabled)", "bare", "plain"}));
        EXPECT_EQ(text_of("entry_printers"), "office (disabled)");
        ASSERT_NE(cur_queue, nullptr);
        // The "(disabled)" mark belongs to the displayed text only; the lookup has to get from the
        // marked text back to the plain queue name.
        EXPECT_STREQ(backend->GetQueueName(cur_queue), "office");
        EXPECT_EQ(text_of("lbl_printer_state"), "Idle");
    });

    // The same queues under another spooler id: the location and comment rows, visible under cups,
    // are now hidden, while the state label remains.
    inst.write_config("lprng", printers);
    run(three_queues, "office", [] {
        for (const char* name : {"label_location", "lbl_printer_location", "label_comment", "lbl_printer_comment"})
            EXPECT_FALSE(gtk_widget_get_visible(dialog_widget(name))) << name;
        EXPECT_TRUE(gtk_widget_get_visible(dialog_widget("lbl_printer_state")));
    });
}

TEST_F(Dialog, PageRangesAreFilteredAndSelectTheirRadio)
{
    inst.write_config("cups", printers);
    run(three_queues, "office", [] {
        GtkEditable* entry = GTK_EDITABLE(dialog_widget("entry_pages_arbitrary"));
        // gtk_editable_insert_text moves this position past what it inserted, so it is set back to
        // 0 before the second insertion.
        int at = 0;
        gtk_editable_insert_text(entry, "abc", -1, &at);  // only letters: nothing, radios alone
        EXPECT_EQ(text_of("entry_pages_arbitrary"), "");
        EXPECT_TRUE(is_active("radio_pages_all"));
        at = 0;
        // The blank and the letter are dropped one by one and the rest is kept: "1-3, 7a,9"
        // becomes "1-3,7,9". The text is not rejected as a whole, and what remains is enough to
        // switch the radio.
        gtk_editable_insert_text(entry, "1-3, 7a,9", -1, &at);
        EXPECT_EQ(text_of("entry_pages_arbitrary"), "1-3,7,9");
        EXPECT_TRUE(is_active("radio_pages_arbitrary"));

        set_active("radio_pages_even");
        get_options_string();
        EXPECT_EQ(queue_option("page-set"), "even");
        // Removes the character at 0, the "1", and leaves "-3,7,9". Choosing the range withdraws
        // page-set, and page-ranges takes the text as it stands: the filter looks at characters,
        // not at whether each range is complete.
        gtk_editable_delete_text(entry, 0, 1);  // deleting selects the range again
        EXPECT_TRUE(is_active("radio_pages_arbitrary"));
        get_options_string();
        EXPECT_EQ(queue_option("page-set"), "-");
        EXPECT_EQ(queue_option("page-ranges"), "-3,7,9");
    });
}

TEST_F(Dialog, CollateAndReverseOffMarkTheirOffChoices)
{
    inst.write_config("cups", printers);
    run(three_queues, "office", [] {
        set_active("check_copies_reverse", true);
        get_options_string();
        EXPECT_EQ(mark_of("Collate"), "Collate=True");
        EXPECT_EQ(mark_of("OutputOrder"), "OutputOrder=Reverse");
        set_active("check_copies_collate", false);
        set_active("check_copies_reverse", false);
        // The first round left OutputOrder=Reverse in the store, so unchecking has to mark Normal
        // explicitly; merely leaving the option out would keep the old mark and print reversed.
        get_options_string();
        EXPECT_EQ(mark_of("Collate"), "Collate=False");
        EXPECT_EQ(mark_of("OutputOrder"), "OutputOrder=Normal");
        // The collate picture follows the two checks.
        GdkPixbuf* shown = gtk_image_get_pixbuf(GTK_IMAGE(dialog_widget("pixmap_collate")));
        // The bare file name resolves against the working directory, so the pictures must be
        // reachable from there while the body runs.
        GdkPixbuf* file = gdk_pixbuf_new_from_file("uncollate.xpm", nullptr);
        ASSERT_TRUE(shown && file);
        EXPECT_EQ(gdk_pixbuf_get_width(shown), gdk_pixbuf_get_width(file));
        // Only the pixbuf loaded here is released; the shown one is borrowed from the image
        // widget, which keeps its own reference.
        g_object_unref(file);
    });
}

TEST_F(Dialog, PropertiesOkHoldsSaveStoresCancelDiscards)
{
    inst.write_config("cups", printers);
    run(three_queues, "office", [this] {
        click("button_properties");
        ASSERT_NE(properties_window, nullptr);
        EXPECT_TRUE(gtk_widget_get_visible(properties_window));
        EXPECT_TRUE(gtk_widget_get_visible(gtk_notebook_get_nth_page(GTK_NOTEBOOK(dialog_widget("notebook")), 5)));
        EXPECT_EQ(text_of("entry_paper_size"), "A4");
        EXPECT_EQ(text_of("entry_paper_source"), "Upper Tray");

        // Cancel: the edits are gone from the widgets and from what prints.
        set_active("radio_orient_landscape");
        set_active("radio_two_pages");
        click("properties_cancel");
        EXPECT_FALSE(gtk_widget_get_visible(properties_window));
        EXPECT_TRUE(is_active("radio_orient_portrait"));
        // The options are built again from the widgets, so this shows that Cancel really reset
        // them and did not just hide the window.
        get_options_string();
        EXPECT_EQ(queue_option("orientation-requested"), "-");
        EXPECT_EQ(queue_option("number-up"), "-");

        // Closed from the window manager: like Cancel, and the window stays for the next time.
        click("button_properties");
        set_active("radio_four_pages");
        gtk_window_close(GTK_WINDOW(properties_window));
        // gtk_window_close only requests the closing; the main loop has to turn before the window
        // is hidden and the widgets are reset.
        pump();
        EXPECT_FALSE(gtk_widget_get_visible(properties_window));
        EXPECT_TRUE(is_active("radio_one_page"));

        // OK: the edits stay for printing and through a reopening.
        click("button_properties");
        set_active("radio_orient_landscape");
        // The entry holds the label from the PPD, while marks and media use the keyword: "US
        // Letter" is stored as Letter, and "Upper Tray" goes into media as Upper. The parts of
        // media come in the order size, source, type.
        set_text("entry_paper_size", "US Letter");
        click("properties_ok");
        // Set to 1 by OK, when the accepted edits are not yet in the user file, and back to 0 once
        // Save has written them below.
        EXPECT_EQ(hold_properties, 1);
        click("button_properties");
        EXPECT_TRUE(is_active("radio_orient_landscape"));
        get_options_string();
        EXPECT_EQ(queue_option("orientation-requested"), "4");
        EXPECT_EQ(mark_of("PageSize"), "PageSize=Letter");
        EXPECT_EQ(queue_option("media"), "Letter,Upper,Plain");

        // Save: into the user file; only what differs from the defaults (the
        // size that is marked already goes as media alone).
        set_active("radio_syntax_on");
        // This value must not reach the file although it is changed: with syntax printing on, cpi
        // is left out. The stored values test has the same pair in its table, with cpi kept when
        // prettyprint is off.
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(dialog_widget("spin_chars_per_inch")), 12);
        // The slider's 1.5 is stored in thousandths, as 1500.
        gtk_range_set_value(GTK_RANGE(dialog_widget("hscale_gamma")), 1.5);
        set_active("check_custom_margins");
        set_text("entry_margin_units", "in");
        // Margins are stored in points whatever the unit shown: 1 inch becomes 72.00, and the unit
        // is saved separately so that the dialog can show it again.
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(dialog_widget("entry_top_margin")), 1);
        pump();
        // Armed before the click, because a message box that runs its own main loop would keep
        // click from returning. The timer fires inside that loop, presses OK for a visible dialog
        // and removes itself.
        g_timeout_add(50, [](gpointer) -> gboolean {
            GList* windows = gtk_window_list_toplevels();
            for (GList* w = windows; w; w = w->next)
                if (GTK_IS_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
                    msgbox_ok_clicked(nullptr, nullptr);
            g_list_free(windows);
            return G_SOURCE_REMOVE;
        }, nullptr);
        click("properties_save");
        EXPECT_EQ(hold_properties, 0);
        std::string saved = read_file(inst.user_file());
        for (const char* item : {"name=\"orientation-requested\" value=\"4\"", "name=\"media\" value=\"Letter,Upper,Plain\"",
                                 "name=\"prettyprint\" value=\"true\"", "name=\"gamma\" value=\"1500\"",
                                 "name=\"page-top\" value=\"72.00\"", "name=\"vexmo-margin-units\" value=\"in\""})
            EXPECT_NE(saved.find(item), std::string::npos) << item << "\n" << saved;
        // The names are searched with their quotes, so that only a whole attribute value matches
        // and not a longer name that contains it.
        for (const char* absent : {"\"cpi\"", "\"Collate\"", "\"page-set\""})
            EXPECT_EQ(saved.find(absent), std::string::npos) << absent << "\n" << saved;
    });
}

TEST_F(Dialog, AdvancedPageListsTheOtherOptionsAndSetsOne)
{
    inst.write_config("cups", printers);
    run(three_queues, "office", [] {
        click("button_properties");
        // Options of the general page and the couplings stay out; the JCL
        // group is "Other"; JCLResolution goes, since there is Resolution; a
        // group with nothing left goes; Latin 1 labels arrive as UTF-8.
        EXPECT_EQ(advanced_tree_text(),
                  "office\n"
                  "  Finishing\n"
                  "    Hole Punch=Off\n"
                  "    Output Tray=Face Down\n"
                  "    Staple=Off\n"
                  "  General\n"
                  "    Collate Copies=On\n"
                  "    Output Order=Normal\n"
                  "    Resolution=600 DPI\n"
                  "  Other\n"
                  "    Toner Saver (\xc3\x89" "conomie)=Off\n");
        ASSERT_TRUE(select_advanced_row("Resolution"));
        // The star marks the current choice. The list shows labels, while the store below is
        // compared by keyword: "600 DPI" is 600dpi.
        EXPECT_EQ(advanced_choices(), (std::vector<std::string>{"300 DPI", "*600 DPI"}));
        ASSERT_TRUE(pick_advanced_choice("300 DPI"));
        // The pick is pending: the store keeps its mark until the options are written.
        EXPECT_EQ(mark_of("Resolution"), "Resolution=600dpi");
        click("properties_ok");
        get_options_string();
        EXPECT_EQ(mark_of("Resolution"), "Resolution=300dpi");

        GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(dialog_widget("ctree_advanced")));
        // With no row selected there is no option to name, so the frame has to fall back to its
        // neutral label instead of keeping the last option's.
        gtk_tree_selection_unselect_all(selection);
        pump();
        EXPECT_EQ(std::string(gtk_frame_get_label(GTK_FRAME(dialog_widget("frame_advanced_options")))),
                  " No option selected ");
    });
}

TEST_F(Dialog, ConflictResolvedAsTheUserChoseAndCancelledAfterwards)
{
    inst.write_config("cups", printers);
    // Gives the tray a committed choice of its own, so the test can tell apart three states: the
    // user file, the store and the dialog's pending choice. Upper is the keyword behind the label
    // "Face Down".
    inst.write_user("<printer queue=\"office\"><option name=\"OutputBin\" value=\"Upper\"/></printer>\n");
    run(three_queues, "office", [this] {
        click("button_properties");
        ASSERT_TRUE(select_advanced_row("Staple"));
        ASSERT_TRUE(pick_advanced_choice("Top Left"));
        // Stapling excludes the face-down tray: the tray loses its choice in
        // the dialog, the picked option's row stays selected, and the store
        // and the user file keep what was committed.
        EXPECT_EQ(conflict_check_active, 0);
        std::string tree = advanced_tree_text();
        EXPECT_NE(tree.find("Staple=Top Left\n"), std::string::npos) << tree;
        EXPECT_NE(tree.find("Output Tray=No choice\n"), std::string::npos) << tree;
        // The list still belongs to Staple: resolving the conflict changed another row, but must
        // not move the selection to it.
        EXPECT_EQ(advanced_choices(), (std::vector<std::string>{"Off", "*Top Left"}));
        EXPECT_EQ(mark_of("Staple"), "Staple=None");
        EXPECT_EQ(mark_of("OutputBin"), "OutputBin=Upper");
        EXPECT_NE(read_file(inst.user_file()).find("OutputBin"), std::string::npos);

        // OK with the tray left open: refused, nothing committed.
        click("properties_ok");
        ASSERT_FALSE(dialog_messages.empty());
        EXPECT_EQ(dialog_messages.back(), "Unselected option(s) detected.");
        EXPECT_TRUE(gtk_widget_get_visible(properties_window));

        // Cancel: back to the committed state, in the widgets and in what prints.
        click("properties_cancel");
        tree = advanced_tree_text();
        EXPECT_NE(tree.find("Staple=Off\n"), std::string::npos) << tree;
        EXPECT_NE(tree.find("Output Tray=Face Down\n"), std::string::npos) << tree;
        // Cancel has to restore the cleared tray as well as the picked option, since the options
        // are written from the widgets. A tray left at "No choice" would not come back as Upper
        // here.
        get_options_string();
        EXPECT_EQ(mark_of("Staple"), "Staple=None");
        EXPECT_EQ(mark_of("OutputBin"), "OutputBin=Upper");

        // Again, and this time the user picks the stacker: OK, and the job gets both.
        click("button_properties");
        ASSERT_TRUE(select_advanced_row("Staple"));
        ASSERT_TRUE(pick_advanced_choice("Top Left"));
        ASSERT_TRUE(select_advanced_row("Output Tray"));
        ASSERT_TRUE(pick_advanced_choice("Stacker"));
        // The refusal above left its message in the list, so success is judged by the count
        // staying the same, not by the list being empty.
        size_t messages = dialog_messages.size();
        click("properties_ok");
        EXPECT_EQ(dialog_messages.size(), messages);
        EXPECT_FALSE(gtk_widget_get_visible(properties_window));
        get_options_string();
        EXPECT_EQ(mark_of("Staple"), "Staple=TopLeft");
        EXPECT_EQ(mark_of("OutputBin"), "OutputBin=Stacker");
    });
}

TEST_F(Dialog, DuplexAgainstTransparenciesAndTheNestedCheckGuard)
{
    inst.write_config("cups", printers);
    run(three_queues, "office", [] {
        // Set in the store before the window opens, so the dialog loads it as a committed choice
        // and the later duplex pick is the newer side of the conflict.
        OVK_SetPrinterUserOption(cur_printer, "MediaType", "Transparency", 0);
        click("button_properties");
        EXPECT_EQ(text_of("entry_paper_type"), "Transparency");
        set_active("radio_duplex_long_edge");
        // The duplex pick wins; the media type is cleared in the dialog only.
        EXPECT_TRUE(is_active("radio_duplex_long_edge"));
        // An empty entry is how the general page shows an option that lost its choice, where the
        // advanced tree says "No choice".
        EXPECT_EQ(text_of("entry_paper_type"), "");
        EXPECT_EQ(mark_of("MediaType"), "MediaType=Transparency");
        // Not even the winning pick is in the store yet; both sides of the conflict wait there
        // unchanged until the options are written.
        EXPECT_EQ(mark_of("Duplex"), "Duplex=None");
        EXPECT_EQ(conflict_check_active, 0);

        // A check that starts while another runs marks nothing and leaves the guard alone.
        conflict_check_active = 1;
        check_for_conflicts(cur_printer, "Duplex", "DuplexTumble");
        EXPECT_EQ(conflict_check_active, 1);
        EXPECT_EQ(mark_of("Duplex"), "Duplex=None");
        // The outer check is only simulated, so nothing else would reset the flag, and later
        // checks would all return at once.
        conflict_check_active = 0;
    });
}

TEST_F(Dialog, ThreeConflictsAgainstUnselectedOptions)
{
    inst.write_config("cups", printers);
    run(three_queues, "office", [this] {
        // Committed marks that break two constraints: three options flagged.
        OVK_SetPrinterUserOption(cur_printer, "Staple", "TopLeft", 0);
        // The tray is not touched here: it joins the conflict with the choice it has by default.
        OVK_SetPrinterUserOption(cur_printer, "Punch", "TwoHole", 0);
        click("button_properties");
        click("properties_ok");
        ASSERT_FALSE(dialog_messages.empty());
        // The message counts options, not constraints: two broken constraints involve Staple,
        // Punch and the output tray, hence 3.
        EXPECT_EQ(dialog_messages.back(), "3 conflicts detected.");
        std::string tree = advanced_tree_text();
        EXPECT_NE(tree.find("Staple=No choice\n"), std::string::npos) << tree;
        EXPECT_NE(tree.find("Hole Punch=No choice\n"), std::string::npos) << tree;
        EXPECT_NE(tree.find("Output Tray=No choice\n"), std::string::npos) << tree;
        EXPECT_EQ(mark_of("Staple"), "Staple=TopLeft");  // the store is as it was
        click("properties_save");  // refused too
        // The message differs from the first one because OK already cleared the three choices in
        // the dialog. Now there is no conflict left to find, only options without a choice, and
        // that blocks Save just the same.
        EXPECT_EQ(dialog_messages.back(), "Unselected option(s) detected.");
        EXPECT_EQ(read_file(inst.user_file()).find("Staple"), std::string::npos);
    });
}

TEST_F(Dialog, QueueWithoutAPpdKeepsItsOptionsInTheQueueList)
{
    inst.write_config("cups", printers);
    // Both queues lack a PPD but differ in registration: "bare" has a printer entry and so a
    // cur_printer, "plain" has none. Apart from the notebook page checked below, they must behave
    // alike.
    for (const char* queue : {"plain", "bare"}) {
        run(three_queues, queue, [] {
            click("button_properties");
            // Without a PPD there are no labels to show, so the lists hold fixed keywords, and the
            // entry text can go into media unchanged.
            EXPECT_EQ(combo_rows("combo_paper_size"),
                      (std::vector<std::string>{"Letter", "Legal", "A4", "COM10", "DL"}));
            EXPECT_EQ(combo_rows("combo_paper_source"),
                      (std::vector<std::string>{"Upper", "Lower", "MultiPurpose", "LargeCapacity"}));
            // The source list is filled, as checked above, but stays hidden along with the type:
            // only the size can be chosen.
            for (const char* name : {"combo_paper_type", "combo_paper_source", "lbl_paper_type", "lbl_paper_source"})
                EXPECT_FALSE(gtk_widget_get_visible(dialog_widget(name))) << name;
            EXPECT_FALSE(gtk_widget_get_sensitive(dialog_widget("radio_duplex_long_edge")));
            bool registered = cur_printer != nullptr;
            // Page 5, the advanced page, follows the registered printer and not the PPD: it is
            // shown for "bare" as well.
            EXPECT_EQ(gtk_widget_get_visible(gtk_notebook_get_nth_page(GTK_NOTEBOOK(dialog_widget("notebook")), 5)),
                      registered);
            set_text("entry_paper_size", "Legal");
            set_active("radio_four_pages");
            click("properties_ok");
            get_options_string();
            // Only the size is there to send, so media is a single word, where a queue with a PPD
            // gets size, source and type.
            EXPECT_EQ(queue_option("media"), "Legal");
            EXPECT_EQ(queue_option("number-up"), "4");
            // Duplex has no PPD option to be marked in, so it is written to the queue's options,
            // and explicitly as None when the radios are off.
            EXPECT_EQ(queue_option("Duplex"), "None");
        });
    }
}

TEST_F(Dialog, APpdWithHundredsOfOptionsOpens)
{
    std::string ppd = read_file(inst.root / "ppd/C/office.ppd");
    std::string extra = "*OpenGroup: Extras/Many Extras\n";
    // Each round adds one option with three choices, the first being the default. For i = 250 the
    // keyword is Extra250, its label "Extra setting 250", and its default A appears in the tree as
    // "First".
    for (int i = 0; i < 400; i++) {
        std::string k = "Extra" + std::to_string(i);
        extra += "*OpenUI *" + k + "/Extra setting " + std::to_string(i) + ": PickOne\n*Default" + k +
                 ": A\n*" + k + " A/First: \"\"\n*" + k + " B/Second: \"\"\n*" + k + " C/Third: \"\"\n*CloseUI: *" +
                 k + "\n";
    }
    extra += "*CloseGroup: Extras\n";
    // The fixture's PPD is rewritten in place with the new group at its end, before run, so that
    // the dialog reads the enlarged file.
    write_file(inst.root / "ppd/C/office.ppd", ppd + extra);
    inst.write_config("cups", printers);
    run(three_queues, "office", [] {
        click("button_properties");
        EXPECT_TRUE(gtk_widget_get_visible(properties_window));
        std::string tree = advanced_tree_text();
        // The search covers the group line and its first option together, which also checks that
        // the options keep the order of the PPD; number 399 shows that the list is not cut short.
        EXPECT_NE(tree.find("  Many Extras\n    Extra setting 0=First\n"), std::string::npos);
        EXPECT_NE(tree.find("    Extra setting 399=First\n"), std::string::npos);
        ASSERT_TRUE(select_advanced_row("Extra setting 250"));
        EXPECT_EQ(advanced_choices(), (std::vector<std::string>{"*First", "Second", "Third"}));
    });
}

TEST_F(Dialog, HelpWebPageAndDefaultButtons)
{
    inst.write_config("cups", printers);
    // Collects the opened addresses: the browser command given to run below appends each address
    // as one line, so the file also records the order of the clicks.
    std::string opened = inst.home / "opened";
    run(three_queues, "bare", [&] {
        EXPECT_FALSE(gtk_widget_get_sensitive(dialog_widget("btn_printer_www")));  // no PPD, no address
        // Moves to the printer that has a web address, which enables the button clicked next.
        set_text("entry_printers", "office");
        click("btn_printer_www");
        click("button_help");
        click("button_properties");
        // The help button follows the current notebook page: 5 opens the anchor advanced, 0
        // general and 4 hpgl2.
        for (int page : {5, 0, 4}) {
            gtk_notebook_set_current_page(GTK_NOTEBOOK(dialog_widget("notebook")), page);
            click("properties_help");
        }
        click("button_set_as_default");
    }, {"ORVEX_BROWSER=echo %s >> " + opened});
    std::string root = inst.root.path;
    // Five lines for five clicks: the printer's page, the main help and three pages of the
    // properties help. The last two kinds are file addresses below the installation's root.
    EXPECT_EQ(read_file(opened), "http://printers.example/office-40\n"
                                 "file:" + root + "/help/C/vexmo.html\n"
                                 "file:" + root + "/help/C/vexmo-properties.html#advanced\n"
                                 "file:" + root + "/help/C/vexmo-properties.html#general\n"
                                 "file:" + root + "/help/C/vexmo-properties.html#hpgl2\n");
    // The default button writes to the user file directly, without a Save in the properties
    // window.
    EXPECT_NE(read_file(inst.user_file()).find("name=\"vexmo-default-printer\" value=\"office\""), std::string::npos)
        << read_file(inst.user_file());
}

TEST_F(Dialog, StoredValuesLoadAndStoreBackByTheKeyTable)
{
    // Queue options as they come from the command line, then the properties
    // dialog loaded and written back unchanged.
    struct Case {
        std::vector<std::pair<const char*, const char*>> stored;
        const char* widget;  // a radio or check that must be on, or an entry with its text after "="
        // These are the values expected after an unchanged round trip. Defaults are dropped (gamma
        // 1000 goes, 999 stays), spellings are normalised ("yes" to "true", "36" to "36.00"), a
        // single banner is completed ("standard" to "standard,none"), and of two options that
        // exclude each other only one survives: scaling over ppi.
        std::vector<std::pair<const char*, const char*>> written;  // "-": absent
    } cases[] = {
        {{{"orientation-requested", "3"}}, "radio_orient_portrait", {{"orientation-requested", "-"}}},
        {{{"orientation-requested", "5"}}, "radio_orient_rev_landscape", {{"orientation-requested", "5"}}},
        {{{"number-up", "6"}}, "radio_n_pages", {{"number-up", "6"}}},
        {{{"job-sheets", "standard"}}, "entry_banners_start=standard", {{"job-sheets", "standard,none"}}},
        {{{"job-sheets", "none,standard"}}, "entry_banners_end=standard", {{"job-sheets", "none,standard"}}},
        {{{"ppi", "150"}, {"scaling", "50"}}, "check_percent_of_page", {{"scaling", "50"}, {"ppi", "-"}}},
        {{{"ppi", "150"}}, "check_resolution", {{"ppi", "150"}, {"scaling", "-"}}},
        {{{"prettyprint", "yes"}, {"cpi", "12"}}, "radio_syntax_on", {{"prettyprint", "true"}, {"cpi", "-"}}},
        {{{"prettyprint", "false"}, {"cpi", "12"}}, "radio_syntax_off", {{"prettyprint", "-"}, {"cpi", "12"}}},
        {{{"gamma", "999"}, {"hue", "180"}}, "radio_one_page", {{"gamma", "999"}, {"hue", "180"}}},
        {{{"gamma", "1000"}, {"brightness", "100"}}, "radio_one_page", {{"gamma", "-"}, {"brightness", "-"}}},
        {{{"position", "bottom-left"}}, "radio_pos_ver_l", {{"position", "bottom-left"}}},
        {{{"position", "center"}}, "radio_pos_hor_m", {{"position", "-"}}},
        {{{"columns", "1"}, {"penwidth", "500"}, {"blackplot", "True"}}, "radio_one_page",
         {{"columns", "-"}, {"penwidth", "500"}, {"blackplot", "-"}}},
        {{{"page-left", "36"}, {"vexmo-margin-units", "cm"}}, "check_custom_margins",
         {{"page-left", "36.00"}, {"vexmo-margin-units", "cm"}}},
    };
    inst.write_config("cups", printers);
    for (const Case& c : cases) {
        // The queue without a PPD keeps its options in the queue's list, where they can be planted
        // and read back without any marks taking part.
        run(three_queues, "plain", [&] {
            for (auto& [name, value] : c.stored)
                OVK_UpdateCUPSOption(cur_queue, name, value);
            click("button_properties");
            std::string w = c.widget;
            size_t eq = w.find('=');
            // Without "=" the whole string names a radio or check; otherwise it is split there, so
            // "entry_banners_start=standard" compares the text of entry_banners_start with
            // "standard".
            if (eq == std::string::npos)
                EXPECT_TRUE(is_active(w.c_str())) << w;
            else
                EXPECT_EQ(text_of(w.substr(0, eq).c_str()), w.substr(eq + 1));
            // Writes the widgets back over the stored options, so a value that survives has passed
            // through its widget and was not simply left in the list.
            get_options_string();
            for (auto& [name, value] : c.written)
                EXPECT_EQ(queue_option(name), value) << name << " after " << c.stored[0].first;
        });
    }
}

}  // namespace
