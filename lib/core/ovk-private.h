// What only the library's own sources (and their tests) use: the documents
// and the printer list behind the public API, the global option list, the
// argument vector and piped launchers, child collection and small XML and
// text helpers.
#ifndef OVK_OVK_PRIVATE_H
#define OVK_OVK_PRIVATE_H

#include <string>
#include <vector>

#include "ovk.h"

namespace ovk {

// Largest path the library forms or accepts, without the terminating NUL.
constexpr size_t OVK_PATH_MAX = 4095;

// ---------------------------------------------------------------------------
// Configuration and library start
// ---------------------------------------------------------------------------

// The start itself, on a given configuration path.
int ovk_load_config(const char* path, ErrorWriter writer, int load_user);

// 1 when text starts with 1, y, Y, t or T.
int ovk_is_true(const char* text);
// Removes the first attribute of that exact name; 1 when one was removed.
int ovk_remove_attribute(xmlNodePtr node, const char* name);

// Documents and dirty flags, shared with the registry and the option store.
extern xmlDocPtr system_config;
extern xmlDocPtr user_config;
extern int system_config_changed;
extern int user_config_changed;

// Reads an XML file (a regular file only) without libxml's own messages;
// null when it cannot be read or parsed, with the reason in why (the line
// and libxml's account of the first fault) and errno of a failed open in
// *open_errno (0 when the file opened).
xmlDocPtr ovk_read_xml(const char* path, std::string& why, int* open_errno);

// ---------------------------------------------------------------------------
// Printer registry
// ---------------------------------------------------------------------------

// Registry list and count, kept by the registry and filled by the start.
extern Printer* ovk_printers;
extern int ovk_num_printers;

// The text of an attribute inside the document (valid while the element lives), or null.
const char* ovk_get_prop(xmlNodePtr node, const char* name);
// 1 when the printer answers to name: its configured queue name or a name of its queue.
int ovk_printer_answers_to(Printer* p, const char* name);
// Frees a printer record with its names and PPD (its elements stay in the documents).
void ovk_free_printer(Printer* p);

// 1 when name can be a queue's name: letters, digits, '_', '.' and '-', not
// starting with '.' or '-', at most 255 characters (a printcap entry and a
// spool folder are named after it).
int ovk_valid_queue_name(const char* name);

// ---------------------------------------------------------------------------
// Connection kinds
// ---------------------------------------------------------------------------

// Where the jobs of a kind of connection go.
enum ConnectionOutput {
    OVK_OUTPUT_BACKEND,  // an output backend program
    OVK_OUTPUT_LPD,      // a remote LPD queue (under LPRng the spooler's rm and rp)
    OVK_OUTPUT_DEVICE,   // a device file named by the rest of the URI
    OVK_OUTPUT_FILE,     // a file named by the rest of the URI, created when missing
};

// One kind of connection: a row of the table in connections.cpp.
struct ConnectionKind {
    const char* scheme;   // URI scheme; for network kinds also the value of the parameter "connection"
    const char* backend;  // output backend in the filters folder, null for local devices
    const char* type_text;  // the kind of printer (untranslated), null for local devices
    ConnectionOutput output;
    const char* const* parameters;  // printer parameters the backend reads, null-terminated
};

// A device URI taken apart by ovk_parse_device_uri: texts as written, never decoded.
struct DeviceUri {
    const ConnectionKind* kind = nullptr;
    std::string host;   // lpd: the text after "//" up to the next slash
    std::string queue;  // lpd: the remote queue after that slash
    std::string path;   // file, parallel, usb: the rest of the URI
};

// The network kind whose "connection" parameter value is exactly name, or null.
const ConnectionKind* ovk_connection_by_name(const char* name);
// Takes a device URI apart; false for an unknown scheme or a form the kind does not have.
bool ovk_parse_device_uri(const char* uri, DeviceUri& out);

// ---------------------------------------------------------------------------
// Option store
// ---------------------------------------------------------------------------

// The global option list: user options first, then the system-wide ones.
extern OptionNode* global_options;

// 1 when the node is an "option" element (the name in any case).
int ovk_is_option_element(xmlNodePtr node);
// Frees a whole option list.
void ovk_free_option_list(OptionNode* list);
// Makes a node with private copies (value may be null).
OptionNode* ovk_new_option(const char* name, const char* value, OptionNode* next);

// ---------------------------------------------------------------------------
// Process utilities
// ---------------------------------------------------------------------------

// The argument vector of words for the launchers: pointers into the words,
// ended by null (valid while the words are neither changed nor freed).
std::vector<char*> ovk_argv(std::vector<std::string>& words);
// Collects every ended child without blocking (the SIGCHLD reaper's work).
void ovk_collect_children();
// Waits for a child started without waiting; its status as the launchers give it.
int ovk_wait_child(pid_t pid);
// Last child started by a launcher without waiting.
extern pid_t ovk_last_child;

// Creates a private temporary folder "$TMPDIR/ovkXXXXXX" (mode 0700); its path, or "" after perror.
std::string ovk_temp_folder();
// Removes a folder with everything in it, never following a link; 0, or -1.
int ovk_remove_tree(const std::string& path);

// Sets an environment variable for the programs started while it lives and
// puts back what was there when it ends; a null value changes nothing.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::string old_;
    bool set_ = false;
    bool had_old_ = false;
};

// ---------------------------------------------------------------------------
// Filter entry and job pipeline
// ---------------------------------------------------------------------------

// The folder and name prefix of the job-options files that the BSD LPR print
// path writes and the filter entry reads: the job's -i number follows it.
constexpr const char* OVK_JOB_OPTIONS_PREFIX = "/tmp/ovk-jobopts.";

// "<root>/filters/<name>": a program of the installation's filters folder.
std::string ovk_filter_path(const char* name);

}  // namespace ovk

#endif
