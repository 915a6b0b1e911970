// The print path of the LPRng and BSD LPR adapters: a converter chosen by
// the document's type, then lpr; the job's options travel as -Z arguments
// (LPRng) or in a job-options file whose number lpr hands to the queue's
// input filter with -i (BSD LPR).
//
// The converter's work goes into a temporary file first, and to lpr only
// when the converter ended well and made something: a failed converter never
// becomes a job of blank pages.
//
// A job-options file is read by the input filter when the job prints, which
// may be long after lpr has returned (a job waiting in a stopped queue), so
// it stays; each print removes the files of this user that the filter has
// read some time ago, or that nobody read for a week.
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "lpr.h"

namespace ovk {

namespace {

// Longest option text handed to the converter and written to the file.
constexpr size_t OPTION_TEXT_MAX = 4095;

// BSD lpd hands the input filter at most seven digits of lpr's -i value.
constexpr unsigned JOB_OPTIONS_FIRST = 1000000;
constexpr unsigned JOB_OPTIONS_SPAN = 9000000;

// How long a job-options file stays after the filter read it (a job that
// the spooler runs again reads it again), and how long an unread one stays.
constexpr time_t READ_FILE_KEPT = 60 * 60;
constexpr time_t UNREAD_FILE_KEPT = 7 * 24 * 60 * 60;

// The priority class: 'A' plus a quarter of the priority, within 'A' to 'Z'.
char priority_class(int priority)
{
    int step = priority / 4;
    if (step < 0)
        step = 0;
    if (step > 'Z' - 'A')
        step = 'Z' - 'A';
    return static_cast<char>('A' + step);
}

const char* base_name(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

unsigned random_number()
{
    unsigned value;
    if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value))
        value = static_cast<unsigned>(getpid()) * 2654435761u ^ static_cast<unsigned>(time(nullptr)) ^
                static_cast<unsigned>(clock());
    return value;
}

// Creates a job-options file of a number no other file has, never through a
// link; its descriptor, or -1 (errno set).  The number is the last one tried.
int create_job_options(unsigned& number, std::string& path)
{
    for (int attempt = 0; attempt < 100; attempt++) {
        number = JOB_OPTIONS_FIRST + random_number() % JOB_OPTIONS_SPAN;
        path = OVK_JOB_OPTIONS_PREFIX + std::to_string(number);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Writes the job-options file: the option text and the queue's name, each
// on a line; readable by the spooler's filter whatever the umask.
bool write_job_options(int fd, const std::string& options, const char* queue)
{
    std::string text = options + "\n" + queue + "\n";
    bool ok = fchmod(fd, 0644) == 0 && ovk_write_all(fd, text.data(), text.size()) == 0;
    return close(fd) == 0 && ok;
}

// The CUPS server folder of a converter that is one of the CUPS filters
// ("<server>/filter/<name>", where the link in our filters folder leads):
// the system's wrappers find their helpers through $CUPS_SERVERBIN.  Empty
// when the converter is not in a folder named filter.
std::string cups_serverbin(const std::string& converter)
{
    char* real = realpath(converter.c_str(), nullptr);
    if (!real)
        return "";
    std::string dir = real;
    free(real);
    dir.resize(dir.rfind('/'));
    size_t slash = dir.rfind('/');
    if (slash == std::string::npos || dir.compare(slash + 1, std::string::npos, "filter") != 0)
        return "";
    dir.resize(slash);
    return dir.empty() ? "/" : dir;
}

// Runs the converter on in, into a temporary file of its own, with
// CONTENT_TYPE and, unless it is set, $CUPS_SERVERBIN in its environment.
// The converted document read from its start, or null after a message when
// the converter failed or made nothing.
FILE* convert(const char* converter, const char* content_type, FILE* in, std::vector<std::string>& args,
              const char* document)
{
    std::string path = ovk_filter_path(converter);
    char name[OVK_PATH_MAX + 1];
    int fd = OVK_TempFd(name, sizeof name);
    FILE* out = fd >= 0 ? fdopen(fd, "w+") : nullptr;
    if (!out) {
        if (fd >= 0)
            close(fd);
        OVK_ErrorMsg(ovk_tr("Unable to make a temporary file for the converter %s."), converter);
        return nullptr;
    }
    unlink(name);

    std::string serverbin = getenv("CUPS_SERVERBIN") ? "" : cups_serverbin(path);
    ScopedEnv type("CONTENT_TYPE", content_type);
    ScopedEnv server("CUPS_SERVERBIN", serverbin.empty() ? nullptr : serverbin.c_str());
    args[0] = path;
    std::vector<char*> argv = ovk_argv(args);
    // The launcher closes the descriptors it is handed: it gets duplicates.
    int in_fd = fcntl(fileno(in), F_DUPFD_CLOEXEC, 3), out_fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (in_fd < 0 || out_fd < 0) {
        perror("dup");
        for (int d : {in_fd, out_fd})
            if (d >= 0)
                close(d);
        fclose(out);
        return nullptr;
    }
    int status = OVK_ExecProgramV(path.c_str(), 1, in_fd, out_fd, 0, 0, argv.data());
    struct stat st;
    if (status != 0)
        OVK_ErrorMsg(ovk_tr("The converter %s failed on %s (status %d): the document was not printed."), converter,
                     document, status);
    else if (fstat(fd, &st) == 0 && st.st_size > 0 && fseek(out, 0, SEEK_SET) == 0)
        return out;
    else
        OVK_ErrorMsg(ovk_tr("The converter %s made nothing of %s: the document was not printed."), converter, document);
    fclose(out);
    return nullptr;
}

bool later(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

}  // namespace

void LPR_RemoveStaleJobOptions()
{
    std::string prefix = OVK_JOB_OPTIONS_PREFIX;
    size_t slash = prefix.rfind('/');
    std::string folder = prefix.substr(0, slash), stem = prefix.substr(slash + 1);
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    time_t now = time(nullptr);
    for (struct dirent* e; (e = readdir(dir)) != nullptr;) {
        const char* name = e->d_name;
        if (strncmp(name, stem.c_str(), stem.size()) || !name[stem.size()])
            continue;
        bool digits = true;
        for (const char* p = name + stem.size(); *p; p++)
            digits = digits && isdigit(static_cast<unsigned char>(*p));
        struct stat st;
        if (!digits || fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) < 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != geteuid())
            continue;
        // Reading a file moves its access time past its modification time.
        bool was_read = later(st.st_atim, st.st_mtim);
        if ((was_read && now - st.st_atim.tv_sec >= READ_FILE_KEPT) || now - st.st_mtim.tv_sec >= UNREAD_FILE_KEPT)
            unlinkat(dirfd(dir), name, 0);
    }
    closedir(dir);
}

int LPR_PrintFile(QueueHandle* handle, const char* file, int copies, int priority, int)
{
    LprQueue* queue = lpr_queue(handle);
    const char* lpr = LPR_Setting("lpr");
    if (!queue || !lpr)
        return 0;
    bool lprng = LPR_IsLPRng();

    // The input and its converter.
    bool from_stdin = !file || !strcmp(file, "-");
    FILE* in = nullptr;
    const char* converter = nullptr;
    const char* content_type = nullptr;
    if (!from_stdin) {
        in = fopen(file, "r");
        if (!in)
            return 0;
        if (!OVK_GetCUPSOptionQueue(handle, "raw")) {
            switch (OVK_DetectFileType(file)) {
            case OVK_FILE_IMAGE:
                converter = "imagetops";
                break;
            case OVK_FILE_TEXT:
                converter = "texttops";
                break;
            case OVK_FILE_SHELL:
                converter = "texttops";
                content_type = "application/x-shell";
                break;
            case OVK_FILE_PERL:
                converter = "texttops";
                content_type = "application/x-perl";
                break;
            case OVK_FILE_HPGL:
                converter = "hpgltops";
                break;
            default:
                break;
            }
        }
    }

    // The job's options.
    char* built[101];
    int n = OVK_BuildOptions(handle, built, 100);
    std::vector<std::string> options(built, built + n);
    OVK_FreeBuiltOptions(built);
    if (copies != 1)
        options.push_back("num-copies=" + std::to_string(copies));
    if (converter && !strcmp(converter, "imagetops"))
        options.push_back("dis-p2p");

    // lpr's arguments; the option text holds each option followed by a blank.
    const char* name = LPR_QueueName(queue);
    std::vector<std::string> lpr_args = {"", std::string("-P") + name, std::string("-C") + priority_class(priority)};
    if (!from_stdin && *base_name(file))
        lpr_args.push_back(std::string("-J") + base_name(file));
    std::string option_text;
    for (const std::string& option : options) {
        if (option_text.size() + option.size() + 1 > OPTION_TEXT_MAX)
            continue;  // does not fit: the job goes without it
        option_text += option + " ";
        if (lprng) {
            lpr_args.push_back("-Z");
            lpr_args.push_back(option);
        }
    }

    // The document as lpr gets it; nothing is submitted when its conversion failed.
    if (converter) {
        std::vector<std::string> converter_args = {"", name, OVK_GetUserName(), file, std::to_string(copies),
                                                   option_text};
        FILE* converted = convert(converter, content_type, in, converter_args, file);
        fclose(in);
        if (!(in = converted))
            return 0;
    }

    if (!lprng) {
        LPR_RemoveStaleJobOptions();
        unsigned number;
        std::string path;
        int fd = create_job_options(number, path);
        lpr_args.push_back("-i" + std::to_string(number));
        if (fd < 0 || !write_job_options(fd, option_text, name)) {
            if (fd >= 0)
                unlink(path.c_str());
            OVK_ErrorMsg(ovk_tr("Unable to write to file: '%s'\nJob options won't take effect."), path.c_str());
        }
    }

    std::vector<char*> lpr_argv = ovk_argv(lpr_args);
    int result = OVK_RunFilters(1, &lpr, nullptr, lpr_argv.data(), in, nullptr);
    if (in)
        fclose(in);
    return result;
}

int LPR_SaveQueueOptions(QueueHandle*, int, const char**)
{
    return 0;
}

}  // namespace ovk
