// Filter entry: how every program that an LPD spooler starts for a queue finds
// its printer, starts the library, reads the job's options (the -Z arguments
// under LPRng, the job-options file under BSD LPR) and the job's title, id and
// owner; how such a program reports a failure and which exit status tells the
// spooler to try the job again; and the PJL header and trailer that frame a
// driver's printer stream.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ovk-private.h"
#include "ppd.h"
#include "printsys.h"

namespace ovk {

namespace {

char no_user[] = "(none)";
char no_job_id[] = "(none)";
char no_job_name[] = "(none)";

// The filter debug log that collects standard error of every filter and backend.
constexpr const char* FILTER_LOG = "/tmp/ovk-filter.dbg";

// Longest first line of the job-options file: the option text the print path writes.
constexpr int JOB_OPTIONS_LINE_MAX = 4095;

// Appends standard error to the filter debug log: only to a regular file of
// our own user, never through a link, and standard error stays as it was when
// the log cannot be opened.
void redirect_stderr_to_log()
{
    int fd = open(FILTER_LOG, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    struct stat st;
    bool ok = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
              fcntl(fd, F_SETFL, O_WRONLY | O_APPEND) == 0;
    fflush(stderr);
    if (ok)
        ok = dup2(fd, STDERR_FILENO) >= 0;
    if (fd >= 0)
        close(fd);
    if (!ok) {
        OVK_ErrorMsg("Could not redirect stderr!\n");
        return;
    }
    setvbuf(stderr, nullptr, _IONBF, 0);
}

// True when text is a non-empty run of decimal digits.
bool all_digits(const char* text)
{
    if (!*text)
        return false;
    for (; *text; text++)
        if (!isdigit(static_cast<unsigned char>(*text)))
            return false;
    return true;
}

// Opens the job-options file named by the -i value.  The file lies in a
// world-writable directory, so it is taken only when it is a regular file of
// root or of the job's owner, and never through a link.  Null, after a
// warning on standard error, when the file cannot be used.
FILE* open_job_options(const char* number, const char* owner)
{
    if (!number) {
        fputs("WARNING: Could not open the job option file: no -i argument\n", stderr);
        return nullptr;
    }
    if (!all_digits(number)) {
        fprintf(stderr, "WARNING: Could not open the job option file: -i%s is not a number\n", number);
        return nullptr;
    }
    std::string path = std::string(OVK_JOB_OPTIONS_PREFIX) + number;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "WARNING: Could not open the job option file: %s (%s)\n", path.c_str(), strerror(errno));
        return nullptr;
    }
    uid_t owner_uid = 0;
    bool owner_known = OVK_GetUserID(owner, &owner_uid);
    struct stat st;
    if (fstat(fd, &st) < 0 || !S_ISREG(st.st_mode) || (st.st_uid != 0 && !(owner_known && st.st_uid == owner_uid))) {
        fprintf(stderr, "WARNING: Ignoring the job option file %s: it is not a regular file of root or of %s\n",
                path.c_str(), owner);
        close(fd);
        return nullptr;
    }
    FILE* f = fdopen(fd, "r");
    if (!f) {
        fprintf(stderr, "WARNING: Could not open the job option file: %s (%s)\n", path.c_str(), strerror(errno));
        close(fd);
    }
    return f;
}

// Reads the job-options file: line 1 into options and, when the file goes on
// after it, line 2 into queue (true).  What is left of an over-long first line
// is skipped.
bool read_job_options(FILE* f, std::string& options, std::string& queue)
{
    char line[JOB_OPTIONS_LINE_MAX + 1];
    int n = OVK_ReadLine(f, line, sizeof line);
    options = line;
    // A full buffer whose line end was not consumed: skip the rest of the line.
    if (n == JOB_OPTIONS_LINE_MAX && ftell(f) == n) {
        for (int c; (c = getc(f)) != EOF && c != '\n' && c != '\r';) {
        }
    }
    if (feof(f))
        return false;
    OVK_ReadLine(f, line, sizeof line);
    queue = line;
    return true;
}

}  // namespace

char* filter_user_name = no_user;
char* filter_job_id = no_job_id;
char* filter_job_name = no_job_name;

