// The LPRng and BSD LPR adapters' running side: settings, start and end, the
// spooler command runner, the lpq listings that give the queues' states and
// job lists, queue names and the accessors of the queue and job records.
//
// Both spoolers' programs print their listings for people, not programs:
// columns are cut from both ends of a line, so that a title with blanks
// (LPRng shows the job's title among the files) or a file name with digits
// (BSD) keeps the job's id and size right.
//
// The listings cost an lpq run per start (per queue under BSD), which most
// programs never need: vexmo only submits, and the drivers and backends that
// lpd starts for each job only print.  So Init leaves them unread, and the
// first operation that reads a queue's state, status text or jobs reads the
// listings of all queues then, once.
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lpr.h"

namespace ovk {

namespace {

// One adapter setting.  The settings that name a program the adapter runs
// or a file or folder it writes are taken from the system-wide file only:
// the library start hands them over before Init, and a user's file, whose
// options arrive after Init, cannot change them.
struct Setting {
    const char* key;
    const char* fallback;  // default given by Init (server: this host's name)
    bool system_only;
    std::optional<std::string> value;
};

Setting settings[] = {
    {"printcap", LPR_PRIMARY_PRINTCAP, true, {}},
    {"server", nullptr, false, {}},
    {"lpc", "/usr/sbin/lpc", true, {}},
    {"lpr", "/usr/bin/lpr", true, {}},
    {"lprm", "/usr/bin/lprm", true, {}},
    {"lpq", "/usr/bin/lpq", true, {}},
    {"reload", nullptr, true, {}},
    {"printconf", nullptr, true, {}},
    {"printconf-db", nullptr, false, {}},
    {"spooldir", "/var/spool/lpd", true, {}},
    {"lpuser", "lp", false, {}},
    {"lpgroup", "lp", false, {}},
};

// Set by Init: from then on the system-only settings stay as they are.
bool settings_locked = false;

// Set by Init: the queues' states and job lists are still to be read.
bool listings_unread = false;

// Set by Init: the rules of LPRng (true) or of BSD LPR.
bool lprng_rules = false;

Setting* find_setting(const char* name)
{
    if (!name)
        return nullptr;
    for (Setting& s : settings)
        if (!strcmp(s.key, name))
            return &s;
    return nullptr;
}

// The output of a command, read back through a stream.
struct CommandOutput {
    std::string data;
    size_t pos = 0;
};

ssize_t output_read(void* cookie, char* buf, size_t size)
{
    auto* out = static_cast<CommandOutput*>(cookie);
    size_t n = std::min(size, out->data.size() - out->pos);
    memcpy(buf, out->data.data() + out->pos, n);
    out->pos += n;
    return static_cast<ssize_t>(n);
}

int output_close(void* cookie)
{
    delete static_cast<CommandOutput*>(cookie);
    return 0;
}

// A readable stream over text.
FILE* stream_over(std::string text)
{
    auto* out = new CommandOutput{std::move(text)};
    cookie_io_functions_t io = {output_read, nullptr, nullptr, output_close};
    FILE* f = fopencookie(out, "r", io);
    if (!f)
        delete out;
    return f;
}

// A word of a line and where it lies.
struct Word {
    size_t begin, end;
};

std::vector<Word> split_words(const std::string& line)
{
    std::vector<Word> words;
    size_t i = 0, n = line.size();
    while (i < n) {
        while (i < n && isspace(static_cast<unsigned char>(line[i])))
            i++;
        if (i == n)
            break;
        size_t b = i;
        while (i < n && !isspace(static_cast<unsigned char>(line[i])))
            i++;
        words.push_back({b, i});
    }
    return words;
}

// A decimal number of digits only (a larger one than an int holds counts as
// the largest); false when it is none.
bool parse_number(const std::string& text, int& out)
{
    if (text.empty())
        return false;
    long long value = 0;
    for (char c : text) {
        if (!isdigit(static_cast<unsigned char>(c)))
            return false;
        value = std::min<long long>(value * 10 + (c - '0'), INT_MAX);
    }
    out = static_cast<int>(value);
    return true;
}

bool starts_with(const std::string& s, const char* prefix)
{
    return s.compare(0, strlen(prefix), prefix) == 0;
}

// One job line of a listing, cut from both ends.
struct JobLine {
    std::string rank, owner, files;
    int id = 0, size = 0;
};

// LPRng: rank, owner, class, id, files (any words), size, time.
// BSD LPR: rank, owner, id, files (any words), size, unit.
bool parse_job_line(const std::string& line, bool lprng, JobLine& job)
{
    std::vector<Word> w = split_words(line);
    size_t fixed_front = lprng ? 4 : 3;
    if (w.size() < fixed_front + 3)
        return false;
    auto word = [&](size_t i) { return line.substr(w[i].begin, w[i].end - w[i].begin); };
    size_t size_at = w.size() - 2;
    if (!parse_number(word(fixed_front - 1), job.id) || !parse_number(word(size_at), job.size))
        return false;
    job.rank = word(0);
    job.owner = word(1);
    job.files = LPR_Trimmed(line.substr(w[fixed_front - 1].end, w[size_at].begin - w[fixed_front - 1].end));
    return true;
}

// The queue a listing's "Printer:" line names ("queue@host", perhaps in
// quotes): the host part of the server setting names the queue on it.
LprQueue* listed_queue(std::string name)
{
    if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'')
        name = name.substr(1, name.size() - 2);
    size_t at = name.find('@');
    const char* server = LPR_Setting("server");
    if (at != std::string::npos && server && !strcasecmp(name.c_str() + at + 1, server))
        name.resize(at);
    return lpr_queue(LPR_FindQueue(name.c_str()));
}

// The parse of one lpq output.
class LpqListing {
public:
    explicit LpqListing(bool lprng) : lprng_(lprng) {}

