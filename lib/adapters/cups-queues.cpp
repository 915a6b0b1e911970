// The CUPS adapter's state: its settings, start and end, the queue list and
// the job lists as the scheduler reports them, their refresh, and the slots
// that only read the records.
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cups-ipp.h"

namespace ovk {

CupsSettings cups_settings = {nullptr, nullptr, nullptr, 0, 1, nullptr, nullptr};
CupsQueue* cups_queues = nullptr;
int cups_num_queues = 0;
pthread_mutex_t cups_queue_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t cups_job_mutex = PTHREAD_MUTEX_INITIALIZER;

namespace {

// The job lists of a load are read when first needed, not at the load: a
// command-line submission never looks at them.
bool jobs_unread = false;

constexpr const char* DEFAULT_ADDRESS = "localhost";
constexpr int DEFAULT_PORT = 631;
constexpr const char* REDHAT_INIT_SCRIPT = "/etc/rc.d/init.d/cups";
constexpr const char* INIT_SCRIPT = "/etc/init.d/cups";
constexpr const char* DEFAULT_LPR = "/usr/bin/lp";

// IPP attribute groups that separate the printers and jobs of a reply.
constexpr ipp_tag_t PRINTER_GROUP = IPP_TAG_PRINTER;
constexpr ipp_tag_t JOB_GROUP = IPP_TAG_JOB;

void set_text(char*& slot, const char* value)
{
    char* copy = value ? strdup(value) : nullptr;
    free(slot);
    slot = copy;
}

// A text attribute's value, or null when the attribute has another tag.
const char* text_of(ipp_attribute_t* attr, ipp_tag_t tag)
{
    return ippGetValueTag(attr) == tag ? ippGetString(attr, 0, nullptr) : nullptr;
}

// Looks up name ignoring case among the records of a list.
CupsQueue* find_in(CupsQueue* list, const char* name)
{
    for (CupsQueue* q = list; q; q = q->next)
        if (name && q->name && !strcasecmp(q->name, name))
            return q;
    return nullptr;
}

// The record a printer of a fresh reply goes into: the old record of that
// exact name when a reload keeps one (its holders and options stay valid),
// else a new record.
CupsQueue* take_record(CupsQueue** kept, const char* name)
{
    for (CupsQueue** link = kept; *link; link = &(*link)->next) {
        CupsQueue* q = *link;
        if (strcmp(q->name, name))
            continue;
        *link = q->next;
        for (char** text : {&q->state_message, &q->info, &q->location, &q->uri, &q->device_uri})
            set_text(*text, nullptr);
        q->state = 0;
        q->type = 0;
        q->accepting = 1;
        q->next = nullptr;
        return q;
    }
    auto* q = static_cast<CupsQueue*>(calloc(1, sizeof(CupsQueue)));
    q->name = strdup(name);
    q->accepting = 1;
    return q;
}

// One printer of a Get-Printers reply.
struct PrinterRun {
    const char* name = nullptr;
    int state = 0, type = 0, accepting = 1;
    bool has_state = false, has_accepting = false;
    const char* state_message = nullptr;
    const char* info = nullptr;
    const char* location = nullptr;
    const char* uri = nullptr;
    const char* device_uri = nullptr;

