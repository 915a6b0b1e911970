// PPD feature emission: collecting the marked choices of a section, writing
// their code with feature framing to a stream or a descriptor, and the PJL
// job header.
#include "ppd-private.h"
#include "ovk-base.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ovk {

namespace {

// Where emitted code goes: a stream or a descriptor.
struct Output {
    FILE* fp;
    int fd;

    bool write(const char* s, size_t n) const {
        if (n == 0)
            return true;
        if (fp)
            return fwrite(s, 1, n, fp) == n;
        return fd >= 0 && ovk_write_all(fd, s, n) == 0;
    }
    bool put(const char* s) const { return write(s, strlen(s)); }
};

void collect_group(PpdGroup* g, int section, PpdChoice** out, int& n) {
    for (int i = 0; i < g->num_options; i++) {
        PpdOption* o = g->options + i;
        if (o->section != section)
            continue;
        for (int c = 0; c < o->num_choices && n < PPD_COLLECT_MAX; c++)
            if (o->choices[c].marked)
                out[n++] = o->choices + c;
    }
    for (int i = 0; i < g->num_subgroups; i++)
        collect_group(g->subgroups + i, section, out, n);
}

// Writes one choice with its feature framing; false when a write failed.
bool emit_feature(PpdFile* ppd, const Output& out, PpdChoice* c) {
    PpdOption* o = c->parent;
    char line[1024];
    snprintf(line, sizeof line, "%%%%BeginFeature: %s %s\n", o->keyword, c->choice);
    if (!out.put("[{\n") || !out.put(line))
        return false;
    if (ppd_strcasecmp(o->keyword, "PageSize") == 0 && ppd_strcasecmp(c->choice, "Custom") == 0) {
        // The custom size's own lines are best effort, as in every feature writer.
        if (PpdSize* s = ppd_find_size(ppd, "Custom")) {
            snprintf(line, sizeof line, "%.0f %.0f 0 0 0\n", double(s->width), double(s->length));
            out.put(line);
        }
        if (!c->code) {
            out.put("pop pop pop\n");
            out.put("<</PageSize[5 -2 roll]/ImagingBBox null>>setpagedevice\n");
        }
    }
    if (c->code && *c->code) {
        size_t n = strlen(c->code);
        if (!out.write(c->code, n))
            return false;
        if (c->code[n - 1] != '\n')
            out.put("\n");
    }
    return out.put("%%EndFeature\n") && out.put("} stopped cleartomark\n");
}

// Writes the marked choices of a section; 0, or -1 on the first failed write.
int emit(PpdFile* ppd, const Output& out, int section) {
    PpdChoice** choices;
    int n = ppdCollect(ppd, section, &choices);
    int result = 0;
    for (int i = 0; i < n && result == 0; i++) {
        PpdChoice* c = choices[i];
        bool ok;
        if (section == PPD_SECTION_EXIT || section == PPD_SECTION_JCL)
            ok = !c->code || out.put(c->code);
        else
            ok = emit_feature(ppd, out, c);
        if (!ok)
            result = -1;
    }
    free(n > 0 ? choices : nullptr);
    return result;
}

// A text fit for a quoted PJL value: quotes become apostrophes, control
// characters blanks.
std::string pjl_text(const char* s) {
    std::string t(s ? s : "");
    for (char& c : t) {
        if (c == '"')
            c = '\'';
        else if (static_cast<unsigned char>(c) < 32)
            c = ' ';
    }
    return t;
}

}  // namespace

int ppdCollect(PpdFile* ppd, int section, PpdChoice*** choices) {
    if (!ppd || !choices)
        return 0;
    PpdChoice** array = static_cast<PpdChoice**>(malloc(PPD_COLLECT_MAX * sizeof(PpdChoice*)));
    int n = 0;
    if (array)
        for (int i = 0; i < ppd->num_groups; i++)
            collect_group(ppd->groups + i, section, array, n);
    if (n == 0) {
        free(array);
        *choices = nullptr;
        return 0;
    }
    if (n > 1)
        std::stable_sort(array, array + n,
                         [](const PpdChoice* a, const PpdChoice* b) { return a->parent->order < b->parent->order; });
    *choices = array;
    return n;
}

int ppdEmit(PpdFile* ppd, FILE* fp, int section) {
    if (!ppd)
        return 0;
    if (!fp)
        return -1;
    return emit(ppd, Output{fp, -1}, section);
}

int ppdEmitFd(PpdFile* ppd, int fd, int section) {
    if (!ppd)
        return 0;
    return emit(ppd, Output{nullptr, fd}, section);
}

int ppdEmitJCL(PpdFile* ppd, FILE* fp, int job_id, const char* user, const char* title) {
    if (!ppd || !fp || !ppd->jcl_begin || !ppd->jcl_to_ps)
        return 0;
    const char* begin = ppd->jcl_begin;
    if (strncmp(begin, "\033%-12345X@", 10) == 0) {
        fputs("\033%-12345X", fp);
        // Every line but the file's own job line is kept.
        for (const char* p = begin + 9; *p;) {
            const char* nl = strchr(p, '\n');
            size_t len = nl ? size_t(nl - p) + 1 : strlen(p);
            if (strncmp(p, "@PJL JOB", 8) != 0)
                fwrite(p, 1, len, fp);
            p += len;
        }
        const char* base = title ? strrchr(title, '/') : nullptr;
        std::string name = pjl_text(base ? base + 1 : title);
        std::string who = pjl_text(user);
        fprintf(fp, "@PJL JOB NAME = \"%s\" DISPLAY = \"%d %s %s\"\n", name.c_str(), job_id, who.c_str(),
                name.c_str());
    } else {
        fputs(begin, fp);
    }
    ppdEmit(ppd, fp, PPD_SECTION_JCL);
    fputs(ppd->jcl_to_ps, fp);
    return 0;
}

}  // namespace ovk