    // A queue's listing begins: its jobs are rebuilt and its state follows
    // what this listing says, whatever an earlier one said.
    void begin(LprQueue* queue)
    {
        current_ = queue;
        jobs_ = false;
        if (!queue || kept_.count(queue))
            return;
        LPR_FreeJobs(queue, &kept_[queue]);
        queue->state = OVK_QUEUE_IDLE;
        LPR_SetStatus(queue, ovk_tr("Idle"));
    }

    void line(const std::string& text)
    {
        std::vector<Word> w = split_words(text);
        if (w.empty())
            return;
        std::string first = text.substr(w[0].begin, w[0].end - w[0].begin);
        if (lprng_ && (first == "Printer:" || first == "Printer")) {
            printer_line(text, w);
            return;
        }
        if (!current_)
            return;
        // A warning may stand anywhere in a status line; among the jobs only
        // at the start, where no job line begins.
        size_t warning = text.find("Warning: ");
        if (jobs_ && first != "Warning:")
            warning = std::string::npos;
        if (first == "Status:" || warning != std::string::npos) {
            size_t at = first == "Status:" ? w[0].end : warning + strlen("Warning:");
            LPR_SetStatus(current_, LPR_Trimmed(text.substr(at)).c_str());
            LPR_SetStateFromStatus(current_);
        } else if (first == "Rank") {
            jobs_ = true;
        } else if (jobs_) {
            job_line(text);
        } else if (!lprng_) {
            LPR_SetStatus(current_, LPR_Trimmed(text).c_str());
            LPR_SetStateFromStatus(current_);
        }
    }

private:
    // LPRng: "Printer: queue@host ['alias'] [(printing disabled, ...)]", or
    // "Printer[:] 'queue@host' - <error>" when the listing failed.
    void printer_line(const std::string& text, const std::vector<Word>& w)
    {
        if (w.size() < 2) {
            begin(nullptr);
            return;
        }
        LprQueue* queue = listed_queue(text.substr(w[1].begin, w[1].end - w[1].begin));
        begin(queue);
        if (!queue)
            return;
        std::string rest = text.substr(w[1].end);
        if (starts_with(rest, " - ")) {
            LPR_SetStatus(queue, LPR_Trimmed(rest.substr(3)).c_str());
            queue->state = OVK_QUEUE_UNKNOWN;
            current_ = nullptr;  // what follows explains the error
        } else if (rest.find("disabled") != std::string::npos) {
            queue->state = OVK_QUEUE_DISABLED;
        }
    }

