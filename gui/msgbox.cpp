// The dialog module's start, message box and prompt: the two windows are
// built in code, each waiting for its answer in an event loop of its own;
// and the event pump.
#include <libintl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>

#include "vexmo-gtk.h"

namespace {
// Answers travel from the signal handlers to the waiting loops through these three flags.
// do_msgbox and prompt_dialog clear their own before they wait, the handlers only set them, and so
// one set of flags serves every window of a kind.
int msgbox_done;
int prompt_yes;
int prompt_no;

// Closing the message box from the window manager answers it like OK.
gboolean msgbox_deleted(GtkWidget*, GdkEvent*, gpointer)
{
    msgbox_done = 1;
    // TRUE stops the default handling, which would destroy the window while do_msgbox still has to
    // hide it.
    return TRUE;
}

// Closing a prompt from the window manager answers No (or OK without No).
gboolean prompt_deleted(GtkWidget*, GdkEvent*, gpointer yes_no)
{
    // With yes_no 1, closing makes prompt_dialog return 0; with yes_no 0 it returns 1, as OK does.
    if (GPOINTER_TO_INT(yes_no))
        prompt_no = 1;
    else
        prompt_yes = 1;
    return TRUE;
}

// Stores a plain pointer under the name without taking a reference, so a lookup on the window
// holds only while the widget lives.
void register_widget(GtkWidget* window, const char* name, GtkWidget* widget)
{
    gtk_widget_set_name(widget, name);
    g_object_set_data(G_OBJECT(window), name, widget);
}
}  // namespace

extern "C" {

int vexmo_gtk_init(int* argc, char*** argv)
{
    // Unlike gtk_init, this returns FALSE when the display cannot be opened, which lets
    // open_display fall back to command-line printing. GTK also takes its own options out of argv
    // here, before main parses the rest.
    return gtk_init_check(argc, argv);
}

GtkWidget* create_msgbox(const char* title, const char* text)
{
    GtkWidget* msgbox = gtk_dialog_new();
    register_widget(msgbox, "msgbox", msgbox);
    gtk_window_set_title(GTK_WINDOW(msgbox), title);
    gtk_window_set_position(GTK_WINDOW(msgbox), GTK_WIN_POS_CENTER);
    gtk_window_set_modal(GTK_WINDOW(msgbox), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(msgbox), TRUE);

    GtkWidget* vbox = gtk_dialog_get_content_area(GTK_DIALOG(msgbox));
    register_widget(msgbox, "dialog_vbox1", vbox);
    GtkWidget* label = gtk_label_new(text);
    register_widget(msgbox, "msgbox_text", label);
    g_object_set(label, "margin-start", 20, "margin-end", 20, "margin-top", 20, "margin-bottom", 20, nullptr);
    gtk_box_pack_start(GTK_BOX(vbox), label, TRUE, TRUE, 0);

    // The new button's parent is the action area, which is reached this way without a separate
    // accessor; the button itself is fetched below by its response id 1.
    GtkWidget* area = gtk_widget_get_parent(gtk_dialog_add_button(GTK_DIALOG(msgbox), dgettext("orvex", "OK"), 1));
    register_widget(msgbox, "dialog_action_area1", area);
    gtk_container_set_border_width(GTK_CONTAINER(area), 10);
    GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(msgbox), 1);
    register_widget(msgbox, "msgbox_ok", ok);
    g_object_set(ok, "margin", 10, "hexpand", TRUE, nullptr);
    g_signal_connect(ok, "clicked", G_CALLBACK(msgbox_ok_clicked), nullptr);
    g_signal_connect(msgbox, "delete-event", G_CALLBACK(msgbox_deleted), nullptr);
    return msgbox;
}

void do_msgbox(const char* title, const char* text)
{
    GtkWidget* box = create_msgbox(title, text);
    gtk_widget_show_all(box);
    msgbox_done = 0;
    while (!msgbox_done)
        process_gtk_events();
    gtk_widget_hide(box);
}

void msgbox_ok_clicked(GtkButton*, gpointer)
{
    msgbox_done = 1;
}

int process_gtk_events()
{
    bool pending = false;
    while (gtk_events_pending()) {
        pending = true;
        // A nonzero result ends the pump early; events still queued wait for the next call, which
        // do_msgbox makes until its flag is set.
        if (gtk_main_iteration_do(FALSE))
            return 1;
    }
    // Sleeps a millisecond only when nothing was pending, so that a caller polling in a loop does
    // not keep the processor busy.
    if (!pending)
        usleep(1000);
    return 0;
}

int prompt_dialog(int yes_no, const char* title, const char* text)
{
    GtkWidget* window = gtk_dialog_new();
    GtkWidget* label = gtk_label_new(text);
    prompt_yes = prompt_no = 0;
    GtkWidget* first = gtk_dialog_add_button(GTK_DIALOG(window), dgettext("orvex", yes_no ? "Yes" : "OK"), 1);
    g_signal_connect(first, "clicked", G_CALLBACK(prompt_yes_clicked), window);
    if (yes_no) {
        GtkWidget* no = gtk_dialog_add_button(GTK_DIALOG(window), dgettext("orvex", "No"), 0);
        g_signal_connect(no, "clicked", G_CALLBACK(prompt_no_clicked), window);
    }
    g_signal_connect(window, "delete-event", G_CALLBACK(prompt_deleted), GINT_TO_POINTER(yes_no));

    GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(window));
    gtk_box_pack_start(GTK_BOX(content), label, TRUE, TRUE, 0);
    gtk_container_set_border_width(GTK_CONTAINER(content), 10);
    gtk_window_set_title(GTK_WINDOW(window), title);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_widget_show_all(window);
    gtk_grab_add(window);

    // Blocks inside GTK until an event arrives, so this wait needs no sleep, unlike the one in
    // do_msgbox.
    while (!prompt_yes && !prompt_no)
        gtk_main_iteration_do(TRUE);

    // The handlers leave the window alone, so it is still valid here to release the grab and be
    // destroyed.
    gtk_grab_remove(window);
    gtk_widget_destroy(window);
    return prompt_yes;
}

void prompt_yes_clicked(GtkButton*, gpointer)
{
    prompt_yes = 1;
}

void prompt_no_clicked(GtkButton*, gpointer)
{
    prompt_no = 1;
}

int print_debug_gtk(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    char* message = g_strdup_vprintf(format, ap);
    va_end(ap);
    prompt_dialog(0, dgettext("orvex", "Orvex: Error"), message);
    // The prompt has returned, so its label no longer needs the text.
    g_free(message);
    return 0;
}

}  // extern "C"
