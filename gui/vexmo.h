// The print dialog vexmo: program-wide state shared by the start-up code and
// the handlers, submission, and the message box and prompt.
#ifndef VEXMO_H
#define VEXMO_H

#include <gtk/gtk.h>

#include "ovk.h"

extern ovk::QueueHandle* cur_queue;
extern ovk::Printer* cur_printer;
extern int job_priority;
extern int num_copies_from_cmdline;
extern char** files_to_print;
extern int num_files_to_print;
extern GtkBuilder* VEXMO_vexmoXML;
extern GtkBuilder* VEXMO_propertiesXML;

// Submits files_to_print, or standard input when there are none; 1 when
// every submission reached the spooler.
int do_printing(ovk::QueueHandle* queue, int copies, int priority);

extern "C" {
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
