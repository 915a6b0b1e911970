// Configuration and library start: the system-wide and user XML documents,
// the start that binds printers to queues, saving, the locale rules, the
// error writers and the process-wide signal handlers.
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libintl.h>
#include <strings.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <string>

#include <libxml/parser.h>
#include <libxml/xmlsave.h>
#include <zlib.h>

#include "ovk-private.h"
#include "ppd.h"
#include "printsys.h"

namespace ovk {

// Stays null until ovk_load_config sets it as its first step; the reporting code below calls it
// without a null check, so nothing here may report before that.
ErrorWriter OVK_ErrorMsg = nullptr;

xmlDocPtr system_config = nullptr;
// Null when no user document was asked for, or when the user file exists but cannot be opened;
// OVK_SaveConfig then skips it and leaves that file alone.
xmlDocPtr user_config = nullptr;
// The two flags mark a document that differs from its file. OVK_SaveConfig clears one only after a
// successful write, so a failed save is tried again at the next call.
int system_config_changed = 0;
int user_config_changed = 0;

namespace {

int saving_enabled = 1;
// Result of the write test on the configuration path at start; 0 until then.
int config_writable = 0;
int use_letter_size = 0;
// Holds two letters and a terminator, or "C" when there is no help folder for the language.
char help_locale[4] = "C";
int locale_ready = 0;
int syslog_opened = 0;
int exit_registered = 0;

// Copies the attribute into out and returns out's characters, so the result is valid only while
// out is left unchanged. A missing attribute gives null and leaves out as it was, which keeps it
// apart from an empty one.
const char* attr(xmlNodePtr node, const char* name, std::string& out)
{
    xmlChar* v = xmlGetProp(node, BAD_CAST name);
    if (!v)
        return nullptr;
    out = reinterpret_cast<const char*>(v);
    xmlFree(v);
    return out.c_str();
}

bool is_named(xmlNodePtr node, const char* name)
{
    return node->type == XML_ELEMENT_NODE && !strcmp(reinterpret_cast<const char*>(node->name), name);
}

// Joins root and a relative name into out; false when the result is too long.
bool join_path(std::string& out, const char* root, const char* name)
{
    // A null root counts as empty, so the result then starts at "/". A result of exactly
    // OVK_PATH_MAX characters is still accepted; on false, out holds the overlong path and callers
    // must not use it.
    out = std::string(root ? root : "") + "/" + name;
    return out.size() <= OVK_PATH_MAX;
}

// The first locale variable that is set and not empty, or null.
const char* locale_variable()
{
    static const char* const names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* name : names) {
        const char* v = getenv(name);
        // An empty variable counts as unset: with LC_ALL="" and LANG=de_DE the result is "de_DE".
        if (v && *v)
            return v;
    }
    return nullptr;
}

// Puts the stored options of a printer's element into effect: PPD keywords
// are marked, anything else goes to the queue's option list.
void apply_printer_options(Printer* p, xmlNodePtr element, bool update)
{
    for (xmlNodePtr child = element->children; child; child = child->next) {
        if (!ovk_is_option_element(child))
            continue;
        std::string name, value;
        if (!attr(child, "name", name) || !attr(child, "value", value))
            continue;
        // The PPD has the first say on a keyword. A printer without a PPD therefore sends its
        // whole option list to the queue, and update picks how: the system-wide document adds, the
        // user document, applied later, updates.
        if (p->ppd && ppdFindOption(p->ppd, name.c_str()))
            ppdMarkOption(p->ppd, name.c_str(), value.c_str(), 1);
        else if (update)
            OVK_UpdateCUPSOption(p->queue, name.c_str(), value.c_str());
        else
            OVK_AddCUPSOption(p->queue, name.c_str(), value.c_str());
    }
}

// Hands one top-level option element to the global list and the adapter.
void take_global_option(xmlNodePtr node)
{
    std::string name, value;
    if (!attr(node, "name", name))
        return;
    // The value may be missing; v is then null and the option is still recorded by name.
    const char* v = attr(node, "value", value);
    global_options = ovk_new_option(name.c_str(), v, global_options);
    backend->SetSetting(name.c_str(), v);
}

// Binds every configured printer of the system-wide document to its queue.
void bind_printers(xmlNodePtr root)
{
    for (xmlNodePtr node = root->children; node; node = node->next) {
        if (!is_named(node, "printer"))
            continue;
        std::string queue_name, ppd_attr, ppd_path;
        QueueHandle* queue = nullptr;
        if (attr(node, "queue", queue_name))
            queue = backend->FindQueue(queue_name.c_str());
        if (!queue)
            continue;  // not registered, but kept in the document

        PpdFile* ppd = nullptr;
        if (attr(node, "ppd", ppd_attr)) {
            // An absolute name is taken as it is, any other is looked up below the installation
            // root: with root "/opt/x", "ppd/a.ppd" becomes "/opt/x/ppd/a.ppd". A joined path that
            // is too long is dropped and treated like a missing name.
            if (ppd_attr[0] == '/')
                ppd_path = ppd_attr;
            else if (!join_path(ppd_path, OVK_InstallPath(), ppd_attr.c_str()))
                ppd_path.clear();
        }
        // This reason survives only if no path was found. Opening the file replaces it, and the
        // text set after ppdOpenFd is shown only when ppd stays null.
        std::string why = ovk_tr("no PPD file named");
        if (!ppd_path.empty()) {
            int fd = ovk_open_regular(ppd_path.c_str(), why);
            if (fd >= 0) {
                ppd = ppdOpenFd(fd);
                close(fd);
                why = ovk_tr("not a PPD file of version 4");
            }
        }
        // The zeroed memory leaves user_node null, which load_user_config relies on to tell which
        // printers still lack a user element.
        auto* p = static_cast<Printer*>(calloc(1, sizeof(Printer)));
        // Points into system_config, which must outlive the printer; rebind_printers reads the
        // options from this element again.
        p->global_node = node;
        p->queue_name = strdup(queue_name.c_str());
        p->ppd_path = strdup(ppd_path.c_str());
        p->ppd = ppd;
        p->queue = queue;
        // A printer whose PPD cannot be loaded is still registered, with a warning. Defaults are
        // marked first so that the stored options override them.
        if (ppd) {
            ppdMarkDefaults(ppd);
            apply_printer_options(p, node, false);
        } else {
            std::string detail = ppd_path.empty() ? why : ppd_path + ": " + why;
            OVK_ErrorMsg(ovk_tr("Warning: Unable to load PPD file for printer %s (%s)"), queue_name.c_str(),
                         detail.c_str());
        }
        // Printers are put in front, so the registry runs in the reverse order of the document.
        p->next = ovk_printers;
        ovk_printers = p;
        ovk_num_printers++;
    }
}

// Looks every printer's queue up again after the user's settings reached
// the adapter; a rebuilt queue list gets the stored queue options back, and
// a printer whose queue is gone leaves the registry (not the document).
void rebind_printers()
{
    // link is the address of the pointer that leads to the current printer, so the first entry can
    // be taken out like any other. It moves on only when the printer stays.
    for (Printer** link = &ovk_printers; *link;) {
        Printer* p = *link;
        QueueHandle* q = backend->FindQueue(p->queue_name);
        if (q == p->queue) {
            link = &p->next;
            continue;
        }
        if (!q) {
            *link = p->next;
            ovk_num_printers--;
            ovk_free_printer(p);
            continue;
        }
        p->queue = q;
        // Only options unknown to the PPD are restored: the marks for PPD keywords live in p->ppd,
        // which a new queue handle does not touch.
        for (xmlNodePtr child = p->global_node->children; child; child = child->next) {
            std::string name, value;
            if (ovk_is_option_element(child) && attr(child, "name", name) && attr(child, "value", value) &&
                !(p->ppd && ppdFindOption(p->ppd, name.c_str())))
                OVK_AddCUPSOption(q, name.c_str(), value.c_str());
        }
        link = &p->next;
    }
}

// Gives the printer a new element of its own in the user document's root.
void add_user_element(Printer* p, xmlNodePtr root)
{
    p->user_node = xmlNewChild(root, nullptr, BAD_CAST "printer", nullptr);
    xmlSetProp(p->user_node, BAD_CAST "queue", BAD_CAST p->queue_name);
}

// A fresh user document with one printer element per registered printer.
xmlDocPtr new_user_document()
{
    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    if (!doc)
        return nullptr;
    xmlNodePtr root = xmlNewDocNode(doc, nullptr, BAD_CAST "orvex", nullptr);
    xmlDocSetRootElement(doc, root);
    for (Printer* p = ovk_printers; p; p = p->next)
        add_user_element(p, root);
    return doc;
}

std::string user_file_path()
{
    // An empty result means the path would be too long; load_user_config then does nothing and
    // save_document fails.
    std::string path;
    if (!join_path(path, OVK_GetUserHomeDir(), ".orvexprintrc"))
        path.clear();
    return path;
}

// Reads the user file, binding its printer elements to registered printers.
void load_user_config()
{
    std::string path = user_file_path();
    if (path.empty())
        return;
    std::string why;
    int open_errno;
    // ovk_read_xml never returns a document without a root, so a null root here always means that
    // there is no document to free.
    xmlDocPtr doc = ovk_read_xml(path.c_str(), why, &open_errno);
    xmlNodePtr root = doc ? xmlDocGetRootElement(doc) : nullptr;
    if (!root) {
        // Three cases meet here. ENOENT is a normal first run and goes on silently to a fresh
        // document; another error number ends the load; 0 means the file was opened but gave no
        // document, so it is moved aside before a new one is made.
        if (open_errno && open_errno != ENOENT) {
            // Not a file that can be read (a FIFO, a folder): left alone and
            // not written over.
            OVK_ErrorMsg(ovk_tr("The user configuration file %s cannot be read: %s."), path.c_str(), why.c_str());
            return;
        }
        if (!open_errno) {
            std::string aside = path + ".bak";
            if (rename(path.c_str(), aside.c_str()) == 0)
                OVK_ErrorMsg(ovk_tr("The user configuration file %s is damaged (%s); it was moved to %s."),
                             path.c_str(), why.c_str(), aside.c_str());
            else
                OVK_ErrorMsg(ovk_tr("The user configuration file %s is damaged (%s)."), path.c_str(), why.c_str());
        }
        // Marked as changed so that the fresh document is written at the next save even if no
        // option is touched.
        user_config = new_user_document();
        if (user_config)
            user_config_changed = 1;
        return;
    }
    user_config = doc;

    // Settings first: an adapter may rebuild its queues when they change.
    for (xmlNodePtr node = root->children; node; node = node->next)
        if (is_named(node, "option"))
            take_global_option(node);
    // Must follow the settings and precede the loop below, which applies user options to p->queue
    // and would otherwise use a handle the adapter may have replaced.
    rebind_printers();

    for (xmlNodePtr node = root->children, next; node; node = next) {
        // Taken before the body runs, because the element may be freed there.
        next = node->next;
        if (!is_named(node, "printer"))
            continue;
        std::string queue_name;
        Printer* p = attr(node, "queue", queue_name) ? OVK_FindPrinter(queue_name.c_str()) : nullptr;
        // An element for a queue that is not registered is removed from the user document, unlike
        // in the system-wide one, where it is kept.
        if (!p) {
            xmlUnlinkNode(node);
            xmlFreeNode(node);
            user_config_changed = 1;
            continue;
        }
        apply_printer_options(p, node, true);
        // If two elements name the same queue, both are applied in order and the later one is kept
        // as the printer's element.
        p->user_node = node;
    }
    for (Printer* p = ovk_printers; p; p = p->next) {
        if (p->user_node)
            continue;
        add_user_element(p, root);
        user_config_changed = 1;
    }
}

// Writes a document atomically: a temporary file in the same folder with the
// given mode (and the group of the file it replaces, so that a group the
// administrator gave it keeps reading it), then a rename over the target.
// Returns the bytes written or -1.
int save_document(xmlDocPtr doc, const std::string& path, mode_t mode)
{
    if (path.empty() || path.size() > OVK_PATH_MAX)
        return -1;
    // The same folder keeps both names on one file system, which rename needs. mkstemp writes the
    // real name into tmp, so the later unlink and rename use the file that was created.
    std::string tmp = path + ".XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0)
        return -1;
    struct stat old;
    if (stat(path.c_str(), &old) == 0 && fchown(fd, static_cast<uid_t>(-1), old.st_gid) < 0) {
        // Not a member of that group: the file gets the saver's own.
    }
    // mkstemp creates the file for its owner only; the wider mode is given after the group is
    // settled, so the wrong group gets no access in between.
    fchmod(fd, mode);
    // libxml does not close a descriptor passed this way, and xmlSaveFileTo frees only the buffer.
    // fd is thus still open for the fsync and is closed here on each path.
    xmlOutputBufferPtr out = xmlOutputBufferCreateFd(fd, nullptr);
    int written = out ? xmlSaveFileTo(out, doc, nullptr) : -1;
    // The data must be on disk before the rename makes it visible; otherwise a crash could leave
    // an empty or partial file under the final name.
    if (written < 0 || fsync(fd) < 0) {
        close(fd);
        unlink(tmp.c_str());
        return -1;
    }
    // A close error also counts as a failed write: rename is then skipped and the old file stays
    // in place.
    if (close(fd) < 0 || rename(tmp.c_str(), path.c_str()) < 0) {
        unlink(tmp.c_str());
        return -1;
    }
    return written;
}

// Mode of the saved system-wide file: no longer readable by every user once
// a printer holds a (scrambled) SMB password.
mode_t system_file_mode(xmlDocPtr doc)
{
    // One printer element with the attribute is enough, whatever its value; only direct children
    // of the root are looked at.
    xmlNodePtr root = xmlDocGetRootElement(doc);
    for (xmlNodePtr node = root ? root->children : nullptr; node; node = node->next)
        if (is_named(node, "printer") && xmlHasProp(node, BAD_CAST "smb_password"))
            return 0640;
    return 0644;
}

void exit_handler()
{
    OVK_Exit();
}

// Ends the process with status 100 plus the signal number, for example 111 for SIGSEGV (11) on
// Linux. _exit skips the atexit handlers, so OVK_Exit does not run and no configuration is saved
// from a process in a broken state.
void ovk_fatal_signal(int sig)
{
    char msg[64];
    int n = snprintf(msg, sizeof msg, "Caught fatal signal %d!! Aborting.\n", sig);
    ovk_write_all(2, msg, static_cast<size_t>(n));
    OVK_BackTrace();
    _exit(100 + sig);
}

void ovk_child_reaper(int)
{
    ovk_collect_children();
}

// The first fault that libxml reports while one file is read.
struct XmlFault {
    bool seen = false;
    int line = 0;
    std::string message;
};

// Later faults are often only results of the first, so they are dropped, as are warnings. libxml
// ends its messages with a newline, which is trimmed because the text goes into the middle of a
// sentence.
void keep_first_fault(void* data, xmlErrorPtr error)
{
    auto* fault = static_cast<XmlFault*>(data);
    if (fault->seen || !error || error->level < XML_ERR_ERROR)
        return;
    fault->seen = true;
    fault->line = error->line;
    fault->message = error->message ? error->message : "";
    while (!fault->message.empty() && isspace(static_cast<unsigned char>(fault->message.back())))
        fault->message.pop_back();
}

void no_generic_message(void*, const char*, ...) {}

// libxml's input callbacks over a file read through zlib, which takes
// compressed and plain files alike.
int gz_read(void* context, char* buffer, int len)
{
    // gzread gives 0 at the end and -1 on error, the same convention libxml expects.
    return gzread(static_cast<gzFile>(context), buffer, static_cast<unsigned>(len));
}

int gz_close(void* context)
{
    return gzclose(static_cast<gzFile>(context)) == Z_OK ? 0 : -1;
}

// The system-wide file cannot be read: why, in one sentence.
void report_unreadable_config(const char* path, const std::string& why, int open_errno)
{
    if (open_errno == ENOENT)
        OVK_ErrorMsg(ovk_tr("The configuration file %s does not exist: make one with \"%s/bin/orvex-mkconfig %s "
                            "lprng\" (or bsd, cups) and make %s a link to %s/orvexprint.cfg, or name another "
                            "file in ORVEX_CONFIG."),
                     path, OVK_INSTALL_PREFIX, OVK_INSTALL_PREFIX, path, OVK_INSTALL_PREFIX);
    else
        OVK_ErrorMsg(ovk_tr("Failed to parse XML file: %s: %s"), path, why.c_str());
}

}  // namespace

