// The dialog module of vexmo: toolkit start, the main dialog's start, the
// message box and prompt, and the dialog's error writer.  Its entry points
// have C names, so that vexmo finds them in the loaded module.
#ifndef VEXMO_GTK_H
#define VEXMO_GTK_H

#include <gtk/gtk.h>

extern "C" {
// Opens the display (taking the toolkit's options out of the arguments); 1 when it opened.
int vexmo_gtk_init(int* argc, char*** argv);
// Loads the main dialog from vexmo.glade and connects its handlers; 0 when the file cannot be loaded.
int vexmo_load_main_dialog();
// Fills and shows the main dialog.
void vexmo_show_dialog();
// Fills and shows the main dialog, then runs the main loop.
void vexmo_run_dialog();
// Builds a message box window (not shown yet).
GtkWidget* create_msgbox(const char* title, const char* text);
// Shows a message box and returns when its OK button was pressed.
void do_msgbox(const char* title, const char* text);
// The message box's OK button.
void msgbox_ok_clicked(GtkButton* button, gpointer data);
// Runs the pending events; 1 when the main loop was asked to quit.
int process_gtk_events();
// Shows a prompt with OK, or Yes and No; 1 for OK or Yes, 0 for No.
int prompt_dialog(int yes_no, const char* title, const char* text);
// The prompt's first button (OK or Yes).
void prompt_yes_clicked(GtkButton* button, gpointer data);
// The prompt's No button.
void prompt_no_clicked(GtkButton* button, gpointer data);
// The dialog's error writer: every library message in a prompt.
int print_debug_gtk(const char* format, ...);
}

#endif