    void take(ipp_attribute_t* attr)
    {
        const char* n = ippGetName(attr);
        ipp_tag_t tag = ippGetValueTag(attr);
        if (!n)
            return;
        if (!strcmp(n, "printer-name") && tag == IPP_TAG_NAME)
            name = ippGetString(attr, 0, nullptr);
        else if (!strcmp(n, "printer-state") && tag == IPP_TAG_ENUM)
            state = ippGetInteger(attr, 0), has_state = true;
        else if (!strcmp(n, "printer-type") && tag == IPP_TAG_ENUM)
            type = ippGetInteger(attr, 0);
        else if (!strcmp(n, "printer-state-message") && tag == IPP_TAG_TEXT)
            state_message = ippGetString(attr, 0, nullptr);
        else if (!strcmp(n, "printer-info") && tag == IPP_TAG_TEXT)
            info = ippGetString(attr, 0, nullptr);
        else if (!strcmp(n, "printer-location") && tag == IPP_TAG_TEXT)
            location = ippGetString(attr, 0, nullptr);
        else if (!strcmp(n, "device-uri") && tag == IPP_TAG_URI)
            device_uri = ippGetString(attr, 0, nullptr);
        else if (!strcmp(n, "printer-uri-supported") && tag == IPP_TAG_URI)
            uri = ippGetString(attr, 0, nullptr);
        else if (!strcmp(n, "printer-is-accepting-jobs") && tag == IPP_TAG_BOOLEAN)
            accepting = ippGetBoolean(attr, 0), has_accepting = true;
    }
};

// Calls fn for every run of consecutive attributes of the group in the reply;
// fn gets the run's first attribute and the one after its end.
template <typename Fn>
void for_each_run(ipp_t* reply, ipp_tag_t group, Fn fn)
{
    ipp_attribute_t* attr = ippFirstAttribute(reply);
    while (attr) {
        if (ippGetGroupTag(attr) != group) {
            attr = ippNextAttribute(reply);
            continue;
        }
        std::vector<ipp_attribute_t*> run;
        for (; attr && ippGetGroupTag(attr) == group; attr = ippNextAttribute(reply))
            run.push_back(attr);
        fn(run);
    }
}

// A Get-Printers request for the given attributes.
ipp_t* printers_request(const std::vector<const char*>& attributes)
{
    ipp_t* request = ipp_create_new_request(CUPS_OP_GET_PRINTERS);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(attributes.size()), nullptr, attributes.data());
    return request;
}

// Sends Get-Printers; the reply on success (an empty one when the scheduler has
// no printers at all), else null after the message.
ipp_t* get_printers(http_t* http, const std::vector<const char*>& attributes, bool* answered)
{
    ipp_t* reply = cupsDoRequest(http, printers_request(attributes), "/", CUPS_User(), cups_settings.password,
                                 nullptr);
    *answered = reply != nullptr;
    if (!reply)
        return nullptr;
    int status = ippGetStatusCode(reply);
    // A scheduler without any queue answers client-error-not-found: an empty list.
    if (!cups_ok(status) && status != CUPS_STATUS_NOT_FOUND) {
        OVK_ErrorMsg("CUPS_BackEnd: get-printers failed: %s\n", CUPS_StatusText(status));
        ippDelete(reply);
        return nullptr;
    }
    return reply;
}

// Fills the queue list from the scheduler, taking records of the same name from kept.
int load_queues(CupsQueue** kept)
{
    pthread_mutex_lock(&cups_queue_mutex);
    http_t* http = CUPS_ConnectOrReport();
    if (!http) {
        pthread_mutex_unlock(&cups_queue_mutex);
        return 0;
    }
    bool answered;
    ipp_t* reply = get_printers(http,
                                {"printer-name", "printer-state", "printer-state-message",
                                 "printer-is-accepting-jobs", "printer-type", "printer-info", "printer-location",
                                 "printer-uri-supported", "device-uri"},
                                &answered);
    if (reply) {
        for_each_run(reply, PRINTER_GROUP, [&](const std::vector<ipp_attribute_t*>& run) {
            PrinterRun p;
            for (ipp_attribute_t* a : run)
                p.take(a);
            if (!p.name)
                return;
            CupsQueue* q = take_record(kept, p.name);
            q->state = p.state;
            q->type = p.type;
            q->accepting = p.accepting;
            set_text(q->state_message, p.state_message);
            set_text(q->info, p.info);
            set_text(q->location, p.location);
            set_text(q->uri, p.uri);
            set_text(q->device_uri, p.device_uri);
            q->next = cups_queues;
            cups_queues = q;
            cups_num_queues++;
        });
    }
    int result = reply != nullptr;
    ippDelete(reply);
    httpClose(http);
    pthread_mutex_unlock(&cups_queue_mutex);
    return result;
}

void free_job(CupsJob* job)
{
    free(job->name);
    free(job->user);
    free(job);
}

// Reloads everything after the scheduler's address or port changed.  Records
// of queues the new scheduler still has are kept, so that every holder of
// one (the registry, the dialog's current queue) stays valid; the others are
// freed, and the library start binds its printers again by name.
void reload()
{
    CupsQueue* old = cups_queues;
    cups_queues = nullptr;
    cups_num_queues = 0;
    for (CupsQueue* q = old; q; q = q->next)
        CUPS_FreeJobs(q, nullptr);
    if (CUPS_StartServer() != 0)
        OVK_ErrorMsg(ovk_tr("Starting cups server failed!\n"));
    load_queues(&old);
    while (old) {
        CupsQueue* next = old->next;
        CUPS_FreeQueue(old);
        old = next;
    }
    jobs_unread = true;
}

// Reads the job lists of all queues when the last load left them unread.
void read_jobs()
{
    if (jobs_unread)
        CUPS_UpdateJobs(nullptr);
}

// Translated "Unknown".
const char* unknown()
{
    return ovk_tr("Unknown");
}

}  // namespace

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