// On null, why holds the reason and open_errno tells the stage: nonzero if the file could not be
// opened, 0 if it was opened but gave no document. The caller frees a returned document with
// xmlFreeDoc.
xmlDocPtr ovk_read_xml(const char* path, std::string& why, int* open_errno)
{
    *open_errno = 0;
    int fd = ovk_open_regular(path, why);
    if (fd < 0) {
        *open_errno = errno;
        return nullptr;
    }
    // libxml's messages would reach the user as raw lines: the first fault
    // is kept for one sentence instead.
    gzFile in = gzdopen(fd, "rb");
    // A failed gzdopen leaves fd with the caller, so it is closed here. After success the
    // descriptor belongs to the stream.
    if (!in) {
        why = strerror(ENOMEM);
        close(fd);
        return nullptr;
    }
    XmlFault fault;
    xmlSetStructuredErrorFunc(&fault, keep_first_fault);
    xmlSetGenericErrorFunc(nullptr, no_generic_message);
    // xmlReadIO calls gz_close itself, also when parsing fails, so neither in nor fd may be closed
    // afterwards. NONET keeps the parser from fetching anything over the network.
    xmlDocPtr doc = xmlReadIO(gz_read, gz_close, in, path, nullptr, XML_PARSE_NONET | XML_PARSE_NOWARNING);
    // The handler was given the address of the local fault, so it must be unset before this
    // function returns.
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    xmlSetGenericErrorFunc(nullptr, nullptr);
    if (doc && !xmlDocGetRootElement(doc)) {
        xmlFreeDoc(doc);
        doc = nullptr;
    }
    if (!doc) {
        if (fault.seen)
            why = ovk_tr("line ") + std::to_string(fault.line) + ": " + fault.message;
        else
            why = ovk_tr("no XML document");
    }
    return doc;
}

