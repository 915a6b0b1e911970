// Private header of the LPRng and BSD LPR adapters: the queue and job
// records, the printcap model (the files read, their comments, entries and
// include lines in file order) and the functions that read, rescan, write and
// free it.
#ifndef OVK_LPR_H
#define OVK_LPR_H

#include <vector>

#include "printsys.h"

namespace ovk {

struct LprQueue;
struct PrintcapFile;

// One name of a printcap entry; the first is the queue's, the others aliases.
struct QueueName {
    char* name;
    QueueName* next;
};

// PrintcapOption flags: the capability is numeric (written with "#").
enum { PRINTCAP_NUMERIC = 1 };

// One capability of a printcap entry.
struct PrintcapOption {
    char* name;
    char* value;  // null for a boolean capability
    int flags;
    PrintcapOption* next;
};

// Kinds of printcap items.
enum {
    PRINTCAP_COMMENT = 0,   // value.text: the comment without "#" and line feed
    PRINTCAP_ENTRY = 1,     // value.queue: the queue of the entry (not owned)
    PRINTCAP_INCLUDE = 2,   // value.text: the included path as written
    PRINTCAP_VERBATIM = 3,  // value.text: an entry held by no queue, kept as written
};

// One item of a printcap file, in file order.
struct PrintcapItem {
    int type;
    union {
        char* text;
        LprQueue* queue;
    } value;
    PrintcapItem* next;
};

// One printcap file that was read (or that is still to be created).
struct PrintcapFile {
    char* path;  // as named by the setting or the include line (resolved)
    PrintcapItem* items;
    PrintcapItem* items_tail;
    int num_entries;  // number of PRINTCAP_ENTRY items
    PrintcapFile* next;
    char* real_path;  // the file itself, symbolic links resolved
};

// A list of printcap files: the primary one and what it includes, or the
// file of the printcap setting and what that includes.
struct PrintcapList {
    PrintcapFile* head;
    PrintcapFile* tail;
};

// One job of a queue as lpq lists it.
struct LprJob {
    int selected;
    int id;
    char* files;
    char* owner;
    int size;
    int state;  // 0 queued, 2 active, 3 held
    LprJob* next;
};

// The adapters' queue record; its handle is what the core holds.
struct LprQueue {
    QueueHandle handle;  // handle.options: the queue's job-option list
    QueueName* names;
    QueueName* names_tail;
    int num_names;
    const char* device;  // value of the entry's lp capability, or null
    PrintcapOption* printcap_options;
    PrintcapOption* printcap_options_tail;
    LprJob* jobs;
    int num_jobs;
    int remote;
    int state;     // 1 idle, 2 printing, 3 stopped, 4 disabled
    char* status;  // the spooler's last status line
    int seen;      // met by the current rescan
    PrintcapFile* file;
    LprQueue* next;
};

// The queue record behind a handle, and back.
inline LprQueue* lpr_queue(QueueHandle* handle)
{
    return reinterpret_cast<LprQueue*>(handle);
}
inline QueueHandle* lpr_handle(LprQueue* queue)
{
    return queue ? &queue->handle : nullptr;
}

// The primary printcap file.
constexpr const char* LPR_PRIMARY_PRINTCAP = "/etc/printcap";

// Module state: the queues (newest first) and the two file lists.
extern LprQueue* lpr_queues;
extern int num_lpr_queues;
extern PrintcapList primary_printcaps;
extern PrintcapList extra_printcaps;

// Gives the queue that an entry's further names and capabilities belong to
// (null drops them), for the name just read.
using PrintcapNameCallback = LprQueue* (*)(LprQueue* queue, const char* name, PrintcapFile* file);

// Reads one printcap file (list 0 primary, 1 extra) and the files it includes.
void LPR_ReadPrintcap(const char* path, int list, PrintcapNameCallback callback);
// The callback of the first reading: a new queue per new first name.
LprQueue* LPR_AddQueueName(LprQueue* queue, const char* name, PrintcapFile* file);
// The callback of a rescan: refreshes the known queues, adds new ones.
LprQueue* LPR_UpdateQueueName(LprQueue* queue, const char* name, PrintcapFile* file);
// Reads the file of the printcap setting (when not the primary), then the primary.
void LPR_LoadPrintcaps(const char* printcap, PrintcapNameCallback callback);
// Reads every printcap file again, keeping the queue records; returns 0.
int LPR_RescanPrintcaps(const char* printcap);

// A new file record at the end of a list; null when the file is registered.
PrintcapFile* LPR_AddPrintcapFile(const char* path, int list);
// The record of that file, in the extra list first; null when none.
PrintcapFile* LPR_FindPrintcapFile(const char* path);
// A new item at the end of the file's items.
PrintcapItem* LPR_AddPrintcapItem(PrintcapFile* file);
// Appends a comment item with a copy of text.
void LPR_AddCommentItem(PrintcapFile* file, const char* text);
// Appends an include item with a copy of path.
void LPR_AddIncludeItem(PrintcapFile* file, const char* path);
// Appends an entry held by no queue, kept as written.
void LPR_AddVerbatimItem(PrintcapFile* file, const char* text);
// Appends the queue's entry item and counts it.
void LPR_AddEntryItem(PrintcapFile* file, LprQueue* queue);
// Appends a capability (null value: boolean); null when out of memory.
PrintcapOption* LPR_AddPrintcapOption(LprQueue* queue, const char* name, const char* value, int numeric);
// Appends a name to the queue's names.
void LPR_AddQueueAlias(LprQueue* queue, const char* name);
// Writes the file and every later file of its list; the number written.
int LPR_WritePrintcap(PrintcapFile* first);

// A zeroed queue record.
LprQueue* LPR_NewQueue();
// Frees the queue's capabilities and clears its device.
void LPR_FreePrintcapOptions(LprQueue* queue);
// Frees the file records from first on, with their items (never the queues).
void LPR_FreePrintcapFiles(PrintcapFile* first);
// Frees both file lists.
void LPR_FreePrintcapLists();
// Frees the queue's jobs, collecting the ids of selected ones when asked.
void LPR_FreeJobs(LprQueue* queue, std::vector<int>* selected_ids);
// Frees a queue record with everything it owns.
void LPR_FreeQueue(LprQueue* queue);
// Frees every queue of the list and empties it.
void LPR_FreeQueues();

}  // namespace ovk

#endif
