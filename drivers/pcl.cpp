// The PCL drivers' printer stream: Ghostscript makes the PCL with the device
// that the printer language names, and the stream is Ghostscript's output
// between the PJL job header and trailer of the printer's PPD.
#include <cstring>

#include "render.h"

namespace ovk {

PclDevice PCL_Device(const char* language)
{
    if (language && !strncmp(language, "PCL6", 4)) {
        const char* slash = strchr(language, '/');
        return {slash && slash[1] ? slash + 1 : "lj5mono", true};
    }
    return {"ljet4", false};
}

int PCL_RenderJob(FILE* out, Printer* p, FILE* gs, bool drop_first_line, int job_id, const char* user,
                  const char* title)
{
    // The first line of PCL 6 output ends at its first LF, whatever bytes come before it.
    int c;
    if (drop_first_line)
        while ((c = getc(gs)) != EOF && c != '\n') {
        }
    // Nothing to frame when Ghostscript wrote nothing (more).
    if ((c = getc(gs)) == EOF)
        return !ferror(gs);
    OVK_PrintPJLHeader(p, out, job_id, user, title);
    int copied = putc(c, out) != EOF && OVK_CopyData(gs, out) == 0;
    OVK_PrintPJLTrailer(p, out);
    return copied && fflush(out) == 0 && !ferror(out);
}

}  // namespace ovk