// Only the first character counts: "yes", "True" and "1" give 1, while "on", "0", an empty text
// and null give 0. The test of text[0] is needed because strchr would also find the terminator.
int ovk_is_true(const char* text)
{
    return text && text[0] && strchr("1yYtT", text[0]) ? 1 : 0;
}

int ovk_remove_attribute(xmlNodePtr node, const char* name)
{
    for (xmlAttrPtr a = node->properties; a; a = a->next) {
        if (!strcmp(reinterpret_cast<const char*>(a->name), name)) {
            // This frees the attribute, so the loop must end here and not step on to a->next.
            xmlRemoveProp(a);
            return 1;
        }
    }
    return 0;
}

// The default writer when the caller of the start gives none. It adds the newline itself, and the
// returned count leaves that newline out.
int ovk_error_stderr(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    int n = vfprintf(stderr, format, ap);
    va_end(ap);
    fputc('\n', stderr);
    return n;
}

int OVK_ErrorLog(const char* format, ...)
{
    // The log is opened at the first message; OVK_Exit closes it and clears the flag, so a later
    // message opens it again.
    if (!syslog_opened) {
        openlog("OVK", LOG_PID | LOG_CONS, LOG_LPR);
        syslog_opened = 1;
    }
    va_list ap;
    va_start(ap, format);
    vsyslog(LOG_ERR, format, ap);
    va_end(ap);
    return 0;
}

