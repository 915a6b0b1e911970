// The entry points of the auxiliary programs that tests also call in process.
#ifndef OVK_TOOLS_H
#define OVK_TOOLS_H

namespace ovk {

// prnremove: removes the named printers, or every printer without names,
// with their spooler queues; the exit status.
int Prnremove_Main(int argc, char** argv);

}  // namespace ovk

#endif
