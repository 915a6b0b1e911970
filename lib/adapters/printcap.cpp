// The printcap model of the LPRng and BSD LPR adapters: the reader (with
// include files), the two name callbacks that create or refresh queue
// records, the rescan, the writer and the functions that free the model.
//
// The reader accepts what either spooler reads: entries continued with a
// backslash, or (LPRng) on lines that begin with white space and ':' or '|';
// a last field without its closing colon; comments and blank lines inside a
// continued entry; "\:" inside a value.  Since the writer saves the model
// back over the user's file, nothing of a valid file is lost: an entry that
// no queue holds (a second entry of a known name) is kept as written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "lpr.h"

namespace ovk {

LprQueue* lpr_queues = nullptr;
int num_lpr_queues = 0;
PrintcapList primary_printcaps = {nullptr, nullptr};
PrintcapList extra_printcaps = {nullptr, nullptr};

namespace {

// While the printcap files are read: the queues by their own (first) name,
// so that each entry's name is found at once, not by a walk of all queues.
std::unordered_map<std::string, LprQueue*>* reading_index = nullptr;

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

std::string right_trimmed(const std::string& s)
{
    size_t e = s.size();
    while (e > 0 && isspace(static_cast<unsigned char>(s[e - 1])))
        e--;
    return s.substr(0, e);
}

char* copy_text(const char* text)
{
    return text ? strdup(text) : nullptr;
}

// Appends item to the singly linked list of head and tail.
template <class T>
void append_to(T*& head, T*& tail, T* item)
{
    (tail ? tail->next : head) = item;
    tail = item;
}

// The folder a path names its file in: "." for a bare name.
std::string folder_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The file a path names, symbolic links resolved; for a file that does not
// exist yet, its resolved folder and its name.
std::string real_path_of(const std::string& path)
{
    char buf[PATH_MAX];
    if (realpath(path.c_str(), buf))
        return buf;
    size_t slash = path.rfind('/');
    std::string dir = folder_of(path);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (realpath(dir.c_str(), buf))
        return std::string(buf) == "/" ? "/" + base : std::string(buf) + "/" + base;
    return path;
}

PrintcapList& list_of(int list)
{
    return list ? extra_printcaps : primary_printcaps;
}

// The file record of that resolved file in either list.
PrintcapFile* registered(const std::string& real)
{
    for (PrintcapList* l : {&primary_printcaps, &extra_printcaps})
        for (PrintcapFile* f = l->head; f; f = f->next)
            if (real == f->real_path)
                return f;
    return nullptr;
}

// Longest line a printcap file may hold; a longer one is no printcap.
constexpr size_t PRINTCAP_LINE_MAX = 65536;

// Reads a whole printcap file: a regular file only (a FIFO or a device such
// as /dev/zero is never waited on or read without end), of lines no longer
// than the bound.  False, with errno set and the reason in why, when it
// cannot be read.
bool read_whole(const char* path, std::string& text, std::string& why)
{
    int fd = ovk_open_regular(path, why);
    if (fd < 0)
        return false;
    char buf[8192];
    size_t line_start = 0;
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int saved = errno;
            close(fd);
            errno = saved;
            if (n < 0)
                why = strerror(errno);
            return n == 0;
        }
        size_t before = text.size();
        text.append(buf, static_cast<size_t>(n));
        if (size_t nl = text.rfind('\n'); nl != std::string::npos && nl >= before)
            line_start = nl + 1;
        if (text.size() - line_start > PRINTCAP_LINE_MAX) {
            close(fd);
            why = ovk_tr("a line is longer than 65536 characters");
            errno = EFBIG;
            return false;
        }
    }
}

void read_printcap(const char* path, int list, PrintcapNameCallback callback, bool top_level);

// The character state machine over one file's text.
class PrintcapReader {
public:
    PrintcapReader(const std::string& text, PrintcapFile* file, const std::string& dir, int list,
                   PrintcapNameCallback callback)
        : t_(text), file_(file), dir_(dir), list_(list), callback_(callback)
    {
    }

    void run()
    {
        size_t i = 0;
        while (i < t_.size())
            i = step(i);
        // End of file ends whatever was being read, as a line feed would.
        finish_field();
        if (in_entry_)
            end_entry(t_.size());
    }

private:
    enum State { BETWEEN, NAMES, CAPABILITY, CAPVALUE, INCLUDE };

