// A small in-memory spooler behind the printing-system descriptor, for tests
// of the library core.  Including this header in a test program replaces the
// library's list of descriptors with three test descriptors (ids 1, 2 and 3,
// selected by the configuration's system attribute as usual).  Include it in
// exactly one source file of a test program.
#ifndef OVK_TEST_BACKEND_H
#define OVK_TEST_BACKEND_H

#include <strings.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "printsys.h"

namespace ovk_test {

// Backs the printing-system function table with plain C++ containers, so that library code runs
// against queues, settings and print jobs a test can set up and inspect directly. The callbacks
// share one global state object: tests fill it with queues and switches, the library reaches it
// through the function pointers, and tests then read back what was recorded. The descriptors
// differ only in id and name, so queues added under one show up under the others too. Handles
// given to the library point at queues this state owns, and they die when a queue is deleted or
// the exit callback runs.
struct Queue : ovk::QueueHandle {
    std::vector<std::string> names;  // names[0] is the queue's own name
    bool disabled = false;
};

// Only the queue list is emptied by t_exit; settings, logs, counters and switches keep their
// values, so a test that needs a fresh start has to reset them itself.
struct Spooler {
    std::vector<std::unique_ptr<Queue>> queues;
    std::map<std::string, std::string> settings;
    std::vector<std::string> setting_order;  // "name=value" in call order
    std::vector<std::string> printed;        // "queue:file:copies:priority"
    int init_result = 1;
    int init_calls = 0;
    int exit_calls = 0;
    bool exact_names = false;  // CompareQueueName exact (CUPS) or any name ignoring case (LPR)
    bool cups_find = false;    // FindQueue ignores case even when CompareQueueName is exact (CUPS)
};

inline Spooler spooler;

// Adds a queue with optional aliases; returns its handle.
inline Queue* add_queue(const std::string& name, std::vector<std::string> aliases = {})
{
    // The vector holds pointers, so its growth moves these and not the Queue objects, and handles
    // returned earlier stay valid. Names are not checked for duplicates.
    auto q = std::make_unique<Queue>();
    q->options = nullptr;
    q->names.push_back(name);
    for (auto& a : aliases)
        q->names.push_back(a);
    spooler.queues.push_back(std::move(q));
    return spooler.queues.back().get();
}

inline Queue* as_queue(ovk::QueueHandle* q)
{
    // An unchecked downcast: it holds only for handles that were created as Queue, as add_queue
    // does.
    return static_cast<Queue*>(q);
}

inline int t_init()
{
    spooler.init_calls++;
    return spooler.init_result;
}

inline int t_exit()
{
    spooler.exit_calls++;
    // Options are released while the queues still exist, since clearing the list destroys the
    // handles that lead to them.
    for (auto& q : spooler.queues)
        ovk::OVK_FreeCUPSOptions(q.get());
    spooler.queues.clear();
    return 1;
}

inline int t_zero()
{
    return 0;
}

inline int t_one()
{
    return 1;
}

inline void t_set_setting(const char* name, const char* value)
{
    // A null value is stored as an empty string but logged as "(null)", so setting_order still
    // tells the two apart.
    spooler.settings[name] = value ? value : "";
    spooler.setting_order.push_back(std::string(name) + "=" + (value ? value : "(null)"));
}

inline const char* t_get_setting(const char* name)
{
    auto it = spooler.settings.find(name);
    // The pointer leads into the map's own string, so it must not be kept across a later change of
    // the same setting.
    return it == spooler.settings.end() ? nullptr : it->second.c_str();
}

inline ovk::QueueHandle* t_first_queue()
{
    return spooler.queues.empty() ? nullptr : spooler.queues.front().get();
}

inline ovk::QueueHandle* t_next_queue(ovk::QueueHandle* q)
{
    // Writing i + 1 < size() avoids the unsigned wrap of size() - 1 on an empty list. The last
    // queue, a null handle and an unknown handle all end in the null below.
    for (size_t i = 0; q && i + 1 < spooler.queues.size(); i++)
        if (spooler.queues[i].get() == q)
            return spooler.queues[i + 1].get();
    return nullptr;
}

inline int t_num_queues()
{
    return static_cast<int>(spooler.queues.size());
}

// Returns 0 for a match, as strcmp does, and tries aliases as well as the queue's own name.
inline int t_compare(ovk::QueueHandle* q, const char* name)
{
    for (auto& n : as_queue(q)->names)
        if (spooler.exact_names ? n == name : !strcasecmp(n.c_str(), name))
            return 0;
    return 1;
}

// With cups_find set only names[0] counts and aliases are not found; otherwise t_compare decides,
// and its 0 for a match is why the result is negated. The first match in list order wins, and a
// null name finds nothing.
inline ovk::QueueHandle* t_find_queue(const char* name)
{
    for (auto& q : spooler.queues)
        if (name && (spooler.cups_find ? !strcasecmp(as_queue(q.get())->names[0].c_str(), name)
                                       : !t_compare(q.get(), name)))
            return q.get();
    return nullptr;
}

inline int t_set_default(ovk::QueueHandle*)
{
    return 1;
}

inline int t_status(ovk::QueueHandle* q)
{
    return q ? ovk::OVK_QUEUE_IDLE : ovk::OVK_QUEUE_UNKNOWN;
}

inline const char* t_status_text(ovk::QueueHandle* q)
{
    return q ? "Idle" : nullptr;
}

inline const char* t_unavailable(ovk::QueueHandle*)
{
    return "Unavailable";
}

inline const char* t_device(ovk::QueueHandle* q)
{
    return q ? "/dev/null" : "None";
}

inline const char* t_type(ovk::QueueHandle*)
{
    return "Local";
}

inline const char* t_queue_name(ovk::QueueHandle* q)
{
    return q ? as_queue(q)->names[0].c_str() : "";
}

inline int t_is_remote(ovk::QueueHandle*)
{
    return 0;
}

inline int t_num_aliases(ovk::QueueHandle* q)
{
    return static_cast<int>(as_queue(q)->names.size()) - 1;
}

inline const char* t_alias(ovk::QueueHandle* q, int n)
{
    // Index 0 is the queue's own name, so aliases start at 1: for names {"lp", "a"} t_num_aliases
    // gives 1 and index 1 gives "a".
    auto& names = as_queue(q)->names;
    return n >= 0 && n < static_cast<int>(names.size()) ? names[n].c_str() : nullptr;
}

inline int t_disabled(ovk::QueueHandle* q)
{
    return q && as_queue(q)->disabled;
}

inline int t_print(ovk::QueueHandle* q, const char* file, int copies, int priority, int)
{
    // Two copies of /tmp/x on queue lp at priority 50 are logged as "lp:/tmp/x:2:50". A null file
    // becomes "-", a null queue leaves the name empty, and the last argument is not recorded.
    spooler.printed.push_back(std::string(t_queue_name(q)) + ":" + (file ? file : "-") + ":" +
                              std::to_string(copies) + ":" + std::to_string(priority));
    return 1;
}

inline ovk::QueueHandle* t_add_queue(const char* name, const char*, const char*, const char*, const char*,
                                     const char*)
{
    return add_queue(name);
}

inline int t_delete_queue(ovk::QueueHandle* q)
{
    for (auto it = spooler.queues.begin(); it != spooler.queues.end(); ++it) {
        if (it->get() == q) {
            // Options go first because erase destroys the queue. The function returns at once, as
            // erase invalidates the iterator and q no longer points at anything.
            ovk::OVK_FreeCUPSOptions(q);
            spooler.queues.erase(it);
            return 1;
        }
    }
    return 0;
}

inline int t_update_ppd(ovk::Printer*)
{
    return 1;
}

// The test descriptor: the job operations, moving and saving queue options
// are null.
constexpr ovk::PrintingSystemBackend make_descriptor(int id, const char* name)
{
    // Designated initializers must follow the order in which the struct declares its members, so a
    // new entry belongs at its declared place.
    return ovk::PrintingSystemBackend{
        .id = id,
        .name = name,
        .Init = t_init,
        .Exit = t_exit,
        .KeepsQueues = t_zero,
        .CanAdminister = t_one,
        .IsExtendedSpooler = t_zero,
        .UpdateQueues = t_zero,
        .UpdateJobs = nullptr,
        .SetSetting = t_set_setting,
        .GetSetting = t_get_setting,
        .GetFirstQueue = t_first_queue,
        .GetNextQueue = t_next_queue,
        .GetNumQueues = t_num_queues,
        .FindQueue = t_find_queue,
        .CompareQueueName = t_compare,
        .GetDefaultQueue = t_first_queue,
        .SetDefaultQueue = t_set_default,
        .SetUserDefaultQueue = t_set_default,
        .GetQueueStatus = t_status,
        .GetQueueStatusText = t_status_text,
        .GetQueueLocation = t_unavailable,
        .GetQueueDescription = t_unavailable,
        .GetQueueDevice = t_device,
        .GetQueueTypeText = t_type,
        .GetQueueName = t_queue_name,
        .IsRemoteQueue = t_is_remote,
        .GetNumQueueAliases = t_num_aliases,
        .GetQueueAlias = t_alias,
        .GetNumJobs = nullptr,
        .GetFirstJob = nullptr,
        .GetNextJob = nullptr,
        .GetJobName = nullptr,
        .GetJobUser = nullptr,
        .GetJobStatusText = nullptr,
        .GetJobID = nullptr,
        .GetJobSize = nullptr,
        .SelectJob = nullptr,
        .UnselectJob = nullptr,
        .IsJobSelected = nullptr,
        .CancelJob = nullptr,
        .HoldJob = nullptr,
        .ReleaseJob = nullptr,
        .EnableQueue = nullptr,
        .DisableQueue = nullptr,
        .IsQueueDisabled = t_disabled,
        .MoveJob = nullptr,
        .PrintFile = t_print,
        .SaveQueueOptions = nullptr,
        .AddQueue = t_add_queue,
        .UpdateQueuePPD = t_update_ppd,
        .DeleteQueue = t_delete_queue,
    };
}

inline const ovk::PrintingSystemBackend test_cups = make_descriptor(1, "CUPS v1.1");
inline const ovk::PrintingSystemBackend test_lprng = make_descriptor(2, "LPRng");
inline const ovk::PrintingSystemBackend test_bsd = make_descriptor(3, "BSD LPR");

}  // namespace ovk_test

namespace ovk {
// The closing null entry marks the end of the list, so further descriptors go before it.
const PrintingSystemBackend* const printing_systems[] = {&ovk_test::test_cups, &ovk_test::test_lprng,
                                                         &ovk_test::test_bsd, nullptr};
}  // namespace ovk

#endif