const char* CUPS_User()
{
    return cups_settings.user ? cups_settings.user : OVK_GetUserName();
}

const char* CUPS_RestartScript()
{
    if (cups_settings.restart)
        return cups_settings.restart;
    return access(REDHAT_INIT_SCRIPT, X_OK) == 0 ? REDHAT_INIT_SCRIPT : INIT_SCRIPT;
}

std::string CUPS_Server()
{
    return std::string(cups_settings.address ? cups_settings.address : DEFAULT_ADDRESS) + ":" +
           std::to_string(cups_settings.port ? cups_settings.port : DEFAULT_PORT);
}

std::string CUPS_PrinterURI(const char* name)
{
    return "ipp://" + CUPS_Server() + "/printers/" + (name ? name : "");
}

std::string CUPS_JobURI(int id)
{
    return "ipp://" + CUPS_Server() + "/jobs/" + std::to_string(id);
}

void CUPS_SetSetting(const char* name, const char* value)
{
    CupsSettings& s = cups_settings;
    bool reconnect = false;
    if (!strcmp(name, "user")) {
        if (value && !*value)
            value = nullptr;
        if ((s.user == nullptr) != (value == nullptr) || (value && strcmp(s.user, value)))
            CUPS_ForgetAuthorization();
        set_text(s.user, value);
    } else if (!strcmp(name, "password")) {
        if ((s.password == nullptr) != (value == nullptr) || (value && strcmp(s.password, value)))
            CUPS_ForgetAuthorization();
        set_text(s.password, value);
    } else if (!strcmp(name, "address")) {
        const char* address = value ? value : DEFAULT_ADDRESS;
        reconnect = s.address && strcmp(s.address, address);
        set_text(s.address, address);
    } else if (!strcmp(name, "port")) {
        if (!value)
            return;
        char* end = nullptr;
        long port = strtol(value, &end, 10);
        if (end == value || *end || port < 1 || port > 65535) {
            OVK_ErrorMsg(ovk_tr("The CUPS port \"%s\" is not a number from 1 to 65535; it is ignored."), value);
            return;
        }
        reconnect = s.port && s.port != port;
        s.port = static_cast<int>(port);
    } else if (!strcmp(name, "autorestart")) {
        s.autorestart = value && !strcmp(value, "yes");
    } else if (!strcmp(name, "restart")) {
        set_text(s.restart, value);
    } else if (!strcmp(name, "lpr")) {
        if (value)
            set_text(s.lpr, value);
    }
    if (reconnect) {
        CUPS_ForgetAuthorization();
        reload();
    }
}

