// Private header of the CUPS adapter: its settings, the queue and job
// records, the two list locks, the request layer's entry points and every
// CUPS_ function of the descriptor.  It names no libcups type, so that the
// PPD rewrite (which includes the PPD engine's header) and the IPP code
// (which includes libcups's) stay apart.
#ifndef OVK_CUPS_ADAPTER_H
#define OVK_CUPS_ADAPTER_H

#include <pthread.h>

#include <cstdio>
#include <string>

#include "ovk-private.h"
#include "printsys.h"

namespace ovk {

// One printer or class of the scheduler; its handle is what the core holds.
struct CupsJob;
struct CupsQueue {
    QueueHandle handle;   // handle.options: the queue's job-option list
    char* name;           // printer-name
    int state;            // printer-state: 3 idle, 4 processing, 5 stopped; 0 unknown
    int type;             // printer-type bits: 1 a class, 2 remote
    int accepting;        // printer-is-accepting-jobs (1 when not reported)
    char* state_message;  // printer-state-message, or null
    char* info;           // printer-info, or null
    char* location;       // printer-location, or null
    char* uri;            // printer-uri-supported, or null
    char* device_uri;     // device-uri, or null
    int num_jobs;
    CupsJob* jobs;        // newest of the reply first
    CupsQueue* next;
};

// One job of a queue.
struct CupsJob {
    int id;          // job-id
    int created;     // time-at-creation
    int state;       // job-state: 3 pending … 9 completed
    char* name;      // job-name, or null
    char* user;      // job-originating-user-name, or null
    int size;        // job-k-octets times 1024
    int selected;    // the caller's selection mark
    CupsJob* next;
};

// The records behind the handles, and back.
inline CupsQueue* cups_queue(QueueHandle* handle)
{
    return reinterpret_cast<CupsQueue*>(handle);
}
inline QueueHandle* cups_handle(CupsQueue* queue)
{
    return queue ? &queue->handle : nullptr;
}
inline CupsJob* cups_job(JobHandle* handle)
{
    return reinterpret_cast<CupsJob*>(handle);
}
inline JobHandle* cups_job_handle(CupsJob* job)
{
    return reinterpret_cast<JobHandle*>(job);
}

// IPP status codes the adapter tests.
enum {
    CUPS_STATUS_OK_LAST = 0x0002,          // this and below: success
    CUPS_STATUS_FORBIDDEN = 0x0401,
    CUPS_STATUS_NOT_AUTHORIZED = 0x0403,
    CUPS_STATUS_NOT_POSSIBLE = 0x0404,
    CUPS_STATUS_NOT_FOUND = 0x0406,
    CUPS_STATUS_INTERNAL_ERROR = 0x0500,
    CUPS_STATUS_UNAVAILABLE = 0x0502,
};

// IPP operations the adapter sends.
enum {
    CUPS_OP_CANCEL_JOB = 0x0008,
    CUPS_OP_GET_JOBS = 0x000A,
    CUPS_OP_HOLD_JOB = 0x000C,
    CUPS_OP_RELEASE_JOB = 0x000D,
    CUPS_OP_PAUSE_PRINTER = 0x0010,
    CUPS_OP_RESUME_PRINTER = 0x0011,
    CUPS_OP_GET_DEFAULT = 0x4001,
    CUPS_OP_GET_PRINTERS = 0x4002,
    CUPS_OP_ADD_MODIFY_PRINTER = 0x4003,
    CUPS_OP_DELETE_PRINTER = 0x4004,
    CUPS_OP_ACCEPT_JOBS = 0x4008,
    CUPS_OP_REJECT_JOBS = 0x4009,
    CUPS_OP_SET_DEFAULT = 0x400A,
    CUPS_OP_MOVE_JOB = 0x400D,
};

// ---------------------------------------------------------------------------
// Settings (cups-queues.cpp)
// ---------------------------------------------------------------------------

// The adapter's settings; texts are private copies, null when unset.
struct CupsSettings {
    char* user;
    char* password;
    char* address;
    int port;          // 0 when unset
    int autorestart;   // on at process start
    char* restart;
    char* lpr;
};
extern CupsSettings cups_settings;

// The user for authentication and job commands: the setting, else the login name.
const char* CUPS_User();
// The scheduler's init script: the setting, else the system's.
const char* CUPS_RestartScript();
// "address:port" for the -h option of lp and lpoptions.
std::string CUPS_Server();
// "ipp://address:port/printers/<name>".
std::string CUPS_PrinterURI(const char* name);
// "ipp://address:port/jobs/<id>".
std::string CUPS_JobURI(int id);

// ---------------------------------------------------------------------------
// Request layer (cups-request.cpp)
// ---------------------------------------------------------------------------

// The IPP status of the last request.
int cupsLastError();
// 0 when a cupsd runs or was started; else the init script's status, or -1.
int CUPS_StartServer();
// Forgets the stored authorization (credentials never go to another server).
void CUPS_ForgetAuthorization();
// The text of an IPP status.
const char* CUPS_StatusText(int status);
// The natural-language tag of the current locale ("en" for C and POSIX).
std::string CUPS_LanguageTag();

// ---------------------------------------------------------------------------
// Queues and jobs (cups-queues.cpp)
// ---------------------------------------------------------------------------

extern CupsQueue* cups_queues;
extern int cups_num_queues;
extern pthread_mutex_t cups_queue_mutex;
extern pthread_mutex_t cups_job_mutex;

// Builds the queue list from the scheduler; 1 when it answered.
int CUPS_LoadQueues();
// Frees the queue's jobs; with a list, the ids of selected ones are kept in it first.
void CUPS_FreeJobs(CupsQueue* queue, std::string* kept);
// Frees a queue record with its jobs, texts and option list.
void CUPS_FreeQueue(CupsQueue* queue);
// Frees every queue record.
void CUPS_FreeQueues();
// Puts a new record at the head of the queue list.
CupsQueue* CUPS_NewQueue(const char* name);

int CUPS_Init();
int CUPS_Exit();
int CUPS_UpdateQueues();
void CUPS_UpdateJobs(QueueHandle* queue);
void CUPS_SetSetting(const char* name, const char* value);
const char* CUPS_GetSetting(const char* name);
QueueHandle* CUPS_GetFirstQueue();
QueueHandle* CUPS_GetNextQueue(QueueHandle* queue);
int CUPS_GetNumQueues();
QueueHandle* CUPS_FindQueue(const char* name);
int CUPS_CompareQueueName(QueueHandle* queue, const char* name);
int CUPS_GetQueueStatus(QueueHandle* queue);
const char* CUPS_GetQueueStatusText(QueueHandle* queue);
const char* CUPS_GetQueueLocation(QueueHandle* queue);
const char* CUPS_GetQueueDescription(QueueHandle* queue);
const char* CUPS_GetQueueDevice(QueueHandle* queue);
const char* CUPS_GetQueueTypeText(QueueHandle* queue);
const char* CUPS_GetQueueName(QueueHandle* queue);
int CUPS_IsRemoteQueue(QueueHandle* queue);
int CUPS_GetNumJobs(QueueHandle* queue);
JobHandle* CUPS_GetFirstJob(QueueHandle* queue);
JobHandle* CUPS_GetNextJob(JobHandle* job);
const char* CUPS_GetJobName(JobHandle* job);
const char* CUPS_GetJobUser(JobHandle* job);
const char* CUPS_GetJobStatusText(JobHandle* job);
int CUPS_GetJobID(JobHandle* job);
int CUPS_GetJobSize(JobHandle* job);
void CUPS_SelectJob(JobHandle* job);
void CUPS_UnselectJob(JobHandle* job);
int CUPS_IsJobSelected(JobHandle* job);

// ---------------------------------------------------------------------------
// Administration and printing (cups-admin.cpp, cups-ppd.cpp)
// ---------------------------------------------------------------------------

int CUPS_KeepsQueues();
int CUPS_CanAdminister();
int CUPS_IsExtendedSpooler();
QueueHandle* CUPS_GetDefaultQueue();
int CUPS_SetDefaultQueue(QueueHandle* queue);
int CUPS_SetUserDefaultQueue(QueueHandle* queue);
int CUPS_GetNumQueueAliases(QueueHandle* queue);
const char* CUPS_GetQueueAlias(QueueHandle* queue, int n);
int CUPS_CancelJob(QueueHandle* queue, JobHandle* job);
int CUPS_HoldJob(QueueHandle* queue, JobHandle* job);
int CUPS_ReleaseJob(QueueHandle* queue, JobHandle* job);
int CUPS_EnableQueue(QueueHandle* queue);
int CUPS_DisableQueue(QueueHandle* queue);
int CUPS_IsQueueDisabled(QueueHandle* queue);
int CUPS_MoveJob(QueueHandle* from, QueueHandle* to, JobHandle* job);
int CUPS_PrintFile(QueueHandle* queue, const char* file, int copies, int priority, int is_eps);
int CUPS_SaveQueueOptions(QueueHandle* queue, int count, const char** options);
QueueHandle* CUPS_AddQueue(const char* name, const char* description, const char* device_uri,
                           const char* location, const char* ppd_file, const char* language);
int CUPS_UpdateQueuePPD(Printer* printer);
int CUPS_DeleteQueue(QueueHandle* queue);

// Job command (Cancel, Hold, Release) for the job; 1 on success.
int CUPS_JobRequest(QueueHandle* queue, JobHandle* job, int operation);
// Queue state command for the queue; 1 on success.
int CUPS_PrinterRequest(QueueHandle* queue, int operation);
// Sends a PPD file to the queue of that name (CUPS-Add-Modify-Printer); 1 on success.
int CUPS_SendQueuePPD(const char* name, const char* ppd_file);
// Reads a line ended by LF, CR or CRLF (not stored) into buffer; null at end of file.
char* CUPS_ReadLine(char* buffer, int size, FILE* stream);

}  // namespace ovk

#endif
