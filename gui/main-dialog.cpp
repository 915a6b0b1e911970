// The main print dialog vexmo_dlg: its loading and filling, the choice of
// the queue with its state, type, location and description, copies and
// collation with their picture, the page range, and the buttons (print,
// cancel, properties, set as default, web page, help).
#include <cstdlib>
#include <cstring>
#include <string>

#include "callbacks.h"
#include "printsys.h"

using namespace ovk;

namespace {

// The web address of the current printer, from its PPD, or null.
const char* printer_url = nullptr;

// collate.xpm, collate_rev.xpm, uncollate.xpm and uncollate_rev.xpm, loaded once.
GdkPixbuf* collate_pictures[4];
bool collate_pictures_loaded = false;

// The buttons that make sense only with a queue selected; they are switched together.
const char* const queue_buttons[] = {"button_ok", "button_properties", "button_set_as_default"};

void set_queue_buttons_sensitive(bool sensitive)
{
    for (const char* name : queue_buttons)
        gtk_widget_set_sensitive(main_widget(name), sensitive);
}

// The queue's name as the printer list shows it.
std::string queue_label(QueueHandle* queue)
{
    std::string name = utf8_text(backend->GetQueueName(queue));
    // IsQueueDisabled is an optional entry of the backend; where it is null, no queue gets the
    // suffix.
    if (!backend->IsQueueDisabled || !backend->IsQueueDisabled(queue))
        return name;
    gchar* label = g_strdup_printf(ovk_tr("%s (disabled)"), name.c_str());
    std::string out = label;
    g_free(label);
    return out;
}

void set_label(const char* name, const char* text)
{
    GtkWidget* label = main_widget(name);
    // utf8_text turns a null text into an empty one, so callers may pass on whatever the backend
    // returned.
    gtk_label_set_text(GTK_LABEL(label), utf8_text(text).c_str());
    gtk_widget_queue_draw(label);
}

// Shows the collate picture that the two check buttons stand for.
void show_collate_picture()
{
    static const char* const files[] = {"collate.xpm", "collate_rev.xpm", "uncollate.xpm", "uncollate_rev.xpm"};
    if (!collate_pictures_loaded) {
        for (int i = 0; i < 4; i++)
            collate_pictures[i] = gdk_pixbuf_new_from_file(files[i], nullptr);
        // Set even when a picture failed to load: its entry stays null, the image is then shown
        // empty, and the file is not tried again.
        collate_pictures_loaded = true;
    }
    bool collate = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(main_widget("check_copies_collate")));
    bool reverse = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(main_widget("check_copies_reverse")));
    // The index follows the order of files: collate off adds 2 and reverse adds 1, so uncollated
    // and reversed gives 3, uncollate_rev.xpm.
    gtk_image_set_from_pixbuf(GTK_IMAGE(main_widget("pixmap_collate")),
                              collate_pictures[(collate ? 0 : 2) + (reverse ? 1 : 0)]);
}

void select_arbitrary_pages()
{
    GtkToggleButton* radio = GTK_TOGGLE_BUTTON(main_widget("radio_pages_arbitrary"));
    if (!gtk_toggle_button_get_active(radio))
        gtk_toggle_button_set_active(radio, TRUE);
}

// Ends the dialog and the process.
[[noreturn]] void leave()
{
    // Has to come before exit, which does not return; the handlers that call leave rely on that
    // too.
    OVK_Exit();
    exit(0);
}

// Widget values must be read before this call, since lookups in the main dialog have no live
// window behind them afterwards. The pending events are then handled so that GTK can finish taking
// the windows down.
void destroy_windows()
{
    if (properties_window)
        gtk_widget_destroy(properties_window);
    properties_window = nullptr;
    gtk_widget_destroy(main_widget("vexmo_dlg"));
    process_gtk_events();
}

}  // namespace

extern "C" {

int vexmo_load_main_dialog()
{
    VEXMO_vexmoXML = load_dialog("vexmo_dlg");
    return VEXMO_vexmoXML != nullptr;
}

void vexmo_show_dialog()
{
    // Only CUPS queues get a location and a description here, so for other systems both the
    // captions and the value labels are hidden before the window appears.
    if (backend->id != OVK_SYSTEM_CUPS)
        for (const char* name : {"label_comment", "label_location", "lbl_printer_location", "lbl_printer_comment"})
            gtk_widget_hide(main_widget(name));
    set_vexmo_options();
    gtk_widget_show(main_widget("vexmo_dlg"));
}

void vexmo_run_dialog()
{
    vexmo_show_dialog();
    gtk_main();
}

}  // extern "C"