const char* CUPS_GetSetting(const char* name)
{
    static char port[16];
    const CupsSettings& s = cups_settings;
    if (!strcmp(name, "user"))
        return s.user;
    if (!strcmp(name, "password"))
        return s.password ? s.password : "";
    if (!strcmp(name, "address"))
        return s.address;
    if (!strcmp(name, "port")) {
        snprintf(port, sizeof port, "%d", s.port);
        return port;
    }
    if (!strcmp(name, "autorestart"))
        return s.autorestart ? "yes" : "no";
    if (!strcmp(name, "restart"))
        return s.restart;
    if (!strcmp(name, "lpr"))
        return s.lpr;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Start and end
// ---------------------------------------------------------------------------

int CUPS_Init()
{
    CupsSettings& s = cups_settings;
    if (cups_queues)
        CUPS_FreeQueues();
    if (!s.user)
        set_text(s.user, OVK_GetUserName());
    if (!s.address)
        set_text(s.address, DEFAULT_ADDRESS);
    if (!s.port)
        s.port = DEFAULT_PORT;
    if (!s.restart)
        set_text(s.restart, CUPS_RestartScript());
    if (!s.lpr)
        set_text(s.lpr, DEFAULT_LPR);
    if (CUPS_StartServer() != 0)
        OVK_ErrorMsg(ovk_tr("Starting cups server failed!\n"));
    int r = CUPS_LoadQueues();
    jobs_unread = true;
    return r;
}

int CUPS_Exit()
{
    CupsSettings& s = cups_settings;
    CUPS_FreeQueues();
    for (char** text : {&s.user, &s.password, &s.address, &s.restart, &s.lpr})
        set_text(*text, nullptr);
    s.port = 0;
    jobs_unread = false;
    CUPS_ForgetAuthorization();
    return 1;
}

// ---------------------------------------------------------------------------
// Queue list
// ---------------------------------------------------------------------------

int CUPS_LoadQueues()
{
    CupsQueue* none = nullptr;
    return load_queues(&none);
}

CupsQueue* CUPS_NewQueue(const char* name)
{
    CupsQueue* none = nullptr;
    CupsQueue* q = take_record(&none, name);
    q->next = cups_queues;
    cups_queues = q;
    cups_num_queues++;
    return q;
}

void CUPS_FreeJobs(CupsQueue* queue, std::string* kept)
{
    for (CupsJob* job = queue->jobs; job;) {
        CupsJob* next = job->next;
        if (kept && job->selected)
            *kept += std::to_string(job->id) + " ";
        free_job(job);
        job = next;
    }
    queue->jobs = nullptr;
    queue->num_jobs = 0;
}

void CUPS_FreeQueue(CupsQueue* queue)
{
    CUPS_FreeJobs(queue, nullptr);
    for (char* text : {queue->name, queue->state_message, queue->info, queue->location, queue->uri,
                       queue->device_uri})
        free(text);
    OVK_FreeCUPSOptions(&queue->handle);
    free(queue);
}

void CUPS_FreeQueues()
{
    while (cups_queues) {
        CupsQueue* next = cups_queues->next;
        CUPS_FreeQueue(cups_queues);
        cups_queues = next;
    }
    cups_num_queues = 0;
}

int CUPS_UpdateQueues()
{
    http_t* http = CUPS_ConnectOrReport();
    if (!http)
        return 0;
    pthread_mutex_lock(&cups_queue_mutex);
    bool answered;
    ipp_t* reply = get_printers(
        http, {"printer-name", "printer-state", "printer-is-accepting-jobs", "printer-state-message"}, &answered);
    if (reply) {
        for_each_run(reply, PRINTER_GROUP, [](const std::vector<ipp_attribute_t*>& run) {
            PrinterRun p;
            for (ipp_attribute_t* a : run)
                p.take(a);
            CupsQueue* q = cups_queue(CUPS_FindQueue(p.name));
            if (!q)
                return;
            q->state = p.has_state ? p.state : 3;
            set_text(q->state_message, p.state_message);
            if (p.has_accepting)
                q->accepting = p.accepting;
        });
    }
    int result = reply != nullptr;
    ippDelete(reply);
    httpClose(http);
    pthread_mutex_unlock(&cups_queue_mutex);
    return result;
}

void CUPS_UpdateJobs(QueueHandle* handle)
{
    pthread_mutex_lock(&cups_job_mutex);
    // While the lists of all queues are unread, one queue's refresh reads them all.
    CupsQueue* only = jobs_unread ? nullptr : cups_queue(handle);
    jobs_unread = false;
    std::string kept = " ";
    for (CupsQueue* q = only ? only : cups_queues; q; q = only ? nullptr : q->next)
        CUPS_FreeJobs(q, &kept);

    http_t* http = CUPS_ConnectOrReport();
    if (http) {
        static const char* const attributes[] = {"job-id", "job-k-octets", "time-at-creation", "job-printer-uri",
                                                 "job-originating-user-name", "job-name", "job-state"};
        ipp_t* request = ipp_create_new_request(CUPS_OP_GET_JOBS);
        std::string uri = only ? CUPS_PrinterURI(only->name) : "ipp://" + CUPS_Server() + "/";
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, CUPS_User());
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                      static_cast<int>(sizeof attributes / sizeof attributes[0]), nullptr, attributes);
        ipp_t* reply = cupsDoRequest(http, request, "/", CUPS_User(), cups_settings.password, nullptr);
        if (reply && !cups_ok(ippGetStatusCode(reply)) && static_cast<int>(ippGetStatusCode(reply)) != CUPS_STATUS_NOT_FOUND) {
            OVK_ErrorMsg("CUPS_BackEnd: get-jobs failed: %s\n", CUPS_StatusText(ippGetStatusCode(reply)));
        } else if (reply) {
            bool debug = OVK_PrintDebug();
            for_each_run(reply, JOB_GROUP, [&](const std::vector<ipp_attribute_t*>& run) {
                auto* job = static_cast<CupsJob*>(calloc(1, sizeof(CupsJob)));
                CupsQueue* target = only;
                for (ipp_attribute_t* a : run) {
                    const char* n = ippGetName(a);
                    if (!n)
                        continue;
                    if (debug)
                        fprintf(stderr, "IPP job attribute: %s\n", n);
                    ipp_tag_t tag = ippGetValueTag(a);
                    if (!strcmp(n, "job-id") && tag == IPP_TAG_INTEGER) {
                        job->id = ippGetInteger(a, 0);
                        job->selected = kept.find(" " + std::to_string(job->id) + " ") != std::string::npos;
                    } else if (!strcmp(n, "job-k-octets") && tag == IPP_TAG_INTEGER) {
                        job->size = ippGetInteger(a, 0) * 1024;
                    } else if (!strcmp(n, "time-at-creation") && tag == IPP_TAG_INTEGER) {
                        job->created = ippGetInteger(a, 0);
                    } else if (!strcmp(n, "job-state") && tag == IPP_TAG_ENUM) {
                        job->state = ippGetInteger(a, 0);
                    } else if (const char* printer = text_of(a, IPP_TAG_URI);
                               printer && !strcmp(n, "job-printer-uri")) {
                        if (debug)
                            fprintf(stderr, "job-printer-uri: %s\n", printer);
                        if (!target) {
                            const char* slash = strrchr(printer, '/');
                            target = cups_queue(CUPS_FindQueue(slash ? slash + 1 : printer));
                        }
                    } else if (const char* user = text_of(a, IPP_TAG_NAME);
                               user && !strcmp(n, "job-originating-user-name")) {
                        set_text(job->user, user);
                    } else if (const char* title = text_of(a, IPP_TAG_NAME); title && !strcmp(n, "job-name")) {
                        set_text(job->name, title);
                    }
                }
                if (debug)
                    fputs("End of job attrs\n", stderr);
                if (!target) {
                    free_job(job);
                    return;
                }
                job->next = target->jobs;
                target->jobs = job;
                target->num_jobs++;
            });
        }
        ippDelete(reply);
        httpClose(http);
    }
    pthread_mutex_unlock(&cups_job_mutex);
}

