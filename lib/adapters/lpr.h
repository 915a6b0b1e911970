// Private header of the LPRng and BSD LPR adapters: the queue and job
// records, the printcap model (the files read, their comments, entries and
// include lines in file order) and the functions that read, rescan, write and
// free it.
#ifndef OVK_LPR_H
#define OVK_LPR_H

#include <string>
#include <vector>

#include "printsys.h"
#include "ovk-private.h"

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

// ---------------------------------------------------------------------------
// The running side of the two adapters: settings, spooler commands, queue
// states and job lists, job and queue control, administration, printing.
// ---------------------------------------------------------------------------

// The job record behind a handle, and back.
inline LprJob* lpr_job(JobHandle* handle)
{
    return reinterpret_cast<LprJob*>(handle);
}
inline JobHandle* lpr_job_handle(LprJob* job)
{
    return reinterpret_cast<JobHandle*>(job);
}

// 1 when the adapter follows LPRng's rules, 0 for BSD LPR's (set by Init).
int LPR_IsLPRng();
// Makes the adapter follow LPRng's rules (1) or BSD LPR's (0).
void LPR_SetSpooler(int lprng);
// The queue's own (first) name, "" for null or a queue without names.
const char* LPR_QueueName(LprQueue* queue);
// Replaces the queue's status text with a copy of text.
void LPR_SetStatus(LprQueue* queue, const char* text);
// The text without the white space at its start and end.
std::string LPR_Trimmed(const std::string& s);

// Settings and life cycle.
// Sets an adapter setting (null unsets it); after Init the settings that
// name programs, files or folders stay as the system-wide file gave them.
void LPR_SetSetting(const char* name, const char* value);
// The text of a setting as callers see it: null for "reload" and when unset.
const char* LPR_GetSetting(const char* name);
// The stored text of a setting, null when unset (also for "reload").
const char* LPR_Setting(const char* name);
// Start of the LPRng and of the BSD LPR descriptor: takes that spooler's
// rules, gives unset settings their defaults, reads the printcap files and,
// as root, starts lpd through the reload script when it is not running; always 1.
int LPR_InitLPRng();
int LPR_InitBSD();
// Forgets the settings, the queues and the printcap model; always 1.
int LPR_Exit();
// Rescans every printcap file; always 0.
int LPR_UpdateQueues();

// Runs program with the queue argument (when a queue is given) and args,
// reading its output while it runs: a stream over the whole output, or null
// when it could not be run or ended with a non-zero status.
FILE* LPR_OpenCommand(LprQueue* queue, const char* program, const std::vector<std::string>& args);
// Closes a stream of LPR_OpenCommand; null is ignored.
void LPR_CloseCommand(FILE* stream);
// Appends the rest of the stream to text, reading again after an
// interrupted read; false when reading failed.
bool LPR_ReadStream(FILE* stream, std::string& text);
// Reads one line without its line feed; 1 when a line was read, 0 at the end.
int LPR_ReadLine(FILE* stream, std::string& line);
// 1 when host names this machine.
int LPR_IsLocalHost(const char* host);

// What a control command is expected to have done.
enum {
    LPR_CONTROL_QUEUE = 0,   // lpc on a queue, or on the spooler
    LPR_CONTROL_JOB = 1,     // lpc hold, release, move: a job must be selected (LPRng)
    LPR_CONTROL_REMOVE = 2,  // lprm: a job must be dequeued
};
// Reads and closes the output of lpc or lprm (which exit 0 also after a
// failure); 1 when it shows that the command did its work.  The lines that
// tell a failure are written to standard error after the program's name.
int LPR_CheckControlOutput(FILE* stream, const char* program, int kind);
// Makes the spooler re-read its printcap after the entry of the named queue
// was added, changed or removed (null: after any change, all queues are
// checked and restarted); 1 when it was told to.
int LPR_ReloadSpooler(const char* queue = nullptr);

// Queue states and job lists from lpq.
void LPR_UpdateJobs(QueueHandle* queue);
// Reads the listings of all queues when Init left them unread (Init reads
// none: they are read when first needed, once).
void LPR_ReadListings();
// Reads one lpq output into the queues it lists (queue: the queue it was
// run for, or null) and closes the stream; null changes nothing.
void LPR_ParseLpq(FILE* stream, LprQueue* queue);
// Derives the queue's state from its status text.
void LPR_SetStateFromStatus(LprQueue* queue);

// Names.
// 0 when the queue answers to name (any of its names, any case; LPRng also
// "queue@this-host"), else 1.
int LPR_CompareQueueName(QueueHandle* queue, const char* name);
// The first queue that answers to name, or null.
QueueHandle* LPR_FindQueue(const char* name);