void set_vexmo_options()
{
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(main_widget("check_copies_collate")), TRUE);
    // Called directly because setting a check button that is already active emits no toggled
    // signal, and the picture would then stay unset.
    show_collate_picture();

    GtkComboBoxText* combo = GTK_COMBO_BOX_TEXT(main_widget("combo_printers"));
    // Emptied first, so that filling the dialog a second time does not list the queues twice.
    gtk_combo_box_text_remove_all(combo);
    for (QueueHandle* q = backend->GetFirstQueue(); q; q = backend->GetNextQueue(q))
        gtk_combo_box_text_append_text(combo, queue_label(q).c_str());

    cur_printer = OVK_FindPrinterQueue(cur_queue);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(main_widget("spin_num_copies")), num_copies_from_cmdline);

    GtkEntry* entry = GTK_ENTRY(main_widget("entry_printers"));
    if (cur_queue) {
        // A changed text makes the entry emit "changed", so on_entry_printers_changed looks the
        // queue up again from this label and has to cope with the suffix that queue_label may add.
        gtk_entry_set_text(entry, queue_label(cur_queue).c_str());
        set_queue_buttons_sensitive(true);
        return;
    }
    // Without a preset queue the name comes from the user's option first, then from the backend's
    // default queue; if neither gives one, the entry is left empty.
    const char* name = OVK_GetOption("vexmo-default-printer");
    QueueHandle* q = name ? backend->FindQueue(name) : nullptr;
    if (!q)
        q = backend->GetDefaultQueue();
    gtk_entry_set_text(entry, q ? utf8_text(backend->GetQueueName(q)).c_str() : "");
    set_queue_buttons_sensitive(false);
}

// Runs for every change of the entry, typed or picked from the list, so a half-typed name that
// matches no queue is normal. It makes cur_queue and cur_printer follow the text, then refreshes
// the labels, the properties and the buttons from them.
void on_entry_printers_changed(GtkEditable* editable, gpointer)
{
    std::string name = gtk_entry_get_text(GTK_ENTRY(editable));
    // Cuts the list's suffix off, so "laser (disabled)" is looked up as "laser".
    size_t mark = name.find(ovk_tr(" (disabled)"));
    if (mark != std::string::npos)
        name.erase(mark);
    cur_queue = backend->FindQueue(name.c_str());
    cur_printer = OVK_FindPrinterQueue(cur_queue);
    bool cups = backend->id == OVK_SYSTEM_CUPS;

    if (!cur_queue) {
        for (const char* label : {"lbl_printer_state", "lbl_printer_type", "lbl_printer_location", "lbl_printer_comment"})
            if (cups || strstr(label, "state") || strstr(label, "type"))
                set_label(label, " ");
        set_queue_buttons_sensitive(false);
    } else {
        set_label("lbl_printer_state", backend->GetQueueStatusText(cur_queue));
        if (cur_printer) {
            const char* model = OVK_GetModelName(cur_printer);
            // The strings that ppd_text returns live until the end of this statement, long enough
            // for the formatting to copy them.
            gchar* type = g_strdup_printf("%s (%s, %s)", ppd_text(model ? model : "").c_str(),
                                          OVK_GetPrinterType(cur_printer), OVK_GetPrinterLanguage(cur_printer));
            set_label("lbl_printer_type", type);
            g_free(type);
        } else {
            // A queue without a printer entry of its own still has a type text from the backend.
            set_label("lbl_printer_type", backend->GetQueueTypeText(cur_queue));
        }
        if (cups) {
            set_label("lbl_printer_location", backend->GetQueueLocation(cur_queue));
            set_label("lbl_printer_comment", backend->GetQueueDescription(cur_queue));
        }
        // Comes after cur_printer is set, so that the widgets are loaded for the newly chosen
        // printer.
        set_properties_options();
        set_queue_buttons_sensitive(true);
    }

    PpdFile* ppd = OVK_GetPPD(cur_printer);
    // Points into the PPD's own string and is not a copy, so it is set anew with each change of
    // queue. An empty address counts as none and disables the web button.
    printer_url = ppd && ppd->orvex_url && *ppd->orvex_url ? ppd->orvex_url : nullptr;
    gtk_widget_set_sensitive(main_widget("btn_printer_www"), printer_url != nullptr);
}

