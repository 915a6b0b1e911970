// The descriptors of the LPRng and BSD LPR adapters: the same LPR_
// functions in every slot but the start (0), which tells the adapter which
// spooler it drives, the default queue (14, 15) and the disabled test (43),
// which follow each spooler's own rules.
#include "lpr.h"

namespace ovk {

namespace {

constexpr PrintingSystemBackend lpr_descriptor(int id, const char* name, int (*init)(),
                                               QueueHandle* (*get_default)(), int (*set_default)(QueueHandle*),
                                               int (*is_disabled)(QueueHandle*))
{
    return {
        .id = id,
        .name = name,
        .Init = init,
        .Exit = LPR_Exit,
        .KeepsQueues = LPR_KeepsQueues,
        .CanAdminister = LPR_CanAdminister,
        .IsExtendedSpooler = LPR_IsExtendedSpooler,
        .UpdateQueues = LPR_UpdateQueues,
        .UpdateJobs = LPR_UpdateJobs,
        .SetSetting = LPR_SetSetting,
        .GetSetting = LPR_GetSetting,
        .GetFirstQueue = LPR_GetFirstQueue,
        .GetNextQueue = LPR_GetNextQueue,
        .GetNumQueues = LPR_GetNumQueues,
        .FindQueue = LPR_FindQueue,
        .CompareQueueName = LPR_CompareQueueName,
        .GetDefaultQueue = get_default,
        .SetDefaultQueue = set_default,
        .SetUserDefaultQueue = LPR_SetUserDefaultQueue,
        .GetQueueStatus = LPR_GetQueueStatus,
        .GetQueueStatusText = LPR_GetQueueStatusText,
        .GetQueueLocation = LPR_GetQueueLocation,
        .GetQueueDescription = LPR_GetQueueDescription,
        .GetQueueDevice = LPR_GetQueueDevice,
        .GetQueueTypeText = LPR_GetQueueTypeText,
        .GetQueueName = LPR_GetQueueName,
        .IsRemoteQueue = LPR_IsRemoteQueue,
        .GetNumQueueAliases = LPR_GetNumQueueAliases,
        .GetQueueAlias = LPR_GetQueueAlias,
        .GetNumJobs = LPR_GetNumJobs,
        .GetFirstJob = LPR_GetFirstJob,
        .GetNextJob = LPR_GetNextJob,
        .GetJobName = LPR_GetJobName,
        .GetJobUser = LPR_GetJobUser,
        .GetJobStatusText = LPR_GetJobStatusText,
        .GetJobID = LPR_GetJobID,
        .GetJobSize = LPR_GetJobSize,
        .SelectJob = LPR_SelectJob,
        .UnselectJob = LPR_UnselectJob,
        .IsJobSelected = LPR_IsJobSelected,
        .CancelJob = LPR_CancelJob,
        .HoldJob = LPR_HoldJob,
        .ReleaseJob = LPR_ReleaseJob,
        .EnableQueue = LPR_EnableQueue,
        .DisableQueue = LPR_DisableQueue,
        .IsQueueDisabled = is_disabled,
        .MoveJob = LPR_MoveJob,
        .PrintFile = LPR_PrintFile,
        .SaveQueueOptions = LPR_SaveQueueOptions,
        .AddQueue = LPR_AddQueue,
        .UpdateQueuePPD = LPR_UpdateQueuePPD,
        .DeleteQueue = LPR_DeleteQueue,
    };
}

}  // namespace

const PrintingSystemBackend lprng_backend = lpr_descriptor(OVK_SYSTEM_LPRNG, "LPRng", LPR_InitLPRng,
                                                           LPR_GetDefaultQueueLPRng, LPR_SetDefaultQueueLPRng,
                                                           LPR_IsQueueDisabledLPRng);
const PrintingSystemBackend bsd_backend = lpr_descriptor(OVK_SYSTEM_BSD, "BSD LPR", LPR_InitBSD,
                                                         LPR_GetDefaultQueueBSD, LPR_SetDefaultQueueBSD,
                                                         LPR_IsQueueDisabledBSD);

}  // namespace ovk