Printer* OVK_FilterInit(int, char** argv)
{
    // The printer: $PRINTER, else the last -P argument, else the first name of $PRINTCAP_ENTRY.
    const char* queue_arg = nullptr;
    const char* options_number = nullptr;
    for (char** a = argv + 1; *a; a++) {
        if (!strncmp(*a, "-P", 2))
            queue_arg = *a + 2;
        else if (!strncmp(*a, "-i", 2))
            options_number = *a + 2;
    }
    std::string name;
    if (const char* env = getenv("PRINTER"))
        name = env;
    else if (queue_arg)
        name = queue_arg;
    else if (const char* entry = getenv("PRINTCAP_ENTRY"))
        name.assign(entry, strcspn(entry, "|:\n"));

    if (!OVK_Init(argv[0], OVK_ErrorLog, 0))
        return nullptr;
    if (OVK_PrintDebug())
        redirect_stderr_to_log();
    setvbuf(stdout, nullptr, _IONBF, 0);
    OVK_Signal(SIGPIPE, SIG_IGN);

    // The job's title, id and owner; the owner follows -n under BSD LPR.
    for (char** a = argv + 1; *a; a++) {
        if (!strncmp(*a, "-J", 2)) {
            filter_job_name = *a + 2;
        } else if (!strncmp(*a, "-j", 2)) {
            filter_job_id = *a + 2;
        } else if (!strncmp(*a, "-n", 2)) {
            if (backend->id == OVK_SYSTEM_LPRNG)
                filter_user_name = *a + 2;
            else if (backend->id == OVK_SYSTEM_BSD && a[1])
                filter_user_name = a[1];
        }
    }

    // Under BSD LPR the job's options and queue come in the job-options file;
    // without a usable one the job prints with the queue's stored options.
    if (backend->id == OVK_SYSTEM_BSD) {
        if (FILE* f = open_job_options(options_number, filter_user_name)) {
            std::string options, queue;
            if (read_job_options(f, options, queue))
                name = queue;
            fclose(f);
            if (Printer* p = OVK_FindPrinter(name.c_str()))
                OVK_ParseCommandLine(p->queue, options.c_str());
        }
    }

    if (name.empty()) {
        OVK_FilterError("%s", ovk_tr("No printer specified!\n"));
        return nullptr;
    }
    Printer* printer = OVK_FindPrinter(name.c_str());
    if (!printer) {
        OVK_FilterError(ovk_tr("Unable to locate printer '%s'"), name.c_str());
        return nullptr;
    }

    // Job options of the -Z arguments, separated by commas.
    for (char** a = argv + 1; *a; a++) {
        if (!strncmp(*a, "-Z", 2)) {
            std::string text = *a + 2;
            for (char& c : text)
                if (c == ',')
                    c = ' ';
            OVK_ParseCommandLine(printer->queue, text.c_str());
        }
    }
    cupsMarkOptions(printer->queue);
    return printer;
}

int OVK_PrinterFaultStatus(int own_status)
{
    return backend && backend->id == OVK_SYSTEM_BSD ? OVK_EXIT_RETRY : own_status;
}

void OVK_FilterError(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    char* text = nullptr;
    int n = vasprintf(&text, format, ap);
    va_end(ap);
    if (n < 0)
        return;
    std::string line = text;
    free(text);
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    fprintf(stderr, "ERROR: %s\n", line.c_str());
    fflush(stderr);
    if (OVK_ErrorMsg && OVK_ErrorMsg != ovk_error_stderr)
        OVK_ErrorMsg("%s", line.c_str());
}

void OVK_PrintPJLHeader(Printer* p, FILE* out, int job_id, const char* user, const char* title)
{
    if (p)
        ppdEmitJCL(p->ppd, out, job_id, user, title);
}

void OVK_PrintPJLTrailer(Printer* p, FILE* out)
{
    if (!p || !p->ppd)
        return;
    if (p->ppd->jcl_end)
        fputs(p->ppd->jcl_end, out);
    else if (p->ppd->num_filters == 0)
        putc(0x04, out);
}

Printer* ovk_backend_printer(int argc, char** argv)
{
    Printer* printer = OVK_FilterInit(argc, argv);
    if (!printer)
        OVK_FilterError("%s", ovk_tr("Unable to initialize printer"));
    return printer;
}

}  // namespace ovk
