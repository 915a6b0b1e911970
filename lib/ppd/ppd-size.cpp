// PPD page sizes: the marked, named and custom page size, their dimensions,
// and the size that best fits a bounding box.
#include "ppd-private.h"

#include <cstring>

namespace ovk {

namespace {

inline bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Fills the size "Custom" from "WxH[unit]"; null when the text does not read.
PpdSize* custom_size(PpdFile* ppd, const char* text) {
    PpdSize* size = ppd_find_size(ppd, "Custom");
    if (!size)
        return nullptr;
    float w, l;
    const char* p = ppd_scan_float(text, &w);
    if (!p || *p != 'x' || !(p = ppd_scan_float(p + 1, &l)))
        return nullptr;
    while (blank(*p))
        p++;
    char unit[255];
    size_t n = 0;
    while (*p && !blank(*p) && n < sizeof unit - 1)
        unit[n++] = *p++;
    unit[n] = '\0';
    if (ppd_strcasecmp(unit, "in") == 0) {
        w *= 72.0f;
        l *= 72.0f;
    } else if (ppd_strcasecmp(unit, "cm") == 0) {
        w = w / 2.54f * 72.0f;
        l = l / 2.54f * 72.0f;
    } else if (ppd_strcasecmp(unit, "mm") == 0) {
        w = w / 25.4f * 72.0f;
        l = l / 25.4f * 72.0f;
    }
    size->width = w;
    size->length = l;
    size->left = ppd->custom_margins[0];
    size->bottom = ppd->custom_margins[1];
    size->right = w - ppd->custom_margins[2];
    size->top = l - ppd->custom_margins[3];
    return size;
}

}  // namespace

PpdSize* ppdPageSize(PpdFile* ppd, const char* name) {
    if (!ppd)
        return nullptr;
    if (!name) {
        for (int i = 0; i < ppd->num_sizes; i++)
            if (ppd->sizes[i].marked)
                return ppd->sizes + i;
        return nullptr;
    }
    if (strncmp(name, "Custom.", 7) == 0 && ppd->variable_paper_size)
        return custom_size(ppd, name + 7);
    return ppd_find_size(ppd, name);
}

float ppdPageWidth(PpdFile* ppd, const char* name) {
    PpdSize* s = ppdPageSize(ppd, name);
    return s ? s->width : 0.0f;
}

float ppdPageLength(PpdFile* ppd, const char* name) {
    PpdSize* s = ppdPageSize(ppd, name);
    return s ? s->length : 0.0f;
}

PpdSize* ppdFindPageSize(PpdFile* ppd, float x1, float y1, float x2, float y2) {
    if (!ppd)
        return nullptr;
    PpdSize* best = nullptr;
    float best_h = 0, best_v = 0;
    for (int i = 0; i < ppd->num_sizes; i++) {
        PpdSize* s = ppd->sizes + i;
        if (!(s->left <= x1 && x2 <= s->right && s->bottom <= y1 && y2 <= s->top))
            continue;
        float h = (s->right - s->left) - (x2 - x1);
        float v = (s->top - s->bottom) - (y2 - y1);
        if (!best || (h < best_h && v < best_v)) {
            best = s;
            best_h = h;
            best_v = v;
        }
    }
    return best;
}

}  // namespace ovk
