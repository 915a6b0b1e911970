// The print dialog vexmo: program-wide state shared by the start-up code and
// the dialog module, and submission.  The toolkit lives in the dialog module
// (vexmo-gtk.h), which vexmo loads only when a display is there.
#ifndef VEXMO_H
#define VEXMO_H

#include "ovk.h"

extern ovk::QueueHandle* cur_queue;
extern ovk::Printer* cur_printer;
extern int job_priority;
extern int num_copies_from_cmdline;
extern char** files_to_print;
extern int num_files_to_print;

// Submits files_to_print, or standard input when there are none; 1 when
// every submission reached the spooler.
int do_printing(ovk::QueueHandle* queue, int copies, int priority);

#endif
