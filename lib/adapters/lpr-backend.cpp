// The descriptors of the LPRng and BSD LPR adapters: the same LPR_
// functions in every slot but the default queue (14, 15) and the disabled
// test (43), which follow each spooler's own rules.
#include "lpr.h"

namespace ovk {

namespace {

constexpr PrintingSystemBackend lpr_descriptor(int id, const char* name, QueueHandle* (*get_default)(),
                                               int (*set_default)(QueueHandle*),
                                               int (*is_disabled)(QueueHandle*))
{
    return {id,
            name,
            LPR_Init,
            LPR_Exit,
            LPR_KeepsQueues,
            LPR_CanAdminister,
            LPR_IsExtendedSpooler,
            LPR_UpdateQueues,
            LPR_UpdateJobs,
            LPR_SetSetting,
            LPR_GetSetting,
            LPR_GetFirstQueue,
            LPR_GetNextQueue,
            LPR_GetNumQueues,
            LPR_FindQueue,
            LPR_CompareQueueName,
            get_default,
            set_default,
            LPR_SetUserDefaultQueue,
            LPR_GetQueueStatus,
            LPR_GetQueueStatusText,
            LPR_GetQueueLocation,
            LPR_GetQueueDescription,
            LPR_GetQueueDevice,
            LPR_GetQueueTypeText,
            LPR_GetQueueName,
            LPR_IsRemoteQueue,
            LPR_GetNumQueueAliases,
            LPR_GetQueueAlias,
            LPR_GetNumJobs,
            LPR_GetFirstJob,
            LPR_GetNextJob,
            LPR_GetJobName,
            LPR_GetJobUser,
            LPR_GetJobStatusText,
            LPR_GetJobID,
            LPR_GetJobSize,
            LPR_SelectJob,
            LPR_UnselectJob,
            LPR_IsJobSelected,
            LPR_CancelJob,
            LPR_HoldJob,
            LPR_ReleaseJob,
            LPR_EnableQueue,
            LPR_DisableQueue,
            is_disabled,
            LPR_MoveJob,
            LPR_PrintFile,
            LPR_SaveQueueOptions,
            LPR_AddQueue,
            LPR_UpdateQueuePPD,
            LPR_DeleteQueue};
}

}  // namespace

const PrintingSystemBackend lprng_backend = lpr_descriptor(OVK_SYSTEM_LPRNG, "LPRng", LPR_GetDefaultQueueLPRng,
                                                           LPR_SetDefaultQueueLPRng, LPR_IsQueueDisabledLPRng);
const PrintingSystemBackend bsd_backend =
    lpr_descriptor(OVK_SYSTEM_BSD, "BSD LPR", LPR_GetDefaultQueueBSD, LPR_SetDefaultQueueBSD, LPR_IsQueueDisabledBSD);

}  // namespace ovk