// "Admin" means no more than that the configuration file was writable for the process at the last
// start; user ids are not compared.
int OVK_IsAdmin()
{
    return config_writable;
}

// The text lives in one static string that each call fills again, so the pointer should be used
// before the next call. Null means that no document is loaded or that the root element has no root
// attribute.
const char* OVK_InstallPath()
{
    static std::string root;
    if (!system_config)
        return nullptr;
    xmlNodePtr node = xmlDocGetRootElement(system_config);
    return node ? attr(node, "root", root) : nullptr;
}

const char* OVK_Locale()
{
    return help_locale;
}

int OVK_UseLetterSize()
{
    return use_letter_size;
}

void OVK_EnableSavingOptions(int enable)
{
    saving_enabled = enable;
}

// Takes effect once per process. The first call should come after the system-wide document is
// loaded, since the catalog and help folders are found through its root attribute.
void OVK_InitLocale()
{
    if (locale_ready)
        return;
    setlocale(LC_ALL, "");
    // Must follow the LC_ALL call, which would set the user's decimal sign again, such as the
    // comma in German.
    setlocale(LC_NUMERIC, "C");  // PostScript, PJL and PPD numbers keep a decimal point
    const char* root = OVK_InstallPath();
    std::string dir;
    if (root && join_path(dir, root, "locale"))
        bindtextdomain("orvex", dir.c_str());
    textdomain("orvex");

    const char* v = locale_variable();
    // No locale, C and POSIX count as Letter, as do the _US and _BR regions: "en_US.UTF-8" gives
    // 1, "de_DE.UTF-8" gives 0.
    use_letter_size = !v || !OVK_IsNotEmpty(v) || strstr(v, "_US") || strstr(v, "_BR") ||
                      !strcmp(v, "(null)") || !strcmp(v, "C") || !strcasecmp(v, "POSIX");

    strcpy(help_locale, "C");
    // English keeps "C". For "de_DE.UTF-8" the code becomes "de", but only if the folder help/de
    // below the root is readable; otherwise it falls back to "C".
    if (v && strncmp(v, "en", 2) && isalpha(static_cast<unsigned char>(v[0])) &&
        isalpha(static_cast<unsigned char>(v[1])) && isascii(v[0]) && isascii(v[1])) {
        help_locale[0] = v[0];
        help_locale[1] = v[1];
        help_locale[2] = '\0';
        std::string help = std::string("help/") + help_locale;
        if (!root || !join_path(dir, root, help.c_str()) || access(dir.c_str(), R_OK) < 0)
            strcpy(help_locale, "C");
    }
    locale_ready = 1;
}