    void job_line(const std::string& text)
    {
        JobLine parsed;
        if (!parse_job_line(text, lprng_, parsed))
            return;
        int state = 0;
        const std::string& rank = parsed.rank;
        if (lprng_ && isdigit(static_cast<unsigned char>(rank[0]))) {
            state = 0;
        } else if (starts_with(rank, "active") || starts_with(rank, "stalled")) {
            state = 2;
            current_->state = OVK_QUEUE_PROCESSING;
        } else if (rank == "hold") {
            state = 3;
        } else if (starts_with(rank, "moved") || starts_with(rank, "done") || starts_with(rank, "error")) {
            return;
        }
        auto* job = static_cast<LprJob*>(calloc(1, sizeof(LprJob)));
        if (!job)
            return;
        job->id = parsed.id;
        job->size = parsed.size;
        job->state = state;
        job->owner = strdup(parsed.owner.c_str());
        job->files = strdup(parsed.files.c_str());
        for (int id : kept_[current_])
            if (id == job->id)
                job->selected = 1;
        job->next = current_->jobs;
        current_->jobs = job;
        current_->num_jobs++;
    }

    bool lprng_;
    LprQueue* current_ = nullptr;
    bool jobs_ = false;
    std::map<LprQueue*, std::vector<int>> kept_;  // selected job ids of each listed queue
};

// Gives unset settings their defaults, reads the printcap files and, as
// root, starts lpd through the reload script when it is not running.
int start()
{
    for (Setting& s : settings) {
        if (s.value)
            continue;
        if (!strcmp(s.key, "server"))
            s.value = OVK_GetHostName();
        else if (s.fallback)
            s.value = s.fallback;
    }
    LPR_LoadPrintcaps(LPR_Setting("printcap"), LPR_AddQueueName);
    const char* reload = LPR_Setting("reload");
    if (geteuid() == 0 && reload && !OVK_ProcessRunning("lpd"))
        OVK_ExecProgram(reload, 1, 0, 0, -1, 0, "start", static_cast<char*>(nullptr));
    listings_unread = true;
    settings_locked = true;
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Helpers shared by the adapter's files
// ---------------------------------------------------------------------------

int LPR_IsLPRng()
{
    return lprng_rules;
}

void LPR_SetSpooler(int lprng)
{
    lprng_rules = lprng != 0;
}

const char* LPR_QueueName(LprQueue* queue)
{
    return queue && queue->names ? queue->names->name : "";
}

void LPR_SetStatus(LprQueue* queue, const char* text)
{
    char* copy = text ? strdup(text) : nullptr;
    free(queue->status);
    queue->status = copy;
}

std::string LPR_Trimmed(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && isspace(static_cast<unsigned char>(s[b])))
        b++;
    while (e > b && isspace(static_cast<unsigned char>(s[e - 1])))
        e--;
    return s.substr(b, e - b);
}

// ---------------------------------------------------------------------------
// Settings and life cycle
// ---------------------------------------------------------------------------

void LPR_SetSetting(const char* name, const char* value)
{
    Setting* s = find_setting(name);
    if (!s || (s->system_only && settings_locked))
        return;
    if (value)
        s->value = value;
    else
        s->value.reset();
    if (!strcmp(s->key, "printcap") && value && access(value, F_OK) < 0)
        OVK_ErrorMsg(ovk_tr("The specified printcap file does not exist!\n"));
}

const char* LPR_GetSetting(const char* name)
{
    if (name && !strcmp(name, "reload"))
        return nullptr;
    return LPR_Setting(name);
}

const char* LPR_Setting(const char* name)
{
    Setting* s = find_setting(name);
    return s && s->value ? s->value->c_str() : nullptr;
}

int LPR_InitLPRng()
{
    LPR_SetSpooler(1);
    return start();
}

int LPR_InitBSD()
{
    LPR_SetSpooler(0);
    return start();
}

int LPR_Exit()
{
    for (Setting& s : settings)
        s.value.reset();
    settings_locked = false;
    listings_unread = false;
    LPR_FreeQueues();
    LPR_FreePrintcapLists();
    return 1;
}

int LPR_UpdateQueues()
{
    // The listings Init left are those of the queues it found.
    LPR_ReadListings();
    return LPR_RescanPrintcaps(LPR_Setting("printcap"));
}

// ---------------------------------------------------------------------------
// Spooler commands
// ---------------------------------------------------------------------------

FILE* LPR_OpenCommand(LprQueue* queue, const char* program, const std::vector<std::string>& args)
{
    if (!program)
        return nullptr;
    std::vector<std::string> words = {program};
    const char* lpc = LPR_Setting("lpc");
    bool bsd_lpc = !LPR_IsLPRng() && lpc && !strcmp(program, lpc);
    if (queue && !bsd_lpc) {
        std::string arg = std::string("-P") + LPR_QueueName(queue);
        if (LPR_IsLPRng())
            arg += std::string("@") + (LPR_Setting("server") ? LPR_Setting("server") : OVK_GetHostName());
        words.push_back(arg);
    }
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv = ovk_argv(words);

    int no_pipe = 0;
    FILE* pipe = ovk_start_piped(program, argv.data(), nullptr, "r", &no_pipe);
    if (!pipe) {
        if (no_pipe)
            perror("pipe");
        return nullptr;
    }
    std::string output;
    LPR_ReadStream(pipe, output);
    if (OVK_CloseStream(pipe) != 0)
        return nullptr;
    return stream_over(std::move(output));
}

void LPR_CloseCommand(FILE* stream)
{
    if (stream)
        fclose(stream);
}

bool LPR_ReadStream(FILE* stream, std::string& text)
{
    char buf[8192];
    for (;;) {
        size_t n = fread(buf, 1, sizeof buf, stream);
        if (n > 0) {
            text.append(buf, n);
        } else if (ferror(stream) && errno == EINTR) {
            clearerr(stream);
        } else {
            return !ferror(stream);
        }
    }
}

int LPR_ReadLine(FILE* stream, std::string& line)
{
    line.clear();
    int c;
    while ((c = getc(stream)) != EOF && c != '\n')
        line += static_cast<char>(c);
    return c != EOF || !line.empty();
}

int LPR_IsLocalHost(const char* host)
{
    if (!host)
        return 0;
    std::string self = OVK_GetHostName();
    std::string short_self = self.substr(0, self.find('.'));
    for (const std::string& local : {std::string("localhost"), std::string("127.0.0.1"), self, short_self})
        if (!local.empty() && !strcasecmp(host, local.c_str()))
            return 1;
    return 0;
}

// ---------------------------------------------------------------------------
// Queue states and job lists
// ---------------------------------------------------------------------------

void LPR_ReadListings()
{
    if (listings_unread)
        LPR_UpdateJobs(nullptr);
}

void LPR_UpdateJobs(QueueHandle* handle)
{
    const char* lpq = LPR_Setting("lpq");
    if (LprQueue* queue = lpr_queue(handle)) {
        // One queue's listing; the others that Init left unread are read
        // when first needed.
        LPR_ParseLpq(LPR_OpenCommand(queue, lpq, {}), queue);
        return;
    }
    listings_unread = false;
    if (LPR_IsLPRng()) {
        LPR_ParseLpq(LPR_OpenCommand(nullptr, lpq, {"-a"}), nullptr);
    } else {
        for (LprQueue* q = lpr_queues; q; q = q->next)
            LPR_ParseLpq(LPR_OpenCommand(q, lpq, {}), q);
    }
}

void LPR_ParseLpq(FILE* stream, LprQueue* queue)
{
    if (!stream)
        return;
    LpqListing listing(LPR_IsLPRng());
    listing.begin(queue);
    std::string line;
    while (LPR_ReadLine(stream, line))
        listing.line(line);
    LPR_CloseCommand(stream);
}

void LPR_SetStateFromStatus(LprQueue* queue)
{
    if (!queue || !queue->status)
        return;
    const char* s = queue->status;
    if (strstr(s, "Printing") || strstr(s, "and printing"))
        queue->state = OVK_QUEUE_PROCESSING;
    else if (strstr(s, "stopped"))
        queue->state = OVK_QUEUE_STOPPED;
    else if (strstr(s, "disabled") || strstr(s, "turned off"))
        queue->state = OVK_QUEUE_DISABLED;
    else if (queue->state != OVK_QUEUE_DISABLED)
        queue->state = OVK_QUEUE_IDLE;
}

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

int LPR_CompareQueueName(QueueHandle* handle, const char* name)
{
    LprQueue* queue = lpr_queue(handle);
    if (!queue || !name)
        return 1;
    bool lprng = LPR_IsLPRng();
    std::string wanted = name;
    size_t at = wanted.find('@');
    if (lprng && at != std::string::npos && LPR_IsLocalHost(wanted.c_str() + at + 1))
        wanted.resize(at);
    for (QueueName* n = queue->names; n; n = n->next) {
        if (!strcasecmp(n->name, wanted.c_str()))
            return 0;
        // LPRng: a queue named "queue@this-host" answers to "queue".
        const char* own_at = strchr(n->name, '@');
        if (lprng && own_at && LPR_IsLocalHost(own_at + 1) &&
            static_cast<size_t>(own_at - n->name) == wanted.size() &&
            !strncasecmp(n->name, wanted.c_str(), wanted.size()))
            return 0;
    }
    return 1;
}

QueueHandle* LPR_FindQueue(const char* name)
{
    for (LprQueue* q = lpr_queues; q; q = q->next)
        if (!LPR_CompareQueueName(lpr_handle(q), name))
            return lpr_handle(q);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Accessors
// ---------------------------------------------------------------------------

int LPR_KeepsQueues()
{
    return 0;
}

int LPR_CanAdminister()
{
    return geteuid() == 0;
}

int LPR_IsExtendedSpooler()
{
    return LPR_IsLPRng();
}

QueueHandle* LPR_GetFirstQueue()
{
    return lpr_handle(lpr_queues);
}

QueueHandle* LPR_GetNextQueue(QueueHandle* queue)
{
    return queue ? lpr_handle(lpr_queue(queue)->next) : nullptr;
}

int LPR_GetNumQueues()
{
    return num_lpr_queues;
}

int LPR_GetQueueStatus(QueueHandle* queue)
{
    LPR_ReadListings();
    return queue ? lpr_queue(queue)->state : OVK_QUEUE_UNKNOWN;
}

const char* LPR_GetQueueStatusText(QueueHandle* queue)
{
    LPR_ReadListings();
    if (!queue)
        return nullptr;
    LprQueue* q = lpr_queue(queue);
    return q->state == OVK_QUEUE_DISABLED ? ovk_tr("Disabled") : q->status;
}

const char* LPR_GetQueueLocation(QueueHandle*)
{
    return ovk_tr("Unavailable");
}

const char* LPR_GetQueueDescription(QueueHandle*)
{
    return ovk_tr("Unavailable");
}

const char* LPR_GetQueueDevice(QueueHandle* queue)
{
    if (!queue)
        return ovk_tr("None");
    LprQueue* q = lpr_queue(queue);
    if (q->remote)
        return ovk_tr("Remote");
    if (!q->device)
        return nullptr;
    return q->device[0] == '|' ? ovk_tr("Command") : q->device;
}

const char* LPR_GetQueueTypeText(QueueHandle* queue)
{
    return LPR_IsRemoteQueue(queue) ? ovk_tr("Remote") : ovk_tr("Local");
}

const char* LPR_GetQueueName(QueueHandle* queue)
{
    return LPR_QueueName(lpr_queue(queue));
}

int LPR_IsRemoteQueue(QueueHandle* queue)
{
    return queue ? lpr_queue(queue)->remote : 0;
}

int LPR_GetNumQueueAliases(QueueHandle* queue)
{
    return queue ? lpr_queue(queue)->num_names - 1 : 0;
}

const char* LPR_GetQueueAlias(QueueHandle* queue, int n)
{
    if (!queue)
        return nullptr;
    QueueName* name = lpr_queue(queue)->names;
    for (int i = 0; name && i < n; i++)
        name = name->next;
    return name ? name->name : nullptr;
}

int LPR_GetNumJobs(QueueHandle* queue)
{
    LPR_ReadListings();
    return queue ? lpr_queue(queue)->num_jobs : 0;
}

JobHandle* LPR_GetFirstJob(QueueHandle* queue)
{
    LPR_ReadListings();
    return queue ? lpr_job_handle(lpr_queue(queue)->jobs) : nullptr;
}

JobHandle* LPR_GetNextJob(JobHandle* job)
{
    return job ? lpr_job_handle(lpr_job(job)->next) : nullptr;
}

const char* LPR_GetJobName(JobHandle* job)
{
    return lpr_job(job)->files;
}

const char* LPR_GetJobUser(JobHandle* job)
{
    return lpr_job(job)->owner;
}

const char* LPR_GetJobStatusText(JobHandle* job)
{
    switch (lpr_job(job)->state) {
    case 3:
        return ovk_tr("Suspended");
    case 0:
        return ovk_tr("Queued");
    default:
        return ovk_tr("Processing");
    }
}

int LPR_GetJobID(JobHandle* job)
{
    return lpr_job(job)->id;
}

int LPR_GetJobSize(JobHandle* job)
{
    return lpr_job(job)->size;
}

void LPR_SelectJob(JobHandle* job)
{
    lpr_job(job)->selected = 1;
}

void LPR_UnselectJob(JobHandle* job)
{
    lpr_job(job)->selected = 0;
}

int LPR_IsJobSelected(JobHandle* job)
{
    return lpr_job(job)->selected;
}

}  // namespace ovk