// ---------------------------------------------------------------------------
// Reading slots
// ---------------------------------------------------------------------------

QueueHandle* CUPS_GetFirstQueue()
{
    return cups_handle(cups_queues);
}

QueueHandle* CUPS_GetNextQueue(QueueHandle* queue)
{
    return queue ? cups_handle(cups_queue(queue)->next) : nullptr;
}

int CUPS_GetNumQueues()
{
    return cups_num_queues;
}

QueueHandle* CUPS_FindQueue(const char* name)
{
    return cups_handle(find_in(cups_queues, name));
}

int CUPS_CompareQueueName(QueueHandle* queue, const char* name)
{
    const char* own = queue ? cups_queue(queue)->name : nullptr;
    return own && name ? strcmp(own, name) : 1;
}

int CUPS_GetQueueStatus(QueueHandle* handle)
{
    CupsQueue* q = cups_queue(handle);
    if (!q)
        return OVK_QUEUE_UNKNOWN;
    switch (q->state) {
    case 3:
        return OVK_QUEUE_IDLE;
    case 4:
        return OVK_QUEUE_PROCESSING;
    case 5:
        return OVK_QUEUE_STOPPED;
    default:
        return q->accepting ? OVK_QUEUE_UNKNOWN : OVK_QUEUE_DISABLED;
    }
}