void on_btn_printer_www_clicked(GtkButton*, gpointer)
{
    if (printer_url)
        OVK_LaunchURL(printer_url);
}

void on_check_copies_collate_toggled(GtkToggleButton*, gpointer)
{
    show_collate_picture();
}

void on_check_copies_reverse_toggled(GtkToggleButton*, gpointer)
{
    show_collate_picture();
}

// Filters typed and pasted text down to digits, commas and hyphens by inserting the kept part
// itself and cancelling the original insertion. Pasting "p. 2-4" thus adds "2-4".
void on_entry_pages_arbitrary_insert_text(GtkEditable* editable, const gchar* text, gint length, gint* position,
                                          gpointer data)
{
    // A negative length means that the text ends at its null byte.
    if (length < 0)
        length = static_cast<gint>(strlen(text));
    std::string kept;
    for (gint i = 0; i < length; i++)
        if (text[i] && strchr("0123456789,-", text[i]))
            kept += text[i];
    // Blocked during the nested insertion, which would otherwise call this handler again without
    // end. The data pointer must be the one used at connection, or the block finds no match.
    g_signal_handlers_block_by_func(editable, reinterpret_cast<gpointer>(on_entry_pages_arbitrary_insert_text), data);
    gtk_editable_insert_text(editable, kept.c_str(), static_cast<gint>(kept.size()), position);
    g_signal_handlers_unblock_by_func(editable, reinterpret_cast<gpointer>(on_entry_pages_arbitrary_insert_text),
                                      data);
    // Stops GTK's default handler from inserting the unfiltered text as well; position was already
    // moved by the nested insertion.
    g_signal_stop_emission_by_name(editable, "insert-text");
    if (!kept.empty())
        select_arbitrary_pages();
}

void on_entry_pages_arbitrary_delete_text(GtkEditable*, gint, gint, gpointer)
{
    select_arbitrary_pages();
}

void on_vexmo_ok(GtkButton*, gpointer)
{
    if (cur_queue) {
        int copies = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(main_widget("spin_num_copies")));
        // Copies, options and priority are all fetched while the widgets still exist; the windows
        // are gone before printing starts.
        get_options_string();
        int priority = job_priority;
        destroy_windows();
        do_printing(cur_queue, copies, priority);
    } else {
        destroy_windows();
        OVK_ErrorMsg(ovk_tr("No matching queue/printer found!\n"));
    }
    leave();
}

void on_vexmo_cancel(GtkButton*, gpointer)
{
    if (properties_window)
        gtk_widget_destroy(properties_window);
    properties_window = nullptr;
    leave();
}

gboolean on_vexmo_dlg_delete_event(GtkWidget*, GdkEvent*, gpointer)
{
    // Closing the window counts as Cancel. That call ends the process, so the return value only
    // satisfies the signal's signature.
    on_vexmo_cancel(nullptr, nullptr);
    return TRUE;
}

void on_vexmo_setdefault_clicked(GtkButton*, gpointer)
{
    if (!cur_queue) {
        OVK_ErrorMsg(ovk_tr("Warning! Selected printer not found!\nCould not set as default\n"));
        return;
    }
    // Changes the setting in memory terms first; the save after it writes the configuration with
    // the new default.
    OVK_SetUserDefault(cur_queue);
    OVK_SaveConfig();
}

void on_vexmo_help(GtkButton*, gpointer)
{
    OVK_Help("vexmo.html");
}

void on_vexmo_properties_clicked(GtkButton*, gpointer)
{
    // Loaded on the first press and then reused. After a failed load the pointer stays null, so
    // the next press tries again.
    if (!VEXMO_propertiesXML) {
        VEXMO_propertiesXML = load_dialog("properties_dlg");
        if (!VEXMO_propertiesXML)
            return;
        properties_window = properties_widget("properties_dlg");
        gtk_window_set_transient_for(GTK_WINDOW(properties_window), GTK_WINDOW(main_widget("vexmo_dlg")));
        gtk_widget_realize(properties_window);  // the preview picture is made on its window
    }
    set_properties_options();
    GtkNotebook* notebook = GTK_NOTEBOOK(properties_widget("notebook"));
    // Pages count from 0, so this is the sixth page; it is shown only when the queue has a printer
    // entry. This is redone on each press because the queue may have changed.
    gtk_widget_set_visible(gtk_notebook_get_nth_page(notebook, 5), cur_printer != nullptr);
    adjust_preview_image();
    gtk_widget_show(properties_window);
    draw_margins_preview(properties_widget("draw_margins_preview"));
}