// Returns what the adapter's Init returned, or 0 when an earlier step fails. The steps depend on
// each other: document, root, locale, adapter, settings, queues, printers, then the user document.
int ovk_load_config(const char* path, ErrorWriter writer, int load_user)
{
    OVK_ErrorMsg = writer ? writer : ovk_error_stderr;

    static const int fatal[] = {SIGABRT, SIGSEGV, SIGILL, SIGBUS, SIGFPE};
    for (int sig : fatal)
        OVK_Signal(sig, ovk_fatal_signal);
    OVK_Signal(SIGCHLD, ovk_child_reaper);

    if (!path || strlen(path) > OVK_PATH_MAX) {
        OVK_ErrorMsg(ovk_tr("Failed to parse XML file: %s"), path ? path : "(null)");
        return 0;
    }
    std::string why;
    int open_errno;
    system_config = ovk_read_xml(path, why, &open_errno);
    if (!system_config) {
        report_unreadable_config(path, why, open_errno);
        return 0;
    }
    if (!OVK_InstallPath()) {
        OVK_ErrorMsg(ovk_tr("The configuration file %s names no installation directory (attribute root)."),
                     path);
        return 0;
    }

    OVK_InitLocale();
    config_writable = access(path, W_OK) == 0;
    ovk_num_printers = 0;

    // Selects the adapter, so it must come before take_global_option and the calls below, which
    // use backend.
    if (!OVK_SetPrintingSystem(OVK_GetPrintingSystem())) {
        fputs(ovk_tr("FATAL: Could not configure the printing system backend!\n"), stderr);
        return 0;
    }

    // Cleared before the user document is read, because load_user_config may raise the user flag
    // again and that must last until the save.
    system_config_changed = 0;
    user_config_changed = 0;
    xmlNodePtr root = xmlDocGetRootElement(system_config);
    for (xmlNodePtr node = root->children; node; node = node->next)
        if (is_named(node, "option"))
            take_global_option(node);

    // Runs after the system-wide options have reached the adapter and before bind_printers asks it
    // for queues. A 0 does not stop the start; it is returned at the end.
    int r = backend->Init();

    bind_printers(root);
    if (load_user)
        load_user_config();
    // Waits until the options of both documents are in the queues and rebind_printers has replaced
    // outdated handles.
    for (Printer* p = ovk_printers; p; p = p->next)
        cupsMarkOptions(p->queue);
    ovk_set_debug(ovk_is_true(OVK_GetOption("debug")));

    // The flag is never cleared, so repeated starts in one process register the exit handler only
    // once.
    if (r && !exit_registered) {
        atexit(exit_handler);
        exit_registered = 1;
    }
    return r;
}

