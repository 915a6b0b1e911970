// The CUPS adapter's PPD rewrite: a copy of a printer's PPD whose default
// lines carry the choices marked in its PPD record, sent to the scheduler
// as the queue's new PPD; and the line reader it uses.
#include <unistd.h>

#include <cctype>
#include <cstring>

#include <string>

#include "cups-adapter.h"
#include "ppd.h"

namespace ovk {

char* CUPS_ReadLine(char* buffer, int size, FILE* stream)
{
    int n = 0;
    int c = EOF;
    while (n < size - 1 && (c = getc(stream)) != EOF) {
        if (c == '\n')
            break;
        if (c == '\r') {
            int next = getc(stream);
            if (next != '\n' && next != EOF)
                ungetc(next, stream);
            break;
        }
        buffer[n++] = static_cast<char>(c);
    }
    if (size > 0)
        buffer[n] = '\0';
    // A last line without a line end still counts as a line.
    return c == EOF && n == 0 ? nullptr : buffer;
}

namespace {

constexpr size_t LINE_SIZE = 1024;
constexpr const char* DEFAULT_PREFIX = "*Default";

// Copies the PPD at in to out, with the marked choices in its default lines;
// false when writing failed.
bool rewrite_defaults(PpdFile* ppd, FILE* in, FILE* out)
{
    char line[LINE_SIZE];
    bool continued = false;  // the line read before did not fit and goes on here
    while (CUPS_ReadLine(line, sizeof line, in)) {
        size_t n = strlen(line);
        bool full = n == sizeof line - 1;
        PpdChoice* marked = nullptr;
        std::string keyword;
        if (!continued && !full && !strncmp(line, DEFAULT_PREFIX, strlen(DEFAULT_PREFIX))) {
            const char* k = line + strlen(DEFAULT_PREFIX);
            keyword.assign(k, strcspn(k, ": \t"));
            if (ppd && !keyword.empty())
                marked = ppdFindMarkedChoice(ppd, keyword.c_str());
        }
        if (marked)
            fprintf(out, "%s%s: %s\n", DEFAULT_PREFIX, keyword.c_str(), marked->choice);
        else
            fprintf(out, full ? "%s" : "%s\n", line);
        continued = full;
    }
    if (continued)
        fputc('\n', out);
    return !ferror(in) && fflush(out) == 0 && !ferror(out);
}

}  // namespace

int CUPS_UpdateQueuePPD(Printer* printer)
{
    if (!printer)
        return 0;
    // A printer added in this run keeps the stored form, relative to the installation.
    std::string path = OVK_GetPPDLocation(printer);
    if (path[0] != '/' && OVK_InstallPath())
        path = std::string(OVK_InstallPath()) + "/" + path;
    FILE* in = fopen(path.c_str(), "r");
    if (!in)
        return 0;
    char name[4096];
    int fd = OVK_TempFd(name, sizeof name);
    if (fd < 0) {
        fclose(in);
        return 0;
    }
    FILE* out = fdopen(fd, "w");
    if (!out) {
        close(fd);
        fclose(in);
        unlink(name);
        return 0;
    }
    bool written = rewrite_defaults(OVK_GetPPD(printer), in, out);
    fclose(in);
    written = fclose(out) == 0 && written;
    int ok = written && CUPS_SendQueuePPD(OVK_GetName(printer), name);
    unlink(name);
    return ok;
}

}  // namespace ovk