    // End of the line that begins at or before i (the line feed or the end).
    size_t line_end(size_t i) const
    {
        size_t e = t_.find('\n', i);
        return e == std::string::npos ? t_.size() : e;
    }

    // The first position from k on that holds no blank, or e.
    size_t skip_blanks(size_t k, size_t e) const
    {
        while (k < e && is_blank(t_[k]))
            k++;
        return k;
    }

    // When a backslash at i ends its line (blanks may follow it): the
    // position after the line feed, else npos.
    size_t backslash_newline(size_t i) const
    {
        size_t j = skip_blanks(i + 1, t_.size());
        if (j < t_.size() && t_[j] == '\n')
            return j + 1;
        return j >= t_.size() ? j : std::string::npos;
    }

    // From the start of a line: skips blank and comment lines inside an entry
    // (the comments are kept for after the entry) and the blanks that begin
    // the next line; returns where that line's text begins.
    size_t skip_inner_lines(size_t j)
    {
        while (j < t_.size()) {
            size_t e = line_end(j);
            size_t k = skip_blanks(j, e);
            if (k < e && t_[k] == '#') {
                inner_comments_.push_back(t_.substr(k + 1, e - k - 1));
            } else if (k < e) {
                return k;
            }
            j = e + 1;
        }
        return t_.size();
    }

    // After a line feed at i that no backslash escapes: the position of the
    // ':' or '|' that continues the entry on a later line (blank and comment
    // lines may come between), or npos when the entry ends here.
    size_t continuation(size_t i) const
    {
        size_t j = i + 1;
        while (j < t_.size()) {
            size_t e = line_end(j);
            size_t k = skip_blanks(j, e);
            if (k < e && t_[k] != '#')
                return t_[k] == ':' || t_[k] == '|' ? k : std::string::npos;
            j = e + 1;
        }
        return std::string::npos;
    }

    // Keeps the comments of the lines between i and the continuation at k.
    void keep_comments_between(size_t i, size_t k)
    {
        size_t j = i + 1;
        while (j < k) {
            size_t e = line_end(j);
            size_t c = skip_blanks(j, e);
            if (c < e && c < k && t_[c] == '#')
                inner_comments_.push_back(t_.substr(c + 1, e - c - 1));
            j = e + 1;
        }
    }

    // A line feed at i that ends a line of an entry.
    size_t entry_line_end(size_t i)
    {
        size_t k = continuation(i);
        if (k == std::string::npos) {
            end_entry(i);
            return i + 1;
        }
        keep_comments_between(i, k);
        state_ = t_[k] == ':' ? CAPABILITY : NAMES;
        return k + 1;
    }

    // Ends the name, capability, value or include line being read.
    void finish_field()
    {
        switch (state_) {
        case NAMES:
            finish_name();
            break;
        case CAPABILITY:
            finish_boolean();
            break;
        case CAPVALUE:
            finish_value();
            state_ = CAPABILITY;
            break;
        case INCLUDE:
            finish_include();
            break;
        case BETWEEN:
            break;
        }
    }

    // Inside an entry, a backslash that ends its line or a line feed at i
    // ends the field being read: where reading goes on, or npos when the
    // character at i ends no line.
    size_t field_line_end(size_t i)
    {
        if (t_[i] == '\\') {
            size_t j = backslash_newline(i);
            if (j == std::string::npos)
                return j;
            finish_field();
            return skip_inner_lines(j);
        }
        if (t_[i] == '\n') {
            finish_field();
            return entry_line_end(i);
        }
        return std::string::npos;
    }

