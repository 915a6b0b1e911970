// Job and queue control of the LPRng and BSD LPR adapters (lprm and lpc),
// the spooler reload, the default queue (printcap order, the alias "lp" or
// the printconf database), and adding and deleting queues: the printcap
// entry that makes the spooler run the package's drivers and backends.
//
// lpc and lprm end with status 0 also when they did nothing (no lpd, no
// such queue or job, no permission), so their output decides.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include <libxml/parser.h>

#include "lpr.h"

namespace ovk {

namespace {

// Words by which the programs of either spooler tell that a command failed.
const char* const failure_words[] = {
    "cannot",          // LPRng: cannot open connection; BSD: cannot open lock file
    "couldn't",        // BSD: couldn't start daemon
    "does not exist",  // LPRng: spool queue for 'x' does not exist
    "no perm",         // LPRng: no perm, no permissions
    "ERROR",           // LPRng
    "unknown printer", // BSD
    "Permission denied",
};

bool failure_line(const std::string& line)
{
    if (!line.empty() && line[0] == '?')  // BSD: ?Invalid command, ?Privileged command
        return true;
    // BSD lpc abort (and so restart) on a queue that never ran: no daemon
    // to stop, as "no daemon to abort" says for a queue that has run.
    if (line.find("cannot open lock file") != std::string::npos)
        return false;
    for (const char* word : failure_words)
        if (line.find(word) != std::string::npos)
            return true;
    return false;
}

std::string job_id_text(JobHandle* job)
{
    return std::to_string(lpr_job(job)->id);
}

// Runs a control command and judges its output.
int control(LprQueue* queue, const char* program, const std::vector<std::string>& args, int kind)
{
    return LPR_CheckControlOutput(LPR_OpenCommand(queue, program, args), program, kind);
}

int lpc(LprQueue* queue, const std::vector<std::string>& args, int kind = LPR_CONTROL_QUEUE)
{
    return control(queue, LPR_Setting("lpc"), args, kind);
}

// The second line of "lpc status <queue>" read with format, or "" when the
// command failed or the line holds no such word.
std::string status_word(QueueHandle* handle, const char* format)
{
    LprQueue* queue = lpr_queue(handle);
    FILE* out = LPR_OpenCommand(queue, LPR_Setting("lpc"), {"status", LPR_QueueName(queue)});
    if (!out)
        return "";
    std::string line;
    char word[21] = "";
    if (LPR_ReadLine(out, line) && LPR_ReadLine(out, line) && sscanf(line.c_str(), format, word) != 1)
        word[0] = '\0';
    LPR_CloseCommand(out);
    return word;
}

// Runs "lpc <command> <queue> <job id>" (hold, release) on one job.
int job_lpc(QueueHandle* queue, JobHandle* job, const char* command)
{
    if (!queue || !job)
        return 0;
    LprQueue* q = lpr_queue(queue);
    return lpc(q, {command, LPR_QueueName(q), job_id_text(job)}, LPR_CONTROL_JOB);
}

// Runs "lpc <first> <queue>", then "lpc <second> <queue>"; when both did
// their work the queue is in state.
int queue_lpc(QueueHandle* queue, const char* first, const char* second, int state)
{
    LPR_ReadListings();
    if (!queue)
        return 0;
    LprQueue* q = lpr_queue(queue);
    if (!lpc(q, {first, LPR_QueueName(q)}) || !lpc(q, {second, LPR_QueueName(q)}))
        return 0;
    q->state = state;
    return 1;
}

// 1 when the queue is disabled: by its state, else by the word that format
// reads from "lpc status".
int disabled_by_status(QueueHandle* queue, const char* format)
{
    LPR_ReadListings();
    if (!queue)
        return 0;
    if (lpr_queue(queue)->state == OVK_QUEUE_DISABLED)
        return 1;
    return !strcasecmp(status_word(queue, format).c_str(), "disabled");
}

// Runs a script of the reload setting, waiting, with standard error closed;
// 1 when it ended with status 0.
int run_reload(const char* argument)
{
    return OVK_ExecProgram(LPR_Setting("reload"), 1, 0, 0, -1, 0, argument, static_cast<char*>(nullptr)) == 0;
}

// ---------------------------------------------------------------------------
// The printcap model, as the administrative operations change it
// ---------------------------------------------------------------------------

PrintcapList* list_holding(const PrintcapFile* file)
{
    for (PrintcapList* list : {&primary_printcaps, &extra_printcaps})
        for (PrintcapFile* f = list->head; f; f = f->next)
            if (f == file)
                return list;
    return nullptr;
}

// The list that new queues go to: the primary one for "/etc/printcap", else
// the one of the printcap setting.
PrintcapList* setting_list()
{
    const char* printcap = LPR_Setting("printcap");
    return printcap && strcmp(printcap, LPR_PRIMARY_PRINTCAP) ? &extra_printcaps : &primary_printcaps;
}

// Writes the lists that hold the changed files (each list from its head, so
// that included files are written with it); the number of files written, or
// 0 when a changed file could not be written.  Without a changed file the
// list of the printcap setting is written.
int write_changed(std::vector<PrintcapFile*> files)
{
    std::vector<PrintcapList*> lists;
    for (PrintcapFile* f : files)
        if (PrintcapList* l = list_holding(f))
            if (std::find(lists.begin(), lists.end(), l) == lists.end())
                lists.push_back(l);
    if (lists.empty())
        lists.push_back(setting_list());
    int total = 0;
    bool all = true;
    for (PrintcapList* list : lists) {
        if (!list->head)
            continue;
        int written = LPR_WritePrintcap(list->head);
        total += written;
        int position = 0;
        for (PrintcapFile* f = list->head; f; f = f->next, position++)
            if (std::find(files.begin(), files.end(), f) != files.end() && position >= written)
                all = false;
    }
    return all ? total : 0;
}

// The queue's entry item in its file and the item before it (null when it
// is the first).
PrintcapItem* entry_item(LprQueue* queue, PrintcapItem** before)
{
    *before = nullptr;
    if (!queue->file)
        return nullptr;
    for (PrintcapItem* item = queue->file->items; item; *before = item, item = item->next)
        if (item->type == PRINTCAP_ENTRY && item->value.queue == queue)
            return item;
    return nullptr;
}

// Takes item (after before, null for the first) out of the file's items.
void unlink_item(PrintcapFile* file, PrintcapItem* item, PrintcapItem* before)
{
    (before ? before->next : file->items) = item->next;
    if (file->items_tail == item)
        file->items_tail = before;
}

// Takes the queue's entry item out of its file.
void remove_entry_item(LprQueue* queue)
{
    PrintcapItem* before;
    PrintcapItem* item = entry_item(queue, &before);
    if (!item)
        return;
    unlink_item(queue->file, item, before);
    queue->file->num_entries--;
    free(item);
}

// Takes the queue record out of the list and frees it.
void unlist_queue(LprQueue* queue)
{
    for (LprQueue** link = &lpr_queues; *link; link = &(*link)->next) {
        if (*link == queue) {
            *link = queue->next;
            num_lpr_queues--;
            break;
        }
    }
    LPR_FreeQueue(queue);
}

// The printconf database, parsed; null after the message when it cannot be.
xmlDocPtr parse_printconf(const char* path)
{
    std::string why;
    int open_errno;
    xmlDocPtr doc = ovk_read_xml(path, why, &open_errno);
    if (!doc)
        fprintf(stderr, "Unable to parse %s: %s\n", path, why.c_str());
    return doc;
}

// Saves the printconf database compressed; 1 on success.
int save_printconf(xmlDocPtr doc, const char* path)
{
    xmlSetDocCompressMode(doc, 1);
    if (xmlSaveFile(path, doc) < 0) {
        OVK_ErrorMsg(ovk_tr("Unable to update printconf database."));
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// The adapter printcap entry of a new queue
// ---------------------------------------------------------------------------

// A value that a printcap entry holds as written: the reader would end or
// split it at these characters.
bool printcap_value_ok(const std::string& value)
{
    return value.find_first_of(":\\\n\r") == std::string::npos;
}

// The input filter that drives a printer of that language.
std::string input_filter(const char* language)
{
    struct Driver {
        const char* language;
        const char* filter;
    };
    static const Driver drivers[] = {
        {"PS", "pjlhead"},        {"QRL", "gdifeed"},   {"GDI", "gdifeed"},
        {"QRL II", "qrl2feed"},   {"QRL-C", "qrlcfeed"},
    };
    if (language) {
        if (!strncmp(language, "PCL", 3))
            return ovk_filter_path("pclfeed");
        for (const Driver& d : drivers)
            if (!strcmp(language, d.language))
                return ovk_filter_path(d.filter);
    }
    // PostScript, and languages the package has no driver of: the job goes
    // to the printer as it is, behind the PJL job header.
    return ovk_filter_path("pjlhead");
}

// Where a device URI makes the queue's jobs go.
struct Output {
    std::string lp, rm, rp;  // empty: capability not written
    bool remote = false;
    bool file = false;  // lp names a file to create when missing
};

bool output_of(const char* uri, Output& out)
{
    DeviceUri device;
    if (!ovk_parse_device_uri(uri, device))
        return false;
    bool lprng = LPR_IsLPRng();
    switch (device.kind->output) {
    case OVK_OUTPUT_LPD:
        out.remote = true;
        if (!lprng)
            out.lp = "/dev/null";  // the driver starts the kind's backend itself
        out.rm = lprng ? device.host : "";
        out.rp = lprng ? device.queue : "";
        return true;
    case OVK_OUTPUT_BACKEND:
        out.remote = true;
        out.lp = lprng ? "|" + ovk_filter_path(device.kind->backend) : "/dev/null";
        return true;
    case OVK_OUTPUT_DEVICE:
    case OVK_OUTPUT_FILE:
        out.lp = device.path;
        out.file = device.kind->output == OVK_OUTPUT_FILE;
        return true;
    }
    return false;
}

// The owner and group of the spool folder and device files, when both are known.
bool spool_owner(uid_t& uid, gid_t& gid)
{
    return OVK_GetUserID(LPR_Setting("lpuser"), &uid) && OVK_GetGroupID(LPR_Setting("lpgroup"), &gid);
}

}  // namespace

// ---------------------------------------------------------------------------
// Control commands
// ---------------------------------------------------------------------------

int LPR_CheckControlOutput(FILE* stream, const char* program, int kind)
{
    if (!stream)
        return 0;
    const char* name = program ? strrchr(program, '/') : nullptr;
    name = name ? name + 1 : program ? program : "lpc";
    bool failed = false, selected = false, dequeued = false;
    std::vector<std::string> told;  // "all" lists a failure once per queue: it is told once
    std::string line;
    while (LPR_ReadLine(stream, line)) {
        if (failure_line(line)) {
            failed = true;
            std::string text = line.substr(strspn(line.c_str(), " \t"));
            if (std::find(told.begin(), told.end(), text) == told.end()) {
                fprintf(stderr, "%s: %s\n", name, text.c_str());
                told.push_back(text);
            }
        }
        selected = selected || line.find("selected") != std::string::npos;
        dequeued = dequeued || line.find("dequeued") != std::string::npos;
    }
    LPR_CloseCommand(stream);
    if (failed)
        return 0;
    if (kind == LPR_CONTROL_JOB && LPR_IsLPRng() && !selected)
        return 0;  // no job of that number
    if (kind == LPR_CONTROL_REMOVE && !dequeued)
        return 0;
    return 1;
}

int LPR_CancelJob(QueueHandle* queue, JobHandle* job)
{
    if (!queue || !job)
        return 0;
    return control(lpr_queue(queue), LPR_Setting("lprm"), {job_id_text(job)}, LPR_CONTROL_REMOVE);
}

int LPR_HoldJob(QueueHandle* queue, JobHandle* job)
{
    return job_lpc(queue, job, "hold");
}

int LPR_ReleaseJob(QueueHandle* queue, JobHandle* job)
{
    return job_lpc(queue, job, "release");
}

int LPR_EnableQueue(QueueHandle* queue)
{
    return queue_lpc(queue, "start", "enable", OVK_QUEUE_IDLE);
}

int LPR_DisableQueue(QueueHandle* queue)
{
    return queue_lpc(queue, "disable", "stop", OVK_QUEUE_DISABLED);
}

int LPR_IsQueueDisabledLPRng(QueueHandle* queue)
{
    // The second column of the queue's line: printing enabled or disabled.
    return disabled_by_status(queue, "%*s %20s");
}

int LPR_IsQueueDisabledBSD(QueueHandle* queue)
{
    // "queuing is enabled" or "queuing is disabled".
    return disabled_by_status(queue, "%*s is %20s");
}

int LPR_MoveJob(QueueHandle* from, QueueHandle* to, JobHandle* job)
{
    if (!from || !to || !job)
        return 0;
    return lpc(nullptr, {"move", LPR_QueueName(lpr_queue(from)), job_id_text(job), LPR_QueueName(lpr_queue(to))},
               LPR_CONTROL_JOB);
}

int LPR_ReloadSpooler(const char* queue)
{
    if (LPR_IsLPRng()) {
        if (const char* printconf = LPR_Setting("printconf"))
            OVK_ExecProgram(printconf, 1, 0, 0, 0, 0, "--force-rebuild", static_cast<char*>(nullptr));
        // checkpc's cost grows with the square of the number of queues:
        // only the changed queue is checked (an unknown one is nothing).
        // Its warnings are no message for the user: they go to /dev/null.
        std::string only = queue ? std::string("-P") + queue : std::string();
        int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (quiet >= 0 && quiet <= 2) {  // a standard descriptor was closed: leave it so
            close(quiet);
            quiet = 0;
        }
        OVK_ExecProgram("/usr/sbin/checkpc", 1, 0, quiet > 0 ? quiet : 0, quiet > 0 ? quiet : 0, 0, "-f",
                        queue ? only.c_str() : nullptr, static_cast<char*>(nullptr));
        if (LPR_Setting("reload"))
            return run_reload(OVK_ProcessRunning("lpd") ? "reload" : "start");
        return lpc(nullptr, {"reread"});
    }
    // BSD lpd reads the printcap for every job; a queue daemon restarts with
    // its new entry.  Only the changed queue's daemon restarts (restarting
    // all of them costs the square of their number and breaks off every job
    // being printed); a queue that is gone has none to restart.  When lpd
    // is down, lpc says it could not start the daemon, and the init script
    // starts lpd.
    if (queue && !LPR_FindQueue(queue) && OVK_ProcessRunning("lpd"))
        return 1;
    if (lpc(nullptr, {"restart", queue ? queue : "all"}))
        return 1;
    return LPR_Setting("reload") ? run_reload("start") : 0;
}

// ---------------------------------------------------------------------------
// The printconf database
// ---------------------------------------------------------------------------

xmlNodePtr LPR_FindXmlChild(const char* name, xmlNodePtr node)
{
    if (!node || !name)
        return nullptr;
    for (xmlNodePtr child = node->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE && !strcmp(reinterpret_cast<const char*>(child->name), name))
            return child;
    return nullptr;
}

xmlNodePtr LPR_FindPrintconfQueue(const char* queue, xmlDocPtr doc)
{
    if (!doc)
        return nullptr;
    xmlNodePtr node = xmlDocGetRootElement(doc);
    for (const char* step : {"datatree", "printconf", "print_queues"})
        node = LPR_FindXmlChild(step, node);
    return LPR_FindXmlChild(queue, node);
}

// ---------------------------------------------------------------------------
// Default queue
// ---------------------------------------------------------------------------

namespace {

// The queue of the first entry of the first file of a list, or null.
LprQueue* first_entry(const PrintcapList& list)
{
    if (!list.head)
        return nullptr;
    for (PrintcapItem* item = list.head->items; item; item = item->next)
        if (item->type == PRINTCAP_ENTRY)
            return item->value.queue;
    return nullptr;
}

// Makes the queue the printconf database's default.
int set_printconf_default(LprQueue* queue, const char* db)
{
    xmlDocPtr doc = parse_printconf(db);
    if (!doc)
        return 0;
    int result = 0;
    xmlNodePtr node = xmlDocGetRootElement(doc);
    for (const char* step : {"datatree", "printconf", "default_queue"})
        node = LPR_FindXmlChild(step, node);
    if (!LPR_FindPrintconfQueue(LPR_QueueName(queue), doc)) {
        OVK_ErrorMsg(ovk_tr("Queue '%s' is not managed by printconf.\nImpossible to change the system default."),
                     LPR_QueueName(queue));
    } else if (node) {
        if (OVK_PrintDebug())
            fprintf(stderr, "SetDefault: updating printconf db in %s\n", db);
        xmlSetProp(node, BAD_CAST "VALUE", BAD_CAST LPR_QueueName(queue));
        result = save_printconf(doc, db);
    }
    xmlFreeDoc(doc);
    return result ? LPR_ReloadSpooler() : 0;
}

// The system's own record of the default queue.
void record_default(LprQueue* queue)
{
    OVK_SetOption("vexmo-default-printer", LPR_QueueName(queue));
    OVK_SaveConfig();
}

}  // namespace

QueueHandle* LPR_GetDefaultQueueLPRng()
{
    if (!primary_printcaps.head)
        return nullptr;
    LprQueue* q = first_entry(primary_printcaps);
    return lpr_handle(q ? q : first_entry(extra_printcaps));
}

QueueHandle* LPR_GetDefaultQueueBSD()
{
    if (num_lpr_queues <= 1)
        return lpr_handle(lpr_queues);
    const char* printer = getenv("PRINTER");
    if (QueueHandle* q = printer ? LPR_FindQueue(printer) : nullptr)
        return q;
    if (QueueHandle* q = LPR_FindQueue("lp"))
        return q;
    return LPR_GetDefaultQueueLPRng();
}

int LPR_SetDefaultQueueLPRng(QueueHandle* handle)
{
    LprQueue* queue = lpr_queue(handle);
    if (!queue)
        return 0;
    const char* db = LPR_Setting("printconf-db");
    if (db && !OVK_FindPrinterQueue(handle))
        return set_printconf_default(queue, db);

    record_default(queue);
    PrintcapItem* before;
    PrintcapItem* item = entry_item(queue, &before);
    if (item && queue->file == primary_printcaps.head && !before)
        return 1;
    const char* printcap = LPR_Setting("printcap") ? LPR_Setting("printcap") : LPR_PRIMARY_PRINTCAP;
    int primary_entries = primary_printcaps.head ? primary_printcaps.head->num_entries : 0;
    if (strcmp(printcap, LPR_PRIMARY_PRINTCAP) && queue->file && primary_entries > queue->file->num_entries) {
        OVK_ErrorMsg(ovk_tr("Warning: Impossible to change the default queue.\nThe %s file is not the primary "
                            "printcap file."),
                     printcap);
        return 0;
    }
    if (!item)
        return 0;
    // The entry goes before everything else of its file, comments too.
    if (before) {
        PrintcapFile* file = queue->file;
        unlink_item(file, item, before);
        item->next = file->items;
        file->items = item;
    }
    if (!write_changed({queue->file}))
        return 0;
    return LPR_ReloadSpooler(LPR_QueueName(queue));
}

int LPR_SetDefaultQueueBSD(QueueHandle* handle)
{
    LprQueue* queue = lpr_queue(handle);
    if (!queue)
        return 0;
    LprQueue* current = lpr_queue(LPR_FindQueue("lp"));
    record_default(queue);
    if (current == queue)
        return 1;
    // The queue lpd takes by default is the one named exactly "lp".
    QueueName* lp = nullptr;
    QueueName* lp_before = nullptr;
    for (QueueName* n = current ? current->names : nullptr; n; lp_before = n, n = n->next) {
        if (!strcmp(n->name, "lp")) {
            lp = n;
            break;
        }
    }
    if (lp && current->num_names < 2) {
        OVK_ErrorMsg(ovk_tr("Warning: Impossible to change the default queue,\nas there is already a queue named "
                            "'lp'"));
        return 0;
    }
    std::vector<PrintcapFile*> changed = {queue->file};
    if (lp) {
        (lp_before ? lp_before->next : current->names) = lp->next;
        if (current->names_tail == lp)
            current->names_tail = lp_before;
        current->num_names--;
        free(lp->name);
        free(lp);
        changed.push_back(current->file);
    }
    LPR_AddQueueAlias(queue, "lp");
    if (!write_changed(changed))
        return 0;
    return LPR_ReloadSpooler(LPR_QueueName(queue));
}

int LPR_SetUserDefaultQueue(QueueHandle*)
{
    return 1;
}

int LPR_UpdateQueuePPD(Printer*)
{
    return 1;
}

// ---------------------------------------------------------------------------
// Adding and deleting queues
// ---------------------------------------------------------------------------

QueueHandle* LPR_AddQueue(const char* name, const char*, const char* device_uri, const char*, const char*,
                          const char* language)
{
    bool lprng = LPR_IsLPRng();
    if (!ovk_valid_queue_name(name)) {
        OVK_ErrorMsg(ovk_tr("Invalid queue name: '%s'"), name ? name : "");
        return nullptr;
    }
    Output out;
    if (!output_of(device_uri, out)) {
        OVK_ErrorMsg(ovk_tr("Invalid device URI: '%s'"), device_uri ? device_uri : "");
        return nullptr;
    }
    std::string spool = std::string(LPR_Setting("spooldir") ? LPR_Setting("spooldir") : "") + "/" + name;
    std::string filter = input_filter(language);
    for (const std::string& value : {spool, filter, out.lp, out.rm, out.rp}) {
        if (!printcap_value_ok(value) || value.size() > OVK_PATH_MAX) {
            OVK_ErrorMsg(ovk_tr("A printcap entry cannot hold the value '%s'."), value.c_str());
            return nullptr;
        }
    }
    PrintcapFile* file = LPR_FindPrintcapFile(LPR_Setting("printcap"));
    if (!file)
        return nullptr;

    LprQueue* queue = LPR_NewQueue();
    if (!queue)
        return nullptr;
    LPR_AddPrintcapOption(queue, "sh", nullptr, 0);
    if (lprng)
        LPR_AddPrintcapOption(queue, "ml", "0", 1);
    LPR_AddPrintcapOption(queue, "mx", "0", 1);
    LPR_AddPrintcapOption(queue, "sd", spool.c_str(), 0);

    uid_t uid;
    gid_t gid;
    bool owner = spool_owner(uid, gid);
    struct stat st;
    if (stat(spool.c_str(), &st) < 0 && mkdir(spool.c_str(), lprng ? 0700 : 0755) < 0)
        perror("mkdir");
    if (owner && chown(spool.c_str(), uid, gid) < 0)
        perror("chown");

    LPR_AddPrintcapOption(queue, "if", filter.c_str(), 0);
    if (!lprng)
        LPR_AddPrintcapOption(queue, "af", ("-P" + std::string(name)).c_str(), 0);
    if (!out.rm.empty()) {
        LPR_AddPrintcapOption(queue, "rm", out.rm.c_str(), 0);
        LPR_AddPrintcapOption(queue, "rp", out.rp.c_str(), 0);
    }
    if (out.file && lstat(out.lp.c_str(), &st) < 0) {
        int fd = open(out.lp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            perror("creat");
        else if (owner && fchown(fd, uid, gid) < 0)
            perror("chown");
        if (fd >= 0)
            close(fd);
    }
    if (!out.lp.empty()) {
        if (PrintcapOption* lp = LPR_AddPrintcapOption(queue, "lp", out.lp.c_str(), 0))
            queue->device = lp->value;
    }
    queue->remote = out.remote;
    LPR_AddQueueAlias(queue, name);
    queue->file = file;

    LPR_AddEntryItem(file, queue);
    if (!write_changed({file})) {
        remove_entry_item(queue);
        LPR_FreeQueue(queue);
        return nullptr;
    }
    // Only the new queue is read and checked: the cost of adding one stays
    // that of one queue, however many there are.
    queue->next = lpr_queues;
    lpr_queues = queue;
    num_lpr_queues++;
    LPR_ReloadSpooler(name);
    LPR_UpdateJobs(lpr_handle(queue));
    return lpr_handle(queue);
}

int LPR_DeleteQueue(QueueHandle* handle)
{
    LprQueue* queue = lpr_queue(handle);
    if (!queue)
        return 0;
    if (const char* db = LPR_Setting("printconf-db")) {
        if (xmlDocPtr doc = parse_printconf(db)) {
            if (xmlNodePtr node = LPR_FindPrintconfQueue(LPR_QueueName(queue), doc)) {
                if (OVK_PrintDebug())
                    fprintf(stderr, "DeleteQueue: updating printconf db in %s\n", db);
                xmlUnlinkNode(node);
                xmlFreeNode(node);
                save_printconf(doc, db);
            }
            xmlFreeDoc(doc);
        }
    }
    PrintcapFile* file = queue->file;
    std::string name = LPR_QueueName(queue);
    remove_entry_item(queue);
    unlist_queue(queue);
    int written = write_changed({file});
    LPR_ReloadSpooler(name.c_str());
    return written;
}

}  // namespace ovk
