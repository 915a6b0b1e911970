// The printer-removal tool: deletes printers' spooler queues through the
// current printing-system adapter and takes the printers out of the
// system-wide configuration, which is saved once all removals are done.
#include "printsys.h"
#include "tools.h"

namespace ovk {

namespace {

// Removes one printer; false after the message naming it as shown.
bool remove_printer(Printer* p, const char* shown)
{
    if (OVK_RemovePrinter(p))
        return true;
    OVK_ErrorMsg(ovk_tr("Error trying to remove printer '%s'"), shown);
    return false;
}

}  // namespace

int Prnremove_Main(int argc, char** argv)
{
    if (!OVK_Init(argv[0], nullptr, 0))
        return 1;
    // A spooler that keeps the queues itself (CUPS) has nothing for us to remove.
    if (backend->KeepsQueues())
        return 0;

    bool ok = true;
    if (argc < 2) {
        for (Printer *p = OVK_GetFirstPrinter(), *next; p; p = next) {
            next = OVK_GetNextPrinter(p);
            ok = remove_printer(p, OVK_GetName(p)) && ok;
        }
    }
    for (int i = 1; i < argc; i++) {
        if (Printer* p = OVK_FindPrinter(argv[i])) {
            ok = remove_printer(p, argv[i]) && ok;
        } else {
            OVK_ErrorMsg(ovk_tr("No printer named '%s'"), argv[i]);
            ok = false;
        }
    }

    // Saved now rather than at exit, so that a failed save is the exit status.
    bool saved = OVK_SaveConfig();
    return ok && saved ? 0 : 1;
}

}  // namespace ovk