    size_t step(size_t i)
    {
        char c = t_[i];
        switch (state_) {
        case BETWEEN:
            if (c == '#') {
                size_t e = line_end(i);
                LPR_AddCommentItem(file_, t_.substr(i + 1, e - i - 1).c_str());
                return e + 1;
            }
            if (isspace(static_cast<unsigned char>(c)))
                return i + 1;
            in_entry_ = true;
            entry_start_ = i;
            entry_held_ = false;
            names_offered_ = 0;
            queue_ = nullptr;
            token_.clear();
            if (c == ':' || c == '|') {  // an entry that begins without a name
                state_ = c == ':' ? CAPABILITY : NAMES;
                return i + 1;
            }
            state_ = NAMES;
            return i;

        case NAMES:
            if (c == ':' || c == '|') {
                finish_name();
                if (c == ':')
                    state_ = CAPABILITY;
                return i + 1;
            }
            if ((c == ' ' || c == '\t') && names_offered_ == 0 && token_ == "include") {
                token_.clear();
                state_ = INCLUDE;
                return i + 1;
            }
            if (size_t next = field_line_end(i); next != std::string::npos)
                return next;
            token_ += c;
            return i + 1;

        case CAPABILITY:
            if (c == ':') {
                finish_boolean();
                return i + 1;
            }
            if (c == '=' || c == '#') {
                // A blank before "=" or "#" belongs to the name and is
                // written back: BSD lpd reads "sd =x" as another capability
                // than sd, LPRng as sd.
                cap_name_ = token_.substr(std::min(token_.size(), token_.find_first_not_of(" \t\r\f\v")));
                numeric_ = c == '#';
                token_.clear();
                state_ = CAPVALUE;
                return i + 1;
            }
            if (size_t next = field_line_end(i); next != std::string::npos)
                return next;
            if (c == '\\')
                return i + 1;  // a stray backslash in a name means nothing
            token_ += c;
            return i + 1;

        case CAPVALUE:
            if (c == ':') {
                finish_value();
                state_ = CAPABILITY;
                return i + 1;
            }
            if (size_t next = field_line_end(i); next != std::string::npos)
                return next;
            if (c == '\\') {
                // An escaped character (such as "\:") stays in the value.
                token_ += c;
                if (i + 1 < t_.size())
                    token_ += t_[i + 1];
                return i + 2;
            }
            token_ += c;
            return i + 1;

        case INCLUDE:
            if (c == '\n') {
                finish_include();
                return i + 1;
            }
            token_ += c;
            return i + 1;
        }
        return i + 1;
    }

    void finish_name()
    {
        std::string name = LPR_Trimmed(token_);
        token_.clear();
        if (name.empty())
            return;
        names_offered_++;
        queue_ = callback_(queue_, name.c_str(), file_);
        if (queue_)
            entry_held_ = true;
    }

    void finish_boolean()
    {
        std::string name = LPR_Trimmed(token_);
        token_.clear();
        if (!name.empty() && queue_ && !LPR_AddPrintcapOption(queue_, name.c_str(), nullptr, 0))
            OVK_ErrorMsg(ovk_tr("Invalid printcap option"));
    }

    void finish_value()
    {
        std::string value = right_trimmed(token_);
        token_.clear();
        if (!queue_)
            return;
        PrintcapOption* option = LPR_AddPrintcapOption(queue_, cap_name_.c_str(), value.c_str(), numeric_);
        if (!option) {
            OVK_ErrorMsg(ovk_tr("Invalid printcap option"));
            return;
        }
        // LPRng reads "lp =x" as lp, and the last of two lp capabilities;
        // BSD lpd reads "lp =x" as another capability, and the first lp.
        bool lprng = LPR_IsLPRng();
        std::string name = lprng ? right_trimmed(cap_name_) : cap_name_;
        if (name == "lp") {
            if (lprng || !queue_->device)
                queue_->device = option->value;
            if (option->value[0] == '|' || strchr(option->value, '@') || value == "/dev/null")
                queue_->remote = 1;
        } else if (name == "rm") {
            queue_->remote = 1;
        }
    }

    void finish_include()
    {
        std::string path = LPR_Trimmed(token_);
        token_.clear();
        state_ = BETWEEN;
        in_entry_ = false;
        if (path.empty())
            return;
        // A relative path names a file beside the including one.
        std::string full = path[0] == '/' ? path : dir_ + "/" + path;
        read_printcap(full.c_str(), list_, callback_, false);
        LPR_AddIncludeItem(file_, path.c_str());
    }

    // The entry that began at entry_start_ ends before position e.
    void end_entry(size_t e)
    {
        if (!entry_held_) {
            std::string text = right_trimmed(t_.substr(entry_start_, e - entry_start_));
            if (!text.empty())
                LPR_AddVerbatimItem(file_, text.c_str());
        } else {
            for (const auto& comment : inner_comments_)
                LPR_AddCommentItem(file_, comment.c_str());
        }
        inner_comments_.clear();
        in_entry_ = false;
        queue_ = nullptr;
        token_.clear();
        state_ = BETWEEN;
    }

    const std::string& t_;
    PrintcapFile* file_;
    std::string dir_;
    int list_;
    PrintcapNameCallback callback_;

    State state_ = BETWEEN;
    LprQueue* queue_ = nullptr;
    std::string token_;
    std::string cap_name_;
    bool numeric_ = false;
    bool in_entry_ = false;
    size_t entry_start_ = 0;
    bool entry_held_ = false;
    int names_offered_ = 0;
    std::vector<std::string> inner_comments_;
};