const char* CUPS_GetQueueStatusText(QueueHandle* handle)
{
    static const char* const texts[] = {"Unknown", "Idle", "Processing", "Stopped", "Disabled"};
    return ovk_tr(texts[CUPS_GetQueueStatus(handle)]);
}

const char* CUPS_GetQueueLocation(QueueHandle* handle)
{
    CupsQueue* q = cups_queue(handle);
    return q && q->location ? q->location : unknown();
}

const char* CUPS_GetQueueDescription(QueueHandle* handle)
{
    CupsQueue* q = cups_queue(handle);
    return q && q->info ? q->info : unknown();
}

const char* CUPS_GetQueueDevice(QueueHandle* handle)
{
    CupsQueue* q = cups_queue(handle);
    if (!q || !q->uri)
        return unknown();
    return q->device_uri ? q->device_uri : q->uri;
}

const char* CUPS_GetQueueTypeText(QueueHandle* handle)
{
    CupsQueue* q = cups_queue(handle);
    if (!q)
        return unknown();
    if (q->type & 1)
        return ovk_tr("Class");
    if ((q->type & 2) || CUPS_IsRemoteQueue(handle))
        return ovk_tr("Remote");
    return ovk_tr("Local");
}

const char* CUPS_GetQueueName(QueueHandle* handle)
{
    CupsQueue* q = cups_queue(handle);
    return q && q->name ? q->name : "";
}

int CUPS_IsRemoteQueue(QueueHandle* handle)
{
    CupsQueue* q = cups_queue(handle);
    if (!q)
        return 0;
    if (!q->device_uri)
        return 1;
    for (const char* scheme : {"ipp", "lpd", "socket", "http", "smb"})
        if (!strncmp(q->device_uri, scheme, strlen(scheme)))
            return 1;
    return 0;
}

int CUPS_GetNumJobs(QueueHandle* handle)
{
    if (!handle)
        return 0;
    read_jobs();
    return cups_queue(handle)->num_jobs;
}

JobHandle* CUPS_GetFirstJob(QueueHandle* handle)
{
    if (!handle)
        return nullptr;
    read_jobs();
    return cups_job_handle(cups_queue(handle)->jobs);
}

JobHandle* CUPS_GetNextJob(JobHandle* job)
{
    return job ? cups_job_handle(cups_job(job)->next) : nullptr;
}

const char* CUPS_GetJobName(JobHandle* job)
{
    return cups_job(job)->name ? cups_job(job)->name : "";
}

const char* CUPS_GetJobUser(JobHandle* job)
{
    return cups_job(job)->user ? cups_job(job)->user : "";
}

const char* CUPS_GetJobStatusText(JobHandle* job)
{
    static const char* const texts[] = {"Pending", "Held", "Processing", "Stopped", "Cancelled", "Aborted",
                                        "Completed"};
    int state = cups_job(job)->state;
    return state >= 3 && state <= 9 ? ovk_tr(texts[state - 3]) : "";
}

int CUPS_GetJobID(JobHandle* job)
{
    return cups_job(job)->id;
}

int CUPS_GetJobSize(JobHandle* job)
{
    return cups_job(job)->size;
}

void CUPS_SelectJob(JobHandle* job)
{
    cups_job(job)->selected = 1;
}

void CUPS_UnselectJob(JobHandle* job)
{
    cups_job(job)->selected = 0;
}

int CUPS_IsJobSelected(JobHandle* job)
{
    return cups_job(job)->selected;
}

}  // namespace ovk
