// libFuzzer target for the PPD reader: every input is read as a PPD file;
// a file that opens is then marked, checked for conflicts, asked for page
// sizes and written out in every section.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "ppd.h"

using namespace ovk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FILE* sink = fopen("/dev/null", "w");
    static int sink_fd = open("/dev/null", O_WRONLY);
    if (size == 0)
        return 0;
    FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (!in)
        return 0;
    PpdFile* ppd = ppdOpen(in);
    fclose(in);
    if (!ppd)
        return 0;
    ppdMarkDefaults(ppd);
    int marks = 0;
    for (int g = 0; g < ppd->num_groups; g++)
        for (int o = 0; o < ppd->groups[g].num_options; o++) {
            PpdOption* opt = ppd->groups[g].options + o;
            for (int c = 0; c < opt->num_choices && marks < 200; c++, marks++)
                ppdMarkOption(ppd, opt->keyword, opt->choices[c].choice, c & 1);
        }
    ppdMarkOption(ppd, "PageSize", "Custom.8.5x11in", 0);
    ppdAreAllMarked(ppd);
    ppdPageSize(ppd, nullptr);
    ppdFindPageSize(ppd, 10, 10, 500, 700);
    for (int section = PPD_SECTION_ANY; section <= PPD_SECTION_PROLOG; section++) {
        ppdEmit(ppd, sink, section);
        ppdEmitFd(ppd, sink_fd, section);
    }
    ppdEmitJCL(ppd, sink, 1, "user", "/tmp/title");
    ppdClose(ppd);
    return 0;
}
