// Job options: parsing lpr-style name=value text into a queue's printer and
// option list, building the option words a job is submitted with, the
// option snapshot of the dialog, and the mapping of the spooler-style
// options media, sides, resolution and output-bin onto PPD keywords.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <string>

#include "ovk-private.h"
#include "ppd.h"
#include "printsys.h"

namespace ovk {

// Turns lpr-style option text into marked PPD choices and queue options, and turns that state back
// into option words for a submission. In parsing, a name=value pair whose name the printer's PPD
// knows becomes a mark, and other words go to the queue's option list; building reads both places.
// Spooler-style options such as media stay in the queue list until cupsMarkOptions carries them
// onto PPD keywords, so it has to run after parsing. The state kept between calls is the collected
// argument text and a single option snapshot.
char* ovk_parsed_args = nullptr;

namespace {

// One snapshot serves the whole process, not one per queue: a new save frees the former one and a
// restore uses it up.
OptionNode* saved_options = nullptr;

bool is_space(char c)
{
    // The cast matters because isspace is undefined for negative values, and bytes above 127 are
    // negative where char is signed.
    return isspace(static_cast<unsigned char>(c));
}

const char* skip_space(const char* s)
{
    while (*s && is_space(*s))
        s++;
    return s;
}

// The extra two bytes hold a blank and the terminator, so "a=1" followed by "b" leaves "a=1 b ".
// When memory runs out the earlier text stays valid, since the global pointer changes only at the
// end.
void append_parsed_args(const char* text)
{
    size_t old = ovk_parsed_args ? strlen(ovk_parsed_args) : 0;
    size_t add = strlen(text);
    auto* grown = static_cast<char*>(realloc(ovk_parsed_args, old + add + 2));
    if (!grown)
        return;
    memcpy(grown + old, text, add);
    grown[old + add] = ' ';
    grown[old + add + 1] = '\0';
    ovk_parsed_args = grown;
}

// One option word: name=value, the value quoted when it holds white space
// or quotes so that it stays one option for the filter's parser and for lp.
char* make_word(const char* name, const std::string& value)
{
    std::string word = name;
    word += '=';
    bool plain = true;
    for (char c : value)
        if (is_space(c) || c == '\'' || c == '"')
            plain = false;
    if (plain) {
        word += value;
    } else {
        // Our parser knows no escapes: a value holding both kinds of quotes
        // loses the kind it is wrapped in.
        char quote = value.find('\'') == std::string::npos || value.find('"') != std::string::npos ? '\'' : '"';
        // Single quotes are the normal wrapper; double quotes serve only a value that has single
        // quotes and no double ones, so it's 5 is sent as "it's 5".
        word += quote;
        for (char c : value)
            if (c != quote)
                word += c;
        word += quote;
    }
    return strdup(word.c_str());
}

// Marks one value against a list of PPD keywords; true when any marking
// reported a conflict.
bool mark_each(PpdFile* ppd, const char* value, std::initializer_list<const char*> keywords)
{
    bool conflict = false;
    for (const char* keyword : keywords)
        if (ppdMarkOption(ppd, keyword, value, 0))
            conflict = true;
    return conflict;
}

// An item does not say whether it is a size, a tray or a type, so each is tried against all of
// these keywords. Underscores separate as commas do because OVK_BuildOptions replaces commas
// outside CUPS. "A4_manual" tries A4, then manual, which also marks ManualFeed as True.
bool mark_media(PpdFile* ppd, const char* value)
{
    constexpr size_t item_max = 254;
    bool conflict = false;
    const char* s = value;
    while (*s) {
        size_t n = 0;
        // An item longer than 254 characters is cut, and its rest is taken as the next item.
        // Doubled separators give n == 0 and are stepped over below, so the loop still advances.
        while (s[n] && s[n] != ',' && s[n] != '_' && n < item_max)
            n++;
        if (n > 0) {
            std::string item(s, n);
            if (OVK_PrintDebug() && OVK_ErrorMsg)
                OVK_ErrorMsg("marking media option: %s\n", item.c_str());
            conflict |= mark_each(ppd, item.c_str(),
                                  {"PageSize", "InputSlot", "MediaType", "JCLMediaType", "EFMediaQualityMode"});
            if (!strcasecmp(item.c_str(), "manual"))
                conflict |= mark_each(ppd, "True", {"ManualFeed"});
        }
        s += n;
        if (*s == ',' || *s == '_')
            s++;
    }
    return conflict;
}

bool mark_sides(PpdFile* ppd, const char* value)
{
    const char* choice = nullptr;
    if (!strcasecmp(value, "one-sided"))
        choice = "None";
    else if (!strcasecmp(value, "two-sided-long-edge"))
        choice = "DuplexNoTumble";
    else if (!strcasecmp(value, "two-sided-short-edge"))
        choice = "DuplexTumble";
    // An unknown value leaves choice null, so nothing is marked and no conflict is reported.
    return choice && mark_each(ppd, choice, {"Duplex", "EFDuplex", "KD03Duplex"});
}

}  // namespace

// Returns the number of name=value pairs; bare words take effect but are not counted. "media=A4
// nocollate" returns 1 and, unless the PPD has a keyword media, leaves media=A4 and collate=false
// in the queue list.
int OVK_ParseCommandLine(QueueHandle* q, const char* text)
{
    if (!q || !text)
        return 0;
    if (OVK_PrintDebug())
        fprintf(stderr, "parsing command line argument: %s\n", text);
    append_parsed_args(text);
    Printer* p = OVK_FindPrinterQueue(q);

    std::string copy = text;
    const char* s = skip_space(copy.c_str());
    int count = 0;
    while (*s) {
        const char* name_start = s;
        while (*s && !is_space(*s) && *s != '=')
            s++;
        std::string name(name_start, s);
        // Blanks are already skipped, so only a stray '=' gives an empty name; the rest of the
        // text is then dropped.
        if (name.empty())
            break;
        // Blanks may stand before the '=' but not after it: "a =1" is a pair, while "a= 1" gives a
        // an empty value and reads 1 as a word of its own.
        s = skip_space(s);

        if (*s != '=') {
            if (OVK_PrintDebug())
                fprintf(stderr, "option %s\n", name.c_str());
            bool negated = !strncasecmp(name.c_str(), "no", 2);
            std::string option = negated ? name.substr(2) : name;
            // The word "no" alone names nothing.
            if (!option.empty())
                OVK_UpdateCUPSOption(q, option.c_str(), negated ? "false" : "true");
            continue;
        }

        s++;
        std::string value;
        // A quoted value runs to the next quote of the same kind, or to the end of the text when
        // none follows.
        if (*s == '\'' || *s == '"') {
            char quote = *s++;
            const char* end = strchr(s, quote);
            value.assign(s, end ? end : s + strlen(s));
            s = end ? end + 1 : s + strlen(s);
        } else {
            const char* start = s;
            while (*s && !is_space(*s))
                s++;
            value.assign(start, s);
        }
        s = skip_space(s);
        if (OVK_PrintDebug())
            fprintf(stderr, "option %s = %s\n", name.c_str(), value.c_str());
        // A pair marked here does not enter the queue list; OVK_BuildOptions finds it again
        // through the mark.
        if (p && p->ppd && ppdFindOption(p->ppd, name.c_str()))
            ppdMarkOption(p->ppd, name.c_str(), value.c_str(), 0);
        else
            OVK_UpdateCUPSOption(q, name.c_str(), value.c_str());
        count++;
    }
    return count;
}

int OVK_ParseOptions(QueueHandle* q, int count, const char** texts)
{
    if (!q || count < 1 || !texts)
        return 0;
    int n = 0;
    for (int i = 0; i < count; i++)
        n += OVK_ParseCommandLine(q, texts[i]);
    return n;
}

// The array needs room for max + 1 pointers, because the closing null is written after up to max
// words. The words are heap strings to be released with OVK_FreeBuiltOptions.
int OVK_BuildOptions(QueueHandle* q, char** out, int max)
{
    if (!out)
        return 0;
    int n = 0;
    Printer* p = OVK_FindPrinterQueue(q);
    if (p && p->ppd) {
        PpdFile* ppd = p->ppd;
        for (int g = 0; g < ppd->num_groups && n < max; g++) {
            PpdGroup* group = &ppd->groups[g];
            for (int i = 0; i < group->num_options && n < max; i++) {
                PpdOption* o = &group->options[i];
                PpdChoice* marked = nullptr;
                for (int c = 0; !marked && c < o->num_choices; c++)
                    if (o->choices[c].marked)
                        marked = &o->choices[c];
                if (!marked)
                    continue;
                const char* def = OVK_GetDefaultPrinterOption(p, o->keyword);
                // A choice equal to the default is left out; without a known default the choice is
                // always sent.
                if (!def || strcmp(marked->choice, def))
                    out[n++] = make_word(o->keyword, marked->choice);
            }
        }
    }

    bool cups = backend && backend->id == OVK_SYSTEM_CUPS;
    for (OptionNode* o = q ? q->options : nullptr; o && n < max; o = o->next) {
        if (!o->name[0] || !strncmp(o->name, "vexmo-", 6))
            continue;
        if (!o->value || !OVK_IsNotEmpty(o->value)) {
            out[n++] = strdup(o->name);
            continue;
        }
        std::string value = o->value;
        // The filter side splits -Z arguments at commas, so a comma inside a value would break it
        // apart: media=A4,manual goes out as media=A4_manual.
        if (!cups)
            for (char& c : value)
                if (c == ',')
                    c = '_';
        out[n++] = make_word(o->name, value);
    }
    out[n] = nullptr;
    return n;
}

// Stops at the closing null and clears each slot, so a second call finds an empty list. The array
// itself stays with the caller.
void OVK_FreeBuiltOptions(char** out)
{
    if (!out)
        return;
    for (char** s = out; *s; s++) {
        free(*s);
        *s = nullptr;
    }
}

// The former snapshot is dropped even when q is null. Entries are put in front, so a restore
// applies PPD choices before queue options, and of two queue entries with one name the first is
// applied last and keeps its precedence.
int OVK_SaveOptions(QueueHandle* q)
{
    ovk_free_option_list(saved_options);
    saved_options = nullptr;
    if (!q)
        return 0;
    if (OVK_PrintDebug())
        fprintf(stderr, "Saving options for %s\n", backend ? backend->GetQueueName(q) : "");
    for (OptionNode* o = q->options; o; o = o->next)
        saved_options = ovk_new_option(o->name, o->value, saved_options);
    Printer* p = OVK_FindPrinterQueue(q);
    if (p && p->ppd) {
        for (int g = 0; g < p->ppd->num_groups; g++) {
            PpdGroup* group = &p->ppd->groups[g];
            for (int i = 0; i < group->num_options; i++) {
                PpdOption* o = &group->options[i];
                for (int c = 0; c < o->num_choices; c++) {
                    if (o->choices[c].marked) {
                        saved_options = ovk_new_option(o->keyword, o->choices[c].choice, saved_options);
                        break;
                    }
                }
            }
        }
    }
    return 1;
}

// Sets what the snapshot holds but does not remove options added since the save. Without a printer
// only the queue list changes and save has no effect. Returns 0 when there is no snapshot, as on a
// second call in a row.
int OVK_RestoreOptions(QueueHandle* q, int save)
{
    if (!saved_options)
        return 0;
    Printer* p = OVK_FindPrinterQueue(q);
    for (OptionNode* o = saved_options; o; o = o->next) {
        const char* value = o->value ? o->value : "";
        if (!p)
            OVK_UpdateCUPSOption(q, o->name, value);
        else if (OVK_IsAdmin())
            OVK_SetPrinterOption(p, o->name, value, save);
        else
            OVK_SetPrinterUserOption(p, o->name, value, save);
    }
    ovk_free_option_list(saved_options);
    saved_options = nullptr;
    return 1;
}

// Returns 1 when a marking reported a conflict; 0 can also mean that the queue has no printer or
// no PPD.
int cupsMarkOptions(QueueHandle* q)
{
    Printer* p = OVK_FindPrinterQueue(q);
    if (!p || !p->ppd)
        return 0;
    PpdFile* ppd = p->ppd;
    bool conflict = false;

    if (const char* media = OVK_GetCUPSOptionQueue(q, "media"))
        conflict |= mark_media(ppd, media);
    if (const char* sides = OVK_GetCUPSOptionQueue(q, "sides"))
        conflict |= mark_sides(ppd, sides);
    const char* resolution = OVK_GetCUPSOptionQueue(q, "resolution");
    if (!resolution)
        resolution = OVK_GetCUPSOptionQueue(q, "printer-resolution");
    if (resolution)
        conflict |= mark_each(ppd, resolution, {"Resolution", "SetResolution", "JCLResolution", "CNRes_PGP"});
    if (const char* bin = OVK_GetCUPSOptionQueue(q, "output-bin"))
        conflict |= mark_each(ppd, bin, {"OutputBin"});
    return conflict ? 1 : 0;
}

}  // namespace ovk
