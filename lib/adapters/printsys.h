// Chief header of the spooler adapters: the printing-system descriptor with
// its 50 operations in their fixed slot order, and the CUPS, LPRng and
// BSD LPR instances.
#ifndef OVK_PRINTSYS_H
#define OVK_PRINTSYS_H

#include "ovk.h"

namespace ovk {

// Printing-system ids, as the configuration's system attribute maps them.
enum {
    OVK_SYSTEM_NONE = 0,
    OVK_SYSTEM_CUPS = 1,
    OVK_SYSTEM_LPRNG = 2,
    OVK_SYSTEM_BSD = 3,
    OVK_SYSTEM_GNU = 4,
    OVK_SYSTEM_PDQ = 5,
};

// Queue states reported by GetQueueStatus.
enum {
    OVK_QUEUE_UNKNOWN = 0,
    OVK_QUEUE_IDLE = 1,
    OVK_QUEUE_PROCESSING = 2,
    OVK_QUEUE_STOPPED = 3,
    OVK_QUEUE_DISABLED = 4,
};

struct PrintingSystemBackend {
    int id;
    const char* name;
    int (*Init)();                                                          // 0
    int (*Exit)();                                                          // 1
    int (*KeepsQueues)();                                                   // 2
    int (*CanAdminister)();                                                 // 3
    int (*IsExtendedSpooler)();                                             // 4
    int (*UpdateQueues)();                                                  // 5
    void (*UpdateJobs)(QueueHandle* queue);                                 // 6
    void (*SetSetting)(const char* name, const char* value);                // 7
    const char* (*GetSetting)(const char* name);                            // 8
    QueueHandle* (*GetFirstQueue)();                                        // 9
    QueueHandle* (*GetNextQueue)(QueueHandle* queue);                       // 10
    int (*GetNumQueues)();                                                  // 11
    QueueHandle* (*FindQueue)(const char* name);                            // 12
    int (*CompareQueueName)(QueueHandle* queue, const char* name);          // 13
    QueueHandle* (*GetDefaultQueue)();                                      // 14
    int (*SetDefaultQueue)(QueueHandle* queue);                             // 15
    int (*SetUserDefaultQueue)(QueueHandle* queue);                         // 16
    int (*GetQueueStatus)(QueueHandle* queue);                              // 17
    const char* (*GetQueueStatusText)(QueueHandle* queue);                  // 18
    const char* (*GetQueueLocation)(QueueHandle* queue);                    // 19
    const char* (*GetQueueDescription)(QueueHandle* queue);                 // 20
    const char* (*GetQueueDevice)(QueueHandle* queue);                      // 21
    const char* (*GetQueueTypeText)(QueueHandle* queue);                    // 22
    const char* (*GetQueueName)(QueueHandle* queue);                        // 23
    int (*IsRemoteQueue)(QueueHandle* queue);                               // 24
    int (*GetNumQueueAliases)(QueueHandle* queue);                          // 25
    const char* (*GetQueueAlias)(QueueHandle* queue, int n);                // 26
    int (*GetNumJobs)(QueueHandle* queue);                                  // 27
    JobHandle* (*GetFirstJob)(QueueHandle* queue);                          // 28
    JobHandle* (*GetNextJob)(JobHandle* job);                               // 29
    const char* (*GetJobName)(JobHandle* job);                              // 30
    const char* (*GetJobUser)(JobHandle* job);                              // 31
    const char* (*GetJobStatusText)(JobHandle* job);                        // 32
    int (*GetJobID)(JobHandle* job);                                        // 33
    int (*GetJobSize)(JobHandle* job);                                      // 34
    void (*SelectJob)(JobHandle* job);                                      // 35
    void (*UnselectJob)(JobHandle* job);                                    // 36
    int (*IsJobSelected)(JobHandle* job);                                   // 37
    int (*CancelJob)(QueueHandle* queue, JobHandle* job);                   // 38
    int (*HoldJob)(QueueHandle* queue, JobHandle* job);                     // 39
    int (*ReleaseJob)(QueueHandle* queue, JobHandle* job);                  // 40
    int (*EnableQueue)(QueueHandle* queue);                                 // 41
    int (*DisableQueue)(QueueHandle* queue);                                // 42
    int (*IsQueueDisabled)(QueueHandle* queue);                             // 43
    int (*MoveJob)(QueueHandle* from, QueueHandle* to, JobHandle* job);     // 44
    int (*PrintFile)(QueueHandle* queue, const char* file, int copies, int priority,
                     int is_eps);                                           // 45
    int (*SaveQueueOptions)(QueueHandle* queue, int count, const char** options);  // 46
    QueueHandle* (*AddQueue)(const char* name, const char* description, const char* device_uri,
                             const char* location, const char* ppd_file,
                             const char* language);                         // 47
    int (*UpdateQueuePPD)(Printer* printer);                                // 48
    int (*DeleteQueue)(QueueHandle* queue);                                 // 49
};

// The descriptors that exist, searched from the front; ended by null.
extern const PrintingSystemBackend* const printing_systems[];

extern const PrintingSystemBackend cups_backend;
extern const PrintingSystemBackend lprng_backend;
extern const PrintingSystemBackend bsd_backend;

}  // namespace ovk

#endif
