// Chief header of the print-system library core: records, globals and the
// OVK_ API shared by every program of the package.
#ifndef OVK_OVK_H
#define OVK_OVK_H

#include <csignal>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <sys/types.h>

#include <libxml/tree.h>

namespace ovk {

struct PpdFile;
struct PrintingSystemBackend;

// Largest path the library forms or accepts, without the terminating NUL.
constexpr size_t OVK_PATH_MAX = 4095;

// ---------------------------------------------------------------------------
// Options (option store, job options)
// ---------------------------------------------------------------------------

// One name-value pair; lists are singly linked with new nodes at the head.
struct OptionNode {
    char* name;
    char* value;
    OptionNode* next;
};

// What the core holds of an adapter's queue record: its first member is
// always the queue's job-option list, the rest is private to the adapter.
struct QueueHandle {
    OptionNode* options;
};

// What callers hold of an adapter's job record.
struct JobHandle;

// One registered printer; the registry lists them newest first.
struct Printer {
    xmlNodePtr global_node;
    xmlNodePtr user_node;
    char* queue_name;
    char* ppd_path;
    PpdFile* ppd;
    QueueHandle* queue;
    Printer* next;
};

// ---------------------------------------------------------------------------
// Configuration and library start
// ---------------------------------------------------------------------------

using ErrorWriter = int (*)(const char* format, ...);

// The error writer through which every library message passes.
extern ErrorWriter OVK_ErrorMsg;

// Starts the library with $ORVEX_CONFIG or "/etc/orvexprint.cfg".
int OVK_Init(const char* program, ErrorWriter writer, int load_user);
// Starts the library with "/etc/orvexprint.cfg" and without the user file.
int OVK_InitCUPS(ErrorWriter writer);
// The start itself, on a given configuration path.
int ovk_load_config(const char* path, ErrorWriter writer, int load_user);
// Ends the library: frees the registry and options, saves, ends the adapter.
int OVK_Exit();
// Writes the changed configuration documents.
void OVK_SaveConfig();
// Turns saving on or off.
void OVK_EnableSavingOptions(int enable);
// Creates a minimal system-wide file "<root>/orvexprint.cfg".
int OVK_CreateConfig(const char* root, const char* system);

// 1 when the system-wide file read at start was writable.
int OVK_IsAdmin();
// The installation directory (the root attribute), or null.
const char* OVK_InstallPath();
// Sets up locale, message catalogue, paper size and help language once.
void OVK_InitLocale();
// The help language: two letters or "C".
const char* OVK_Locale();
// 1 when the locale asks for letter paper.
int OVK_UseLetterSize();
// The debug flag.
int OVK_PrintDebug();

// Writes a message to standard error followed by a line feed.
int ovk_error_stderr(const char* format, ...);
// Writes a message to the system log (identity "OVK", facility LOG_LPR).
int OVK_ErrorLog(const char* format, ...);

// 1 when text starts with 1, y, Y, t or T.
int ovk_is_true(const char* text);
// Removes the first attribute of that exact name; 1 when one was removed.
int ovk_remove_attribute(xmlNodePtr node, const char* name);

// Documents and dirty flags, shared with the registry and the option store.
extern xmlDocPtr system_config;
extern xmlDocPtr user_config;
extern int system_config_changed;
extern int user_config_changed;

// Translates a message of the "orvex" domain.
const char* ovk_tr(const char* msgid);

// ---------------------------------------------------------------------------
// Printer registry
// ---------------------------------------------------------------------------

Printer* OVK_GetFirstPrinter();
Printer* OVK_GetNextPrinter(Printer* p);
int OVK_GetNumPrinters();
// The printer whose queue answers to name (adapter's CompareQueueName).
Printer* OVK_FindPrinter(const char* name);

// Registry list and count, kept by the registry and filled by the start.
extern Printer* ovk_printers;
extern int ovk_num_printers;

// ---------------------------------------------------------------------------
// Option store
// ---------------------------------------------------------------------------

extern OptionNode* global_options;

// Value of the first global option of that name, or null.
const char* OVK_GetOption(const char* name);
// Value of the first node of that name in the queue's list, or null.
const char* OVK_GetCUPSOptionQueue(QueueHandle* q, const char* name);
// Adds a node at the head of the queue's list.
void OVK_AddCUPSOption(QueueHandle* q, const char* name, const char* value);
// Replaces the value of the first node of that name, or adds one.
void OVK_UpdateCUPSOption(QueueHandle* q, const char* name, const char* value);
// Removes the first node of that name.
void OVK_UnsetCUPSOption(QueueHandle* q, const char* name);
// Frees every node of the queue's list (the head is left as it is).
void OVK_FreeCUPSOptions(QueueHandle* q);
// Frees a whole option list.
void ovk_free_option_list(OptionNode* list);
// Makes a node with private copies (value may be null).
OptionNode* ovk_new_option(const char* name, const char* value, OptionNode* next);

// ---------------------------------------------------------------------------
// Job options
// ---------------------------------------------------------------------------

// Every text parsed by OVK_ParseCommandLine, each followed by a blank.
extern char* ovk_parsed_args;

// Turns media, sides, resolution and output-bin queue options into PPD marks.
int cupsMarkOptions(QueueHandle* q);

// ---------------------------------------------------------------------------
// Printing-system selection
// ---------------------------------------------------------------------------

// The selected printing-system descriptor, or null.
extern const PrintingSystemBackend* backend;

// The printing-system id named by the configuration's system attribute.
int OVK_GetPrintingSystem();
// Ends the selected descriptor and selects the one with that id.
const PrintingSystemBackend* OVK_SetPrintingSystem(int id);
// Ends the selected descriptor; returns its Exit result.
int OVK_ExitPrintingSystem();

// ---------------------------------------------------------------------------
// Process and file utilities
// ---------------------------------------------------------------------------

using SignalHandler = void (*)(int);

const char* OVK_GetUserName();
const char* OVK_GetUserHomeDir();
int OVK_GetUserID(const char* name, uid_t* out);
int OVK_GetGroupID(const char* name, gid_t* out);

int OVK_IsNotEmpty(const char* text);
void OVK_Trim(char* text);
void OVK_StrLower(char* text);

// Reads one line ended by CR, LF or end of file; returns the characters stored.
int OVK_ReadLine(FILE* in, char* buf, int size);
// 1 when the descriptor is readable now; never blocks.
int OVK_DataAvailable(int fd);
// Writes all n bytes, retrying after EAGAIN and EINTR.
size_t OVK_SafeWrite(FILE* out, const char* buf, size_t n);
// Writes all n bytes to a descriptor, retrying short writes and EINTR.
int ovk_write_all(int fd, const void* buf, size_t n);
// Copies in to out; 0 at end of file, 1 on failure.
int OVK_CopyData(FILE* in, FILE* out);

const char* OVK_GetHostName();
// Creates a temporary file "$TMPDIR/ovkXXXXXX"; returns its descriptor or -1.
int OVK_TempFd(char* name, size_t size);

// Installs a handler with sigaction; SA_RESTART for all but SIGALRM.
SignalHandler OVK_Signal(int sig, SignalHandler handler);
// Writes the current call stack to standard error.
void OVK_BackTrace();

// Runs a program with its arguments (null-terminated, at most 15).
int OVK_ExecProgram(const char* program, int wait, int in_fd, int out_fd, int err_fd, int close_fd, ...);
// Runs a program with a ready argument vector.
int OVK_ExecProgramV(const char* program, int wait, int in_fd, int out_fd, int err_fd, int close_fd,
                     char** argv);
// Runs "<root>/bin/<command>" without waiting.
int OVK_RunCommand(const char* command, char** argv);
// Waits for a child started without waiting; its status as the launchers give it.
int ovk_wait_child(pid_t pid);
// Last child started by a launcher without waiting.
extern pid_t ovk_last_child;

// Absolute path of the first executable "name" on $PATH, or null.
const char* OVK_ValidProgram(const char* name);
void OVK_PushDir(const char* dir);
void OVK_PopDir();
// Process id of a running root process with that command name, or 0.
int OVK_ProcessRunning(const char* name);

}  // namespace ovk

#endif