int OVK_Init(const char*, ErrorWriter writer, int load_user)
{
    // secure_getenv ignores the variable in a set-user-ID or set-group-ID program, so its caller
    // cannot choose the configuration file there. An empty value also falls back to the default
    // path.
    const char* path = secure_getenv("ORVEX_CONFIG");
    return ovk_load_config(path && *path ? path : "/etc/orvexprint.cfg", writer, load_user);
}

// Uses the fixed path and ignores ORVEX_CONFIG, and reads no user document.
int OVK_InitCUPS(ErrorWriter writer)
{
    return ovk_load_config("/etc/orvexprint.cfg", writer, 0);
}

void OVK_SaveConfig()
{
    if (!saving_enabled)
        return;
    if (system_config_changed && system_config) {
        std::string path;
        // The target is built from the root attribute and not from the path that was read. With
        // the usual link in /etc, the rename therefore replaces the real file and leaves the link
        // alone.
        if (!join_path(path, OVK_InstallPath(), "orvexprint.cfg") || save_document(system_config, path, system_file_mode(system_config)) < 0)
            OVK_ErrorMsg(ovk_tr("Unable to save global configuration file."));
        else
            system_config_changed = 0;
    }
    if (user_config_changed && user_config) {
        // Mode 0600 keeps the user's file private to its owner.
        if (save_document(user_config, user_file_path(), 0600) < 0)
            OVK_ErrorMsg(ovk_tr("Unable to save user configuration file."));
        else
            user_config_changed = 0;
    }
}

