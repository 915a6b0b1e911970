// Chief header of the print-system library core: the public records, the
// data the library exports and the OVK_ API shared by every program of the
// package.  What only the library's own sources use is in ovk-private.h.
#ifndef OVK_OVK_H
#define OVK_OVK_H

#include <csignal>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <sys/types.h>
#include <netinet/in.h>

#include <libxml/tree.h>

#include "ovk-base.h"

namespace ovk {

struct PpdFile;
struct PrintingSystemBackend;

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

// Writes a message to standard error followed by a line feed.
int ovk_error_stderr(const char* format, ...);
// Writes a message to the system log (identity "OVK", facility LOG_LPR).
int OVK_ErrorLog(const char* format, ...);


// ---------------------------------------------------------------------------
// Printer registry
// ---------------------------------------------------------------------------

// The head of the registry, null when it is empty.
Printer* OVK_GetFirstPrinter();
// The printer after p, null at the end and for null.
Printer* OVK_GetNextPrinter(Printer* p);
// Number of registered printers.
int OVK_GetNumPrinters();
// The printer's queue handle, null for null.
QueueHandle* OVK_GetPrinterQueue(Printer* p);
// The printer whose queue answers to name (its configured name, or the adapter's CompareQueueName).
Printer* OVK_FindPrinter(const char* name);
// The printer bound to queue q (the same handle, or a name the queue answers to).
Printer* OVK_FindPrinterQueue(QueueHandle* q);
// The first printer whose PPD identification (or model name) occurs in text.
Printer* OVK_FindPrinterByModel(const char* text);
// The printer of the spooler's default queue, or null.
Printer* OVK_GetDefaultPrinter();
// 1 when the printer's queue is the spooler's default queue.
int OVK_IsDefault(Printer* p);
// 1 when the option "vexmo-default-printer" names the printer's queue.
int OVK_IsUserDefault(Printer* p);
// A printer parameter (attribute of its system-wide element), or null.
const char* OVK_GetParameter(Printer* p, const char* name);
// A parameter counting seconds (1 to 86400), or fallback when it is absent or
// no such number (with a warning on standard error).
int ovk_get_seconds_parameter(Printer* p, const char* name, int fallback);
// Sets a parameter (null removes it); 1 on success.
int OVK_SetParameter(Printer* p, const char* name, const char* value);
// Creates a spooler queue and registers a printer for it; null on failure.
Printer* OVK_AddPrinter(const char* name, const char* description, const char* device_uri,
                        const char* location, const char* ppd_file, const char* language);
// Deletes the printer's queue and unregisters it; 0 on failure.
int OVK_RemovePrinter(Printer* p);

// The printer's page size: its PageSize option, else "Letter" or "A4" by locale.
const char* OVK_GetPageType(Printer* p);
// The queue name, "<none>" for null.
const char* OVK_GetName(Printer* p);
// The PPD path as opened at start, or as stored by OVK_AddPrinter.
const char* OVK_GetPPDLocation(Printer* p);
// The PPD's model name, or null.
const char* OVK_GetModelName(Printer* p);
// The PPD's nick name; "<none>" without printer or PPD.
const char* OVK_GetDescription(Printer* p);
// The PPD's printer language, "PS" when it names none.
const char* OVK_GetPrinterLanguage(Printer* p);
// The printer's web page from its PPD, or a general one.
const char* OVK_GetPrinterURL(Printer* p);
// The printer's parsed PPD, or null.
PpdFile* OVK_GetPPD(Printer* p);
// Dots per inch of the marked Resolution (else JCLResolution) choice, or 0.
int OVK_GetResolution(Printer* p);
// The device the printer's queue prints to (adapter text).
const char* OVK_GetPrinterDevice(Printer* p);
// The location of the printer's queue (adapter text).
const char* OVK_GetPrinterLocation(Printer* p);
// The kind of printer, by its connection parameter or the queue type.
const char* OVK_GetPrinterType(Printer* p);
// Width of the marked page size in eighths of a point, or 0.
int OVK_GetPageWidth(Printer* p);

// ---------------------------------------------------------------------------
// Option store
// ---------------------------------------------------------------------------

// Value of the first global option of that name, or null.
const char* OVK_GetOption(const char* name);
// Sets a global option and stores it in the system-wide document.
int OVK_SetOption(const char* name, const char* value);
// Sets a global option; with save stores it in the user document (0 without one).
int OVK_SetUserOption(const char* name, const char* value, int save);

// The marked choice of the PPD option name, else the queue option, or null.
const char* OVK_GetPrinterOption(Printer* p, const char* name);
// The queue option of that name for the printer's queue, or null.
const char* OVK_GetCUPSOption(Printer* p, const char* name);
// The stored system-wide value of the option, else the PPD's default, or null.
const char* OVK_GetDefaultPrinterOption(Printer* p, const char* name);
// Marks the PPD option or sets the queue option; with save stores it system-wide.
int OVK_SetPrinterOption(Printer* p, const char* name, const char* value, int save);
// The same, stored in the printer's user element (0 without one).
int OVK_SetPrinterUserOption(Printer* p, const char* name, const char* value, int save);
// Removes a queue option; with save also its stored system-wide element.
int OVK_UnsetPrinterOption(Printer* p, const char* name, int save);
// The same for the printer's user element.
int OVK_UnsetPrinterUserOption(Printer* p, const char* name, int save);
// Removes user options that equal the printer's default.
void OVK_PurgeUserOptions(Printer* p);
// Resets the printer's PPD options to the PPD's defaults; 0 when the PPD cannot be opened.
int OVK_SetDefaultOptions(Printer* p, int user, int save);
// 1 when every PPD option has a choice and no constraint is violated.
int OVK_HasNoConflicts(Printer* p);
// Unmarks the conflicting options except keep; returns the number of choices unmarked.
int OVK_ConflictingOptions(PpdFile* ppd, const char* keep, Printer* p, int user);
// Makes the queue the user's default printer and saves; the adapter's result.
int OVK_SetUserDefault(QueueHandle* q);

// Value of the first node of that name in the queue's list, or null.
const char* OVK_GetCUPSOptionQueue(QueueHandle* q, const char* name);
// The head of the queue's option list, null for null.
OptionNode* OVK_FirstCUPSOption(QueueHandle* q);
// The next option node, null for null.
OptionNode* OVK_NextCUPSOption(OptionNode* node);
// Adds a node at the head of the queue's list.
void OVK_AddCUPSOption(QueueHandle* q, const char* name, const char* value);
// Replaces the value of the first node of that name, or adds one.
void OVK_UpdateCUPSOption(QueueHandle* q, const char* name, const char* value);
// Removes the first node of that name.
void OVK_UnsetCUPSOption(QueueHandle* q, const char* name);
// Frees every node of the queue's list (the head is left as it is).
void OVK_FreeCUPSOptions(QueueHandle* q);

// ---------------------------------------------------------------------------
// Job options
// ---------------------------------------------------------------------------

// Every text parsed by OVK_ParseCommandLine, each followed by a blank.
extern char* ovk_parsed_args;

// Parses name=value words into the queue's printer and options; the number of name=value options.
int OVK_ParseCommandLine(QueueHandle* q, const char* text);
// OVK_ParseCommandLine on each of count texts; the sum.
int OVK_ParseOptions(QueueHandle* q, int count, const char** texts);
// Fills out (room for max words and a null) with the job's option words; their number.
int OVK_BuildOptions(QueueHandle* q, char** out, int max);
// Frees the words of OVK_BuildOptions.
void OVK_FreeBuiltOptions(char** out);
// Takes a snapshot of the queue's options and PPD choices; 0 for null.
int OVK_SaveOptions(QueueHandle* q);
// Applies the snapshot to the queue and drops it; 0 when there is none.
int OVK_RestoreOptions(QueueHandle* q, int save);
// Turns media, sides, resolution and output-bin queue options into PPD marks; 1 on a conflict.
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

// Login name of the effective user, "" without a password entry.
const char* OVK_GetUserName();
// Home directory of the effective user, "/" without a password entry.
const char* OVK_GetUserHomeDir();
// Stores the uid of the login name; 1 when there is one.
int OVK_GetUserID(const char* name, uid_t* out);
// Stores the gid of the group name; 1 when there is one.
int OVK_GetGroupID(const char* name, gid_t* out);

// 1 when text holds a character other than white space.
int OVK_IsNotEmpty(const char* text);
// Cuts trailing white space in place.
void OVK_Trim(char* text);
// Lower-cases text in place.
void OVK_StrLower(char* text);

// Reads one line ended by CR, LF or end of file; returns the characters stored.
int OVK_ReadLine(FILE* in, char* buf, int size);
// 1 when the descriptor is readable now; never blocks.
int OVK_DataAvailable(int fd);
// Writes all n bytes, retrying after EAGAIN and EINTR.
size_t OVK_SafeWrite(FILE* out, const char* buf, size_t n);
// Copies in to out; 0 at end of file, 1 on failure.
int OVK_CopyData(FILE* in, FILE* out);

// This host's node name, "localhost" when it cannot be had.
const char* OVK_GetHostName();
// Resolves host (a name or dotted address) into an IPv4 address with port; 0 when it cannot.
int ovk_resolve_ipv4(const char* host, int port, struct sockaddr_in* addr);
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

// Absolute path of the first executable "name" on $PATH, or null.
const char* OVK_ValidProgram(const char* name);
// Saves the working directory (at most 10) and changes to dir.
void OVK_PushDir(const char* dir);
// Changes back to the directory saved last.
void OVK_PopDir();
// Process id of a running process of root or a system account with that command name, or 0.
int OVK_ProcessRunning(const char* name);

// ---------------------------------------------------------------------------
// Filter entry
// ---------------------------------------------------------------------------

// Owner, id and title of the job a filter runs for: "(none)" until the filter
// entry points them into its argument vector.
extern char* filter_user_name;
extern char* filter_job_id;
extern char* filter_job_name;

// Exit statuses of the LPD-style filters and backends, as the spoolers read
// them: the job printed; the printer or its connection failed and the job is
// to be tried again; the job can never print (bad input), and BSD lpd drops it.
constexpr int OVK_EXIT_PRINTED = 0;
constexpr int OVK_EXIT_RETRY = 1;
constexpr int OVK_EXIT_DISCARD = 2;

// Finds the job's printer, starts the library and applies the job's options; null on failure.
Printer* OVK_FilterInit(int argc, char** argv);
// The exit status for a fault of the printer or its connection: OVK_EXIT_RETRY
// under BSD LPR, which would drop the job on any other failure status; under
// other printing systems the program's own status for the failure.
int OVK_PrinterFaultStatus(int own_status);
// Reports a failure of a filter or backend in one sentence: an "ERROR: " line
// on standard error (the spooler's log) and, when the error writer is another
// one (the system log of the LPD filters), through it too.
void OVK_FilterError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The printer of an output backend (OVK_FilterInit's), or null after the "ERROR: " line.
Printer* ovk_backend_printer(int argc, char** argv);
// Writes the PPD's PJL job header with the job line, the JCL choices and the switch to PostScript.
void OVK_PrintPJLHeader(Printer* p, FILE* out, int job_id, const char* user, const char* title);
// Writes the PPD's job end code, or a single Ctrl-D for a PPD without end code and filters.
void OVK_PrintPJLTrailer(Printer* p, FILE* out);

// ---------------------------------------------------------------------------
// Ghostscript and browser launch
// ---------------------------------------------------------------------------

// Starts Ghostscript on file (null: on input, or on standard input) and returns
// its output stream; OVK_CloseStream closes it and gives Ghostscript's exit status.
FILE* OVK_CallGhostscript(Printer* printer, const char* device, const char* file, FILE* input);
// Opens url in the browser of $ORVEX_BROWSER or the first one found; the shell's status, or -1.
int OVK_LaunchURL(const char* url);
// Opens a page of the installation's help tree in the browser.
int OVK_Help(const char* page);

// ---------------------------------------------------------------------------
// Job pipeline
// ---------------------------------------------------------------------------

// Kinds of documents, as OVK_DetectFileType tells them by the file name.
enum {
    OVK_FILE_POSTSCRIPT = 0,
    OVK_FILE_IMAGE = 1,
    OVK_FILE_TEXT = 2,
    OVK_FILE_SHELL = 3,
    OVK_FILE_PERL = 4,
    OVK_FILE_HPGL = 5,
};

// The kind of a document by the extension of its name.
int OVK_DetectFileType(const char* file_name);
// Runs n-1 converters chained to a final command and waits for them; 1 when all succeeded.
int OVK_RunFilters(int n, const char** names, char** filter_argv, char** print_argv, FILE* in, FILE* out);
// The stream a driver writes its printer stream to: a pipe into the output backend, or standard output.
FILE* OVK_RunIOBackend(Printer* printer, char** argv);
// The job prepared by pstops, or in itself when the queue option "dis-p2p" is true.
FILE* OVK_CallPStoPS(Printer* printer, FILE* in);
// The job with the printer's colour-management commands inserted by pscolor.
FILE* OVK_CallPSCOLOR(Printer* printer, FILE* in);
// 1 for an EPS file; with a printer also picks the page size from the header comments.
int OVK_ParsePSHeaders(Printer* printer, const char* file_name);
// The banner page made from the template "<root>/data/<name>", or null.
FILE* OVK_PrintBanner(Printer* printer, const char* banner_name);
// Closes a stream of the launch steps above and waits for the program behind it:
// its exit status (128 + signal when killed), so 0 means success.  A stream
// without a program (standard output, or the input OVK_CallPStoPS gave back)
// is closed, standard output only flushed: 0, or 1 when that failed.
int OVK_CloseStream(FILE* stream);
// Starts program without waiting on a new pipe: with mode "r" the stream reads its
// standard output (its standard input from in, or inherited when in is null), with
// "w" the stream feeds its standard input (OVK_CloseStream then gives its status).
// With private_tmp the program runs with $TMPDIR a new folder of its own, removed
// once the stream is closed and the program has ended.  Null on failure; *no_pipe
// tells whether the pipe or its stream could not be made (else the program could
// not be started).
FILE* ovk_start_piped(const char* program, char** argv, FILE* in, const char* mode, int* no_pipe,
                      bool private_tmp = false);

// ---------------------------------------------------------------------------
// Printer discovery and password scrambling
// ---------------------------------------------------------------------------

// A printer found on a parallel port or the USB bus.
struct DetectedPrinter {
    char device[50];       // its device file
    char model[100];       // the model text
    char command_set[80];  // the IEEE 1284 command set (empty for USB printers)
};

// Entries of the table `detected`.
constexpr int OVK_MAX_DETECTED = 16;

// What the last discovery found, from entry 0 on.
extern DetectedPrinter detected[OVK_MAX_DETECTED];
// Non-zero in programs whose parallel search first loads the kernel's port prober.
extern int ovk_probe_parport;

// Printers on the parallel ports: `detected`, or null when none; count gets their number.
DetectedPrinter* OVK_DetectParallelPrinters(int* count);
// Printers on the USB bus: `detected`, or null when none; count gets their number.
DetectedPrinter* OVK_DetectUSBPrinters(int* count);
// The scrambled letter form of text with key (a static buffer), or null.
const char* OVK_Encrypt(const char* text, const char* key);
// The clear text of a scrambled text with key (a static buffer), or null.
const char* OVK_Decrypt(const char* scrambled, const char* key);

}  // namespace ovk

#endif