void read_printcap(const char* path, int list, PrintcapNameCallback callback, bool top_level)
{
    std::string text, why;
    if (!read_whole(path, text, why)) {
        // A primary or setting file that does not exist yet counts as empty,
        // so that queues can be added to it.
        if (!(top_level && errno == ENOENT)) {
            OVK_ErrorMsg(ovk_tr("The printcap file %s cannot be read: %s."), path, why.c_str());
            return;
        }
        text.clear();
    }
    PrintcapFile* file = LPR_AddPrintcapFile(path, list);
    if (!file)
        return;
    PrintcapReader(text, file, folder_of(path), list, callback).run();
}

// Appends what a file's items look like in a printcap file.
void format_file(const PrintcapFile* file, std::string& out)
{
    for (const PrintcapItem* item = file->items; item; item = item->next) {
        switch (item->type) {
        case PRINTCAP_COMMENT:
            out += '#';
            out += item->value.text;
            out += '\n';
            break;
        case PRINTCAP_INCLUDE:
            out += "\ninclude ";
            out += item->value.text;
            out += "\n\n";
            break;
        case PRINTCAP_VERBATIM:
            out += item->value.text;
            out += '\n';
            break;
        case PRINTCAP_ENTRY: {
            const LprQueue* q = item->value.queue;
            for (const QueueName* n = q->names; n; n = n->next) {
                if (n != q->names)
                    out += '|';
                out += n->name;
            }
            out += ':';
            for (const PrintcapOption* o = q->printcap_options; o; o = o->next) {
                out += "\\\n\t:";
                out += o->name;
                if (o->value) {
                    out += (o->flags & PRINTCAP_NUMERIC) ? '#' : '=';
                    out += o->value;
                }
                out += ':';
            }
            out += "\n\n";
            break;
        }
        }
    }
}