// Can run twice, for example by an explicit call and then from the exit handler: the lists and
// documents are null after the first run, so their cleanup is skipped.
int OVK_Exit()
{
    while (ovk_printers) {
        Printer* p = ovk_printers;
        ovk_printers = p->next;
        ovk_free_printer(p);
    }
    ovk_num_printers = 0;
    ovk_free_option_list(global_options);
    global_options = nullptr;

    // Must come before the documents are freed, since it writes them and takes the target folder
    // from the root attribute of system_config.
    OVK_SaveConfig();

    // Either document may be null here, which xmlFreeDoc accepts.
    if (system_config || user_config) {
        xmlFreeDoc(system_config);
        xmlFreeDoc(user_config);
        system_config = nullptr;
        user_config = nullptr;
        xmlCleanupParser();
    }
    if (syslog_opened) {
        closelog();
        syslog_opened = 0;
    }
    return OVK_ExitPrintingSystem();
}

// Returns 0 if a regular file is already there, which is left unchanged, the number of bytes
// written for a new one, or -1 on failure. Callers should test for a negative result, not for
// nonzero.
int OVK_CreateConfig(const char* root, const char* system)
{
    std::string path;
    if (!join_path(path, root, "orvexprint.cfg"))
        return -1;
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return 0;
    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    if (!doc)
        return -1;
    xmlNodePtr node = xmlNewDocNode(doc, nullptr, BAD_CAST "orvex", nullptr);
    xmlDocSetRootElement(doc, node);
    xmlSetProp(node, BAD_CAST "root", BAD_CAST root);
    xmlSetProp(node, BAD_CAST "system", BAD_CAST system);
    int r = save_document(doc, path, 0644);
    xmlFreeDoc(doc);
    return r;
}

}  // namespace ovk