// Accessors and constant operations (descriptor slots 2 to 37).
int LPR_KeepsQueues();
int LPR_CanAdminister();
int LPR_IsExtendedSpooler();
QueueHandle* LPR_GetFirstQueue();
QueueHandle* LPR_GetNextQueue(QueueHandle* queue);
int LPR_GetNumQueues();
int LPR_GetQueueStatus(QueueHandle* queue);
const char* LPR_GetQueueStatusText(QueueHandle* queue);
const char* LPR_GetQueueLocation(QueueHandle* queue);
const char* LPR_GetQueueDescription(QueueHandle* queue);
const char* LPR_GetQueueDevice(QueueHandle* queue);
const char* LPR_GetQueueTypeText(QueueHandle* queue);
const char* LPR_GetQueueName(QueueHandle* queue);
int LPR_IsRemoteQueue(QueueHandle* queue);
int LPR_GetNumQueueAliases(QueueHandle* queue);
const char* LPR_GetQueueAlias(QueueHandle* queue, int n);
int LPR_GetNumJobs(QueueHandle* queue);
JobHandle* LPR_GetFirstJob(QueueHandle* queue);
JobHandle* LPR_GetNextJob(JobHandle* job);
const char* LPR_GetJobName(JobHandle* job);
const char* LPR_GetJobUser(JobHandle* job);
const char* LPR_GetJobStatusText(JobHandle* job);
int LPR_GetJobID(JobHandle* job);
int LPR_GetJobSize(JobHandle* job);
void LPR_SelectJob(JobHandle* job);
void LPR_UnselectJob(JobHandle* job);
int LPR_IsJobSelected(JobHandle* job);

// Job and queue control (slots 38 to 44); each 1 when the spooler's answer
// shows that the command did its work.
// Removes the job with lprm.
int LPR_CancelJob(QueueHandle* queue, JobHandle* job);
// Holds the job with lpc hold.
int LPR_HoldJob(QueueHandle* queue, JobHandle* job);
// Releases the job with lpc release.
int LPR_ReleaseJob(QueueHandle* queue, JobHandle* job);
// Starts and enables the queue with lpc.
int LPR_EnableQueue(QueueHandle* queue);
// Disables and stops the queue with lpc.
int LPR_DisableQueue(QueueHandle* queue);
// 1 when the queue is disabled: its state, else LPRng's lpc status line.
int LPR_IsQueueDisabledLPRng(QueueHandle* queue);
// 1 when the queue is disabled: its state, else BSD lpc's "queuing is" line.
int LPR_IsQueueDisabledBSD(QueueHandle* queue);
// Moves the job to another queue with lpc move.
int LPR_MoveJob(QueueHandle* from, QueueHandle* to, JobHandle* job);

// The printconf database: the first child of that exact name; the element
// datatree/printconf/print_queues/<queue> under the root.
xmlNodePtr LPR_FindXmlChild(const char* name, xmlNodePtr node);
xmlNodePtr LPR_FindPrintconfQueue(const char* queue, xmlDocPtr doc);

// Default queue and administration (slots 14 to 16, 47 to 49).
// LPRng's default: the first entry of the primary printcap (else of the
// printcap setting's file).
QueueHandle* LPR_GetDefaultQueueLPRng();
// BSD LPR's default: the only queue, else $PRINTER, else "lp", else LPRng's rule.
QueueHandle* LPR_GetDefaultQueueBSD();
// Makes the queue LPRng's default: in the printconf database, or its entry
// moved to the front of the primary printcap; 1 when done.
int LPR_SetDefaultQueueLPRng(QueueHandle* queue);
// Makes the queue BSD LPR's default by giving it the alias "lp"; 1 when done.
int LPR_SetDefaultQueueBSD(QueueHandle* queue);
// Nothing to do for a user's default under LPR; always 1.
int LPR_SetUserDefaultQueue(QueueHandle* queue);
// Writes a printcap entry that runs the package's driver for language and
// the backend of the device URI, makes the spool folder and reloads the
// spooler; the new queue, or null.
QueueHandle* LPR_AddQueue(const char* name, const char* description, const char* device_uri, const char* location,
                          const char* ppd_file, const char* language);
// Nothing to do: the queue's entry names no PPD; always 1.
int LPR_UpdateQueuePPD(Printer* printer);
// Removes the queue's entry (and printconf element) and reloads the spooler;
// the number of printcap files written, 0 when the change could not be written.
int LPR_DeleteQueue(QueueHandle* queue);

// Printing (slots 45 and 46).
// Submits a file (null or "-": standard input) through its converter to
// lpr with the queue's job options; 1 when every step succeeded.
int LPR_PrintFile(QueueHandle* queue, const char* file, int copies, int priority, int is_eps);
// Queue options are not stored by LPR spoolers; always 0.
int LPR_SaveQueueOptions(QueueHandle* queue, int count, const char** options);

// Removes this user's job-options files that the filter has read an hour
// ago or more, or that were written more than a week ago.
void LPR_RemoveStaleJobOptions();

}  // namespace ovk

#endif