// Replaces one file with text: a temporary file beside it, written and
// synced, then renamed over it; the previous file stays as "%s.bak".
bool replace_file(const PrintcapFile* file, const std::string& text)
{
    std::string target = file->real_path;
    std::string temp = target + ".XXXXXX";
    if (temp.size() > OVK_PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    bool ok = ovk_write_all(fd, text.data(), text.size()) == 0 && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
    int saved = errno;
    if (close(fd) < 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok) {
        // The previous file stays as the backup (a hard link; none where
        // links cannot be made), then the new one takes its place at once.
        std::string backup = target + ".bak";
        if (backup.size() <= OVK_PATH_MAX && access(target.c_str(), F_OK) == 0) {
            unlink(backup.c_str());
            (void)link(target.c_str(), backup.c_str());
        }
        if (rename(temp.c_str(), target.c_str()) == 0)
            return true;
        saved = errno;
    }
    unlink(temp.c_str());
    errno = saved;
    return false;
}

// Frees the names from n on.
void free_name_chain(QueueName* n)
{
    while (n) {
        QueueName* next = n->next;
        free(n->name);
        free(n);
        n = next;
    }
}

void free_names(LprQueue* queue)
{
    free_name_chain(queue->names);
    queue->names = queue->names_tail = nullptr;
    queue->num_names = 0;
}

// A new queue for the first name of an entry, at the head of the list.
LprQueue* new_listed_queue(const char* name, PrintcapFile* file)
{
    LprQueue* queue = LPR_NewQueue();
    if (!queue)
        return nullptr;
    LPR_AddQueueAlias(queue, name);
    queue->status = copy_text(ovk_tr("Idle"));
    queue->state = OVK_QUEUE_IDLE;
    queue->file = file;
    queue->next = lpr_queues;
    lpr_queues = queue;
    num_lpr_queues++;
    LPR_AddEntryItem(file, queue);
    if (reading_index)
        reading_index->emplace(name, queue);
    return queue;
}

// The queue whose own (first) name is exactly name.
LprQueue* queue_named(const char* name)
{
    if (reading_index) {
        auto it = reading_index->find(name);
        return it == reading_index->end() ? nullptr : it->second;
    }
    for (LprQueue* q = lpr_queues; q; q = q->next)
        if (q->names && strcmp(q->names->name, name) == 0)
            return q;
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

void LPR_ReadPrintcap(const char* path, int list, PrintcapNameCallback callback)
{
    read_printcap(path, list, callback, true);
}

LprQueue* LPR_AddQueueName(LprQueue* queue, const char* name, PrintcapFile* file)
{
    if (queue) {
        LPR_AddQueueAlias(queue, name);
        return queue;
    }
    if (queue_named(name))
        return nullptr;
    return new_listed_queue(name, file);
}

LprQueue* LPR_UpdateQueueName(LprQueue* queue, const char* name, PrintcapFile* file)
{
    if (queue) {
        for (QueueName* n = queue->names; n; n = n->next)
            if (strcmp(n->name, name) == 0)
                return queue;
        LPR_AddQueueAlias(queue, name);
        return queue;
    }
    LprQueue* known = queue_named(name);
    if (!known) {
        LprQueue* created = new_listed_queue(name, file);
        if (created)
            created->seen = 1;
        return created;
    }
    if (known->seen)
        return nullptr;
    if (OVK_PrintDebug())
        fprintf(stderr, "Updated queue %s from %s\n", name, file->path);
    // The entry as it is now: its capabilities, aliases and remote flag.
    LPR_FreePrintcapOptions(known);
    QueueName* first = known->names;
    free_name_chain(first->next);
    first->next = nullptr;
    known->names_tail = first;
    known->num_names = 1;
    known->remote = 0;
    known->file = file;
    LPR_AddEntryItem(file, known);
    num_lpr_queues++;
    known->seen = 1;
    return known;
}

void LPR_LoadPrintcaps(const char* printcap, PrintcapNameCallback callback)
{
    // The first names stay as they are while the files are read (the
    // callbacks add queues and aliases only).
    std::unordered_map<std::string, LprQueue*> index;
    for (LprQueue* q = lpr_queues; q; q = q->next)
        if (q->names)
            index.emplace(q->names->name, q);  // the newest of a name wins, as the walk found it
    reading_index = &index;
    if (printcap && strcmp(printcap, LPR_PRIMARY_PRINTCAP) != 0)
        LPR_ReadPrintcap(printcap, 1, callback);
    LPR_ReadPrintcap(LPR_PRIMARY_PRINTCAP, 0, callback);
    reading_index = nullptr;
}

int LPR_RescanPrintcaps(const char* printcap)
{
    for (LprQueue* q = lpr_queues; q; q = q->next)
        q->seen = 0;
    num_lpr_queues = 0;
    LPR_FreePrintcapLists();
    LPR_LoadPrintcaps(printcap, LPR_UpdateQueueName);
    // A queue whose entry is gone stays, without a file.
    num_lpr_queues = 0;
    for (LprQueue* q = lpr_queues; q; q = q->next) {
        if (!q->seen)
            q->file = nullptr;
        num_lpr_queues++;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Files and items
// ---------------------------------------------------------------------------

PrintcapFile* LPR_AddPrintcapFile(const char* path, int list)
{
    std::string real = real_path_of(path);
    if (registered(real))
        return nullptr;
    auto* file = static_cast<PrintcapFile*>(calloc(1, sizeof(PrintcapFile)));
    if (!file)
        return nullptr;
    file->path = copy_text(path);
    file->real_path = copy_text(real.c_str());
    if (!file->path || !file->real_path) {
        free(file->path);
        free(file->real_path);
        free(file);
        return nullptr;
    }
    PrintcapList& l = list_of(list);
    append_to(l.head, l.tail, file);
    return file;
}

PrintcapFile* LPR_FindPrintcapFile(const char* path)
{
    if (!path)
        return nullptr;
    for (PrintcapList* l : {&extra_printcaps, &primary_printcaps})
        for (PrintcapFile* f = l->head; f; f = f->next)
            if (strcmp(f->path, path) == 0)
                return f;
    return registered(real_path_of(path));
}

PrintcapItem* LPR_AddPrintcapItem(PrintcapFile* file)
{
    auto* item = static_cast<PrintcapItem*>(calloc(1, sizeof(PrintcapItem)));
    if (!item)
        return nullptr;
    append_to(file->items, file->items_tail, item);
    return item;
}

namespace {

void add_text_item(PrintcapFile* file, int type, const char* text)
{
    char* copy = copy_text(text);
    if (!copy)
        return;
    PrintcapItem* item = LPR_AddPrintcapItem(file);
    if (!item) {
        free(copy);
        return;
    }
    item->type = type;
    item->value.text = copy;
}

}  // namespace

void LPR_AddCommentItem(PrintcapFile* file, const char* text)
{
    add_text_item(file, PRINTCAP_COMMENT, text);
}

void LPR_AddIncludeItem(PrintcapFile* file, const char* path)
{
    add_text_item(file, PRINTCAP_INCLUDE, path);
}

void LPR_AddVerbatimItem(PrintcapFile* file, const char* text)
{
    add_text_item(file, PRINTCAP_VERBATIM, text);
}

void LPR_AddEntryItem(PrintcapFile* file, LprQueue* queue)
{
    PrintcapItem* item = LPR_AddPrintcapItem(file);
    if (!item)
        return;
    item->type = PRINTCAP_ENTRY;
    item->value.queue = queue;
    file->num_entries++;
}

PrintcapOption* LPR_AddPrintcapOption(LprQueue* queue, const char* name, const char* value, int numeric)
{
    auto* option = static_cast<PrintcapOption*>(calloc(1, sizeof(PrintcapOption)));
    if (!option)
        return nullptr;
    option->name = copy_text(name);
    option->value = copy_text(value);
    if (!option->name || (value && !option->value)) {
        free(option->name);
        free(option->value);
        free(option);
        return nullptr;
    }
    if (numeric)
        option->flags |= PRINTCAP_NUMERIC;
    append_to(queue->printcap_options, queue->printcap_options_tail, option);
    return option;
}

void LPR_AddQueueAlias(LprQueue* queue, const char* name)
{
    auto* n = static_cast<QueueName*>(calloc(1, sizeof(QueueName)));
    if (!n)
        return;
    n->name = copy_text(name);
    if (!n->name) {
        free(n);
        return;
    }
    append_to(queue->names, queue->names_tail, n);
    queue->num_names++;
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

int LPR_WritePrintcap(PrintcapFile* first)
{
    int written = 0;
    for (PrintcapFile* file = first; file; file = file->next) {
        std::string text;
        format_file(file, text);
        if (!replace_file(file, text)) {
            OVK_ErrorMsg(ovk_tr("Unable to write the printcap file %s: %s"), file->path, strerror(errno));
            break;
        }
        written++;
    }
    return written;
}

// ---------------------------------------------------------------------------
// Freeing
// ---------------------------------------------------------------------------

LprQueue* LPR_NewQueue()
{
    return static_cast<LprQueue*>(calloc(1, sizeof(LprQueue)));
}

void LPR_FreePrintcapOptions(LprQueue* queue)
{
    PrintcapOption* o = queue->printcap_options;
    while (o) {
        PrintcapOption* next = o->next;
        free(o->name);
        free(o->value);
        free(o);
        o = next;
    }
    queue->printcap_options = queue->printcap_options_tail = nullptr;
    queue->device = nullptr;
}

void LPR_FreePrintcapFiles(PrintcapFile* first)
{
    while (first) {
        PrintcapFile* next = first->next;
        PrintcapItem* item = first->items;
        while (item) {
            PrintcapItem* next_item = item->next;
            if (item->type != PRINTCAP_ENTRY)
                free(item->value.text);
            free(item);
            item = next_item;
        }
        free(first->path);
        free(first->real_path);
        free(first);
        first = next;
    }
}

void LPR_FreePrintcapLists()
{
    LPR_FreePrintcapFiles(primary_printcaps.head);
    LPR_FreePrintcapFiles(extra_printcaps.head);
    primary_printcaps = {nullptr, nullptr};
    extra_printcaps = {nullptr, nullptr};
}

void LPR_FreeJobs(LprQueue* queue, std::vector<int>* selected_ids)
{
    LprJob* job = queue->jobs;
    while (job) {
        LprJob* next = job->next;
        if (selected_ids && job->selected)
            selected_ids->push_back(job->id);
        free(job->files);
        free(job->owner);
        free(job);
        job = next;
    }
    queue->jobs = nullptr;
    queue->num_jobs = 0;
}

void LPR_FreeQueue(LprQueue* queue)
{
    if (!queue)
        return;
    LPR_FreePrintcapOptions(queue);
    LPR_FreeJobs(queue, nullptr);
    free(queue->status);
    OVK_FreeCUPSOptions(&queue->handle);
    free_names(queue);
    free(queue);
}

void LPR_FreeQueues()
{
    LprQueue* q = lpr_queues;
    while (q) {
        LprQueue* next = q->next;
        LPR_FreeQueue(q);
        q = next;
    }
    lpr_queues = nullptr;
    num_lpr_queues = 0;
}

}  // namespace ovk
