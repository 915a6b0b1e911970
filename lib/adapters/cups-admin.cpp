// The CUPS adapter's commands: the default queue, job and queue control,
// moving jobs, creating and deleting queues and sending a queue's PPD over
// IPP; printing through lp and the queue and user defaults through
// lpoptions; and the constant slots.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <string>
#include <vector>

#include "cups-ipp.h"

namespace ovk {

namespace {

constexpr int MAX_JOB_OPTIONS = 100;
constexpr int MIN_PRIORITY = 1, MAX_PRIORITY = 100;

// Runs a CUPS client program (found through PATH when the name has no '/')
// against the configured scheduler, after its own arguments "-h address:port";
// its standard input is in_fd (0: the caller's).  1 when it exited with 0.
int run_client(const char* program, std::vector<std::string> args, int in_fd = 0)
{
    std::vector<std::string> words = {program, "-h", CUPS_Server()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv = ovk_argv(words);
    return OVK_ExecProgramV(program, 1, in_fd, 0, 0, 0, argv.data()) == 0;
}

// A request to the scheduler's "/admin/" with the printer URI as its only
// operation attribute.
ipp_t* printer_request(int operation, const std::string& uri)
{
    ipp_t* request = ipp_create_new_request(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    return request;
}

// The reason a refused job or queue command gives, by its status.
void report_refusal(int status, int job_id)
{
    if (status == CUPS_STATUS_NOT_AUTHORIZED)
        OVK_ErrorMsg(ovk_tr("Not authorized to modify job(s)!\n"));
    else if (status == CUPS_STATUS_FORBIDDEN)
        OVK_ErrorMsg(ovk_tr("You don't own job ID %d!\n"), job_id);
    else if (status == CUPS_STATUS_NOT_FOUND)
        OVK_ErrorMsg(ovk_tr("lprm: Job or printer not found!\n"));
    else if (status == CUPS_STATUS_NOT_POSSIBLE)
        OVK_ErrorMsg(ovk_tr("Job ID %d cannot be changed in its present state!\n"), job_id);
    else
        OVK_ErrorMsg(ovk_tr("Unable to modify job(s)!\n"));
}

}  // namespace

// ---------------------------------------------------------------------------
// Constant slots
// ---------------------------------------------------------------------------

int CUPS_KeepsQueues()
{
    return 1;
}

int CUPS_IsExtendedSpooler()
{
    return 1;
}

int CUPS_GetNumQueueAliases(QueueHandle*)
{
    return 0;
}

const char* CUPS_GetQueueAlias(QueueHandle*, int)
{
    return nullptr;
}

// ---------------------------------------------------------------------------
// Administration test and default queues
// ---------------------------------------------------------------------------

int CUPS_CanAdminister()
{
    http_t* http = CUPS_Connect();
    if (!http)
        return 0;
    ipp_t* reply = nullptr;
    CUPS_Send(http, ipp_create_new_request(CUPS_OP_GET_DEFAULT), "/admin/", nullptr, nullptr, &reply);
    // Without a default queue the permitted request finds nothing.
    int status = reply ? ippGetStatusCode(reply) : cupsLastError();
    int ok = reply && (cups_ok(status) || status == CUPS_STATUS_NOT_FOUND);
    ippDelete(reply);
    httpClose(http);
    return ok;
}

QueueHandle* CUPS_GetDefaultQueue()
{
    QueueHandle* found = nullptr;
    if (http_t* http = CUPS_Connect()) {
        ipp_t* reply = cupsDoRequest(http, ipp_create_new_request(CUPS_OP_GET_DEFAULT), "/", CUPS_User(),
                                     cups_settings.password, nullptr);
        if (reply) {
            ipp_attribute_t* name = ippFindAttribute(reply, "printer-name", IPP_TAG_NAME);
            if (name)
                found = CUPS_FindQueue(ippGetString(name, 0, nullptr));
            ippDelete(reply);
        } else {
            OVK_ErrorMsg(ovk_tr("Unable to get default queue from CUPS deamon"));
        }
        httpClose(http);
    }
    if (!found) {
        const char* lpdest = getenv("LPDEST");
        const char* printer = getenv("PRINTER");
        if (lpdest)
            found = CUPS_FindQueue(lpdest);
        else if (printer && strcmp(printer, "lp"))
            found = CUPS_FindQueue(printer);
    }
    return found ? found : CUPS_GetFirstQueue();
}

int CUPS_SetDefaultQueue(QueueHandle* handle)
{
    if (!handle)
        return 0;
    const char* name = CUPS_GetQueueName(handle);
    OVK_SetOption("vexmo-default-printer", name);
    OVK_SaveConfig();
    http_t* http = CUPS_Connect();
    if (!http)
        return 0;
    int ok = CUPS_Send(http, printer_request(CUPS_OP_SET_DEFAULT, CUPS_PrinterURI(name)), "/admin/", nullptr,
                       "set-default failed: %s\n");
    httpClose(http);
    return ok;
}

int CUPS_SetUserDefaultQueue(QueueHandle* handle)
{
    if (!handle)
        return 0;
    return run_client("lpoptions", {"-d", CUPS_GetQueueName(handle)});
}

// ---------------------------------------------------------------------------
// Job and queue commands
// ---------------------------------------------------------------------------

int CUPS_JobRequest(QueueHandle*, JobHandle* job, int operation)
{
    if (!job)
        return 0;
    http_t* http = CUPS_ConnectOrReport();
    if (!http)
        return 0;
    int id = CUPS_GetJobID(job);
    ipp_t* request = ipp_create_new_request(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, CUPS_JobURI(id).c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, CUPS_User());
    ipp_t* reply = nullptr;
    int ok = CUPS_Send(http, request, "/jobs/", nullptr, nullptr, &reply);
    if (reply && !ok)
        report_refusal(ippGetStatusCode(reply), id);
    ippDelete(reply);
    httpClose(http);
    return ok;
}

int CUPS_CancelJob(QueueHandle* queue, JobHandle* job)
{
    return CUPS_JobRequest(queue, job, CUPS_OP_CANCEL_JOB);
}

int CUPS_HoldJob(QueueHandle* queue, JobHandle* job)
{
    return CUPS_JobRequest(queue, job, CUPS_OP_HOLD_JOB);
}

int CUPS_ReleaseJob(QueueHandle* queue, JobHandle* job)
{
    return CUPS_JobRequest(queue, job, CUPS_OP_RELEASE_JOB);
}

int CUPS_PrinterRequest(QueueHandle* queue, int operation)
{
    if (!queue)
        return 0;
    http_t* http = CUPS_ConnectOrReport();
    if (!http)
        return 0;
    int ok = CUPS_Send(http, printer_request(operation, CUPS_PrinterURI(CUPS_GetQueueName(queue))), "/admin/",
                       nullptr, "pause-printer failed: %s\n");
    httpClose(http);
    return ok;
}

int CUPS_EnableQueue(QueueHandle* queue)
{
    if (!CUPS_PrinterRequest(queue, CUPS_OP_ACCEPT_JOBS) || !CUPS_PrinterRequest(queue, CUPS_OP_RESUME_PRINTER))
        return 0;
    cups_queue(queue)->accepting = 1;
    return 1;
}

int CUPS_DisableQueue(QueueHandle* queue)
{
    if (!CUPS_PrinterRequest(queue, CUPS_OP_REJECT_JOBS) || !CUPS_PrinterRequest(queue, CUPS_OP_PAUSE_PRINTER))
        return 0;
    cups_queue(queue)->accepting = 0;
    return 1;
}

int CUPS_IsQueueDisabled(QueueHandle* queue)
{
    CupsQueue* q = cups_queue(queue);
    return q->state == 5 || !q->accepting;
}

int CUPS_MoveJob(QueueHandle*, QueueHandle* to, JobHandle* job)
{
    if (!to || !job)
        return 0;
    http_t* http = CUPS_ConnectOrReport();
    if (!http)
        return 0;
    ipp_t* request = ipp_create_new_request(CUPS_OP_MOVE_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr,
                 CUPS_JobURI(CUPS_GetJobID(job)).c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, OVK_GetUserName());
    ippAddString(request, IPP_TAG_JOB, IPP_TAG_URI, "job-printer-uri", nullptr,
                 CUPS_PrinterURI(CUPS_GetQueueName(to)).c_str());
    int ok = CUPS_Send(http, request, "/jobs", nullptr, "move-job failed: %s\n");
    httpClose(http);
    return ok;
}

// ---------------------------------------------------------------------------
// Creating and deleting queues
// ---------------------------------------------------------------------------

QueueHandle* CUPS_AddQueue(const char* name, const char* description, const char* device_uri,
                           const char* location, const char* ppd_file, const char*)
{
    if (!name || !*name || !device_uri)
        return nullptr;
    http_t* http = CUPS_Connect();
    if (!http)
        return nullptr;
    std::string uri = CUPS_PrinterURI(name);
    std::string device = device_uri[0] == '/' ? std::string("file:") + device_uri : device_uri;
    ipp_t* request = printer_request(CUPS_OP_ADD_MODIFY_PRINTER, uri);
    ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
    ippAddBoolean(request, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-info", nullptr, description ? description : "");
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-location", nullptr, location ? location : "");
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, device.c_str());
    int ok = CUPS_Send(http, request, "/admin/", ppd_file, "add-printer failed: %s\n");
    httpClose(http);
    if (!ok)
        return nullptr;
    CupsQueue* q = CUPS_NewQueue(name);
    q->info = strdup(description ? description : "");
    q->location = strdup(location ? location : "");
    q->device_uri = strdup(device.c_str());
    q->uri = strdup(uri.c_str());
    q->state = 0;
    return cups_handle(q);
}

int CUPS_SendQueuePPD(const char* name, const char* ppd_file)
{
    http_t* http = CUPS_Connect();
    if (!http)
        return 0;
    int ok = CUPS_Send(http, printer_request(CUPS_OP_ADD_MODIFY_PRINTER, CUPS_PrinterURI(name)), "/admin/",
                       ppd_file, "add-printer failed: %s\n");
    httpClose(http);
    return ok;
}

int CUPS_DeleteQueue(QueueHandle* handle)
{
    CupsQueue* queue = cups_queue(handle);
    if (!queue)
        return 0;
    http_t* http = CUPS_Connect();
    if (!http)
        return 0;
    std::string uri = queue->uri ? queue->uri : CUPS_PrinterURI(queue->name);
    int ok = CUPS_Send(http, printer_request(CUPS_OP_DELETE_PRINTER, uri), "/admin/", nullptr,
                       "delete-printer failed: %s\n");
    httpClose(http);
    if (!ok)
        return 0;
    for (CupsQueue** link = &cups_queues; *link; link = &(*link)->next) {
        if (*link == queue) {
            *link = queue->next;
            cups_num_queues--;
            CUPS_FreeQueue(queue);
            break;
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Printing and queue defaults
// ---------------------------------------------------------------------------

int CUPS_PrintFile(QueueHandle* queue, const char* file, int copies, int priority, int is_eps)
{
    if (!queue || (is_eps && !file))
        return 0;
    char* built[MAX_JOB_OPTIONS + 1];
    int n = OVK_BuildOptions(queue, built, MAX_JOB_OPTIONS);
    std::vector<std::string> args = {"-d", CUPS_GetQueueName(queue),
                                     "-n", std::to_string(std::max(copies, 1)),
                                     "-p", std::to_string(std::clamp(priority, MIN_PRIORITY, MAX_PRIORITY))};
    for (int i = 0; i < n; i++) {
        args.push_back("-o");
        args.push_back(built[i]);
    }
    OVK_FreeBuiltOptions(built);
    const char* lp = cups_settings.lpr ? cups_settings.lpr : "/usr/bin/lp";

    if (!is_eps) {
        if (file) {
            args.push_back("--");
            args.push_back(file);
        }
        return run_client(lp, args);
    }
    if (OVK_PrintDebug())
        fprintf(stderr, "%s is an EPS file!\n", file);
    FILE* ps = OVK_CallGhostscript(nullptr, "ps2write", file, nullptr);
    if (!ps) {
        OVK_ErrorMsg(ovk_tr("Unable to send EPS data to GhostScript."));
        return 0;
    }
    // The launcher closes what it is handed; the stream keeps its own descriptor.
    int in_fd = dup(fileno(ps));
    int ok = in_fd >= 0 && run_client(lp, args, in_fd);
    int gs_status = OVK_CloseStream(ps);
    if (gs_status != 0) {
        OVK_ErrorMsg(ovk_tr("Ghostscript could not convert the EPS file %s (status %d)."), file, gs_status);
        return 0;
    }
    return ok;
}

int CUPS_SaveQueueOptions(QueueHandle* queue, int count, const char** options)
{
    if (!queue)
        return 0;
    const char* name = CUPS_GetQueueName(queue);
    if (!run_client("lpoptions", {"-x", name}))
        return 0;
    std::vector<std::string> args = {"-p", name};
    for (int i = 0; i < count; i++) {
        args.push_back("-o");
        args.push_back(options[i]);
    }
    return run_client("lpoptions", args);
}

}  // namespace ovk
