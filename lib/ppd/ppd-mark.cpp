// PPD marking: finding options, choices and groups, marking choices with
// their coupled options, defaults, completeness and the conflict check.
#include "ppd-private.h"
#include "ovk-base.h"

#include <cstring>

namespace ovk {

namespace {

// Sets every choice of the option to whether its keyword matches choice;
// a null choice unmarks them all.
void mark_matching(PpdOption* o, const char* choice) {
    // Accepting null lets mark() pass on the lookup of a coupled option that the file may lack.
    if (!o)
        return;
    // A name the option does not have clears all its marks, because nothing matches.
    for (int i = 0; i < o->num_choices; i++)
        o->choices[i].marked = choice && ppd_strcasecmp(o->choices[i].choice, choice) == 0;
}

// Sets the marks of the page sizes to whether their name matches choice.
void mark_sizes(PpdFile* ppd, const char* choice) {
    for (int i = 0; i < ppd->num_sizes; i++)
        ppd->sizes[i].marked = choice && ppd_strcasecmp(ppd->sizes[i].name, choice) == 0;
}

// Marks a choice and keeps the coupled options in step; false when the
// file lacks the option.
bool mark(PpdFile* ppd, const char* keyword, const char* choice, int clear_unknown) {
    // False means nothing was marked because an argument or the option is missing. An unknown
    // choice still returns true, so ppdMarkOption goes on to count conflicts.
    if (!ppd || !keyword || !choice)
        return false;
    // For "Custom.200x300" the full text must reach ppdPageSize first, since the dimensions are
    // lost once the choice is reduced to plain "Custom".
    if (ppd_strcasecmp(keyword, "PageSize") == 0 && ppd_strncasecmp(choice, "Custom.", 7) == 0) {
        ppdPageSize(ppd, choice);
        choice = "Custom";
    }
    PpdOption* o = ppdFindOption(ppd, keyword);
    if (!o)
        return false;
    PpdChoice* c = ppdFindChoice(o, choice);
    if (!c) {
        // Without clear_unknown, an unknown choice leaves the earlier marks standing. Options that
        // allow several choices keep theirs either way.
        if (clear_unknown && o->ui != PPD_UI_PICK_MANY) {
            mark_matching(o, nullptr);
            if (ppd_strcasecmp(o->keyword, "PageSize") == 0)
                mark_sizes(ppd, nullptr);
        }
        return true;
    }
    c->marked = 1;
    // A single-choice option drops its other marks, while a pick-many option accumulates them.
    // Names are compared, not positions, so a duplicate entry of the same choice is not cleared.
    if (o->ui != PPD_UI_PICK_MANY)
        for (int i = 0; i < o->num_choices; i++)
            if (ppd_strcasecmp(o->choices[i].choice, choice) != 0)
                o->choices[i].marked = 0;
    const char* k = o->keyword;
    // PageSize and PageRegion exclude each other: marking PageSize A4 marks the size A4 and clears
    // every PageRegion choice, and the reverse holds too.
    if (ppd_strcasecmp(k, "PageSize") == 0 || ppd_strcasecmp(k, "PageRegion") == 0) {
        mark_sizes(ppd, choice);
        mark_matching(ppdFindOption(ppd, ppd_strcasecmp(k, "PageSize") == 0 ? "PageRegion" : "PageSize"), nullptr);
    } else if (ppd_strcasecmp(k, "InputSlot") == 0) {
        // Choosing a slot ends manual feeding.
        mark_matching(ppdFindOption(ppd, "ManualFeed"), nullptr);
    } else if (ppd_strcasecmp(k, "ManualFeed") == 0) {
        // Only manual feeding itself replaces the chosen input slot.
        if (ppd_strcasecmp(c->choice, "True") == 0)
            mark_matching(ppdFindOption(ppd, "InputSlot"), nullptr);
    } else if (ppd_strcasecmp(k, "Resolution") == 0) {
        // The partner is set through mark_matching and not mark(), which would couple back and
        // recurse without end. If the partner lacks a choice of that name, it ends up with no
        // mark.
        mark_matching(ppdFindOption(ppd, "JCLResolution"), choice);
    } else if (ppd_strcasecmp(k, "JCLResolution") == 0) {
        mark_matching(ppdFindOption(ppd, "Resolution"), choice);
    } else if (ppd_strcasecmp(k, "Duplex") == 0) {
        mark_matching(ppdFindOption(ppd, "JCLDuplex"), choice);
    } else if (ppd_strcasecmp(k, "JCLDuplex") == 0) {
        mark_matching(ppdFindOption(ppd, "Duplex"), choice);
    }
    return true;
}

void mark_group_defaults(PpdFile* ppd, PpdGroup* g) {
    for (int i = 0; i < g->num_options; i++) {
        PpdOption* o = g->options + i;
        // PageRegion is skipped because marking its default would clear the PageSize mark.
        if (ppd_strcasecmp(o->keyword, "PageRegion") != 0)
            mark(ppd, o->keyword, o->default_choice, 0);
    }
    for (int i = 0; i < g->num_subgroups; i++)
        mark_group_defaults(ppd, g->subgroups + i);
}

void clear_conflicts(PpdGroup* g) {
    // violated() only ever sets these flags, so they must be reset before each recount or settled
    // conflicts would stay flagged.
    for (int i = 0; i < g->num_options; i++)
        g->options[i].conflicted = 0;
    for (int i = 0; i < g->num_subgroups; i++)
        clear_conflicts(g->subgroups + i);
}

// The choice a constraint side stands for: the named one, or with no
// choice named the marked one unless it means "off".
PpdChoice* constraint_choice(PpdOption* o, PpdChoice* named, bool any) {
    // The named choice comes back whether marked or not, and may be null if the option lacks it;
    // violated() tests for both.
    if (!any)
        return named;
    for (int i = 0; i < o->num_choices; i++) {
        PpdChoice* c = o->choices + i;
        if (!c->marked)
            continue;
        if (ppd_strcasecmp(c->choice, "None") == 0 || ppd_strcasecmp(c->choice, "Off") == 0 ||
            ppd_strcasecmp(c->choice, "False") == 0)
            return nullptr;
        return c;
    }
    return nullptr;
}

// Checks one constraint; true when it is violated.
bool violated(const PpdResolvedConstraint& r) {
    // Both sides must be in force. For a constraint between Duplex with no choice named and
    // MediaType Transparency, Duplex "None" gives no conflict, but "DuplexNoTumble" does once
    // Transparency is marked.
    PpdChoice* c1 = constraint_choice(r.option1, r.choice1, r.any1);
    if (!c1 || !c1->marked)
        return false;
    PpdChoice* c2 = constraint_choice(r.option2, r.choice2, r.any2);
    if (!c2 || !c2->marked)
        return false;
    r.option1->conflicted = 1;
    r.option2->conflicted = 1;
    if (OVK_PrintDebug()) {
        const PpdConstraint& c = *r.source;
        fprintf(stderr, "%s->%s conflicts with %s->%s (%s %s %s %s)\n", r.option1->keyword, c1->choice,
                r.option2->keyword, c2->choice, c.option1, c.choice1, c.option2, c.choice2);
    }
    return true;
}

}  // namespace

PpdOption* ppdFindOption(PpdFile* ppd, const char* keyword) {
    if (!ppd || !keyword)
        return nullptr;
    // A record without an index is searched by walking its groups, so lookups work there too, only
    // more slowly.
    if (!ppd->index)
        return ppd_find_option_walk(ppd, keyword);
    char key[PPD_NAME_SIZE];
    size_t n = 0;
    for (; keyword[n]; n++) {
        // Up to PPD_NAME_SIZE - 1 characters fit; one more ends the search before the buffer could
        // overflow.
        if (n == PPD_NAME_SIZE - 1)
            return nullptr;  // longer than any stored keyword
        char c = keyword[n];
        // Index keys are lower case, so "PageSize" is looked up as "pagesize". Only ASCII letters
        // are folded, which keeps the result independent of the locale.
        key[n] = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
    }
    auto it = ppd->index->options.find(std::string_view(key, n));
    return it == ppd->index->options.end() ? nullptr : it->second;
}

PpdChoice* ppdFindChoice(PpdOption* option, const char* choice) {
    if (!option || !choice)
        return nullptr;
    for (int i = 0; i < option->num_choices; i++)
        if (ppd_strcasecmp(option->choices[i].choice, choice) == 0)
            return option->choices + i;
    return nullptr;
}

PpdChoice* ppdFindMarkedChoice(PpdFile* ppd, const char* keyword) {
    PpdOption* o = ppdFindOption(ppd, keyword);
    if (!o)
        return nullptr;
    // If several choices are marked, as a pick-many option allows, the first in the option's order
    // is returned.
    for (int i = 0; i < o->num_choices; i++)
        if (o->choices[i].marked)
            return o->choices + i;
    return nullptr;
}

PpdGroup* ppdFindGroup(PpdFile* ppd, const char* label) {
    if (!ppd || !label)
        return nullptr;
    // Compares the group's text and looks at top-level groups only, not at subgroups.
    for (int i = 0; i < ppd->num_groups; i++)
        if (ppd_strcasecmp(ppd->groups[i].text, label) == 0)
            return ppd->groups + i;
    return nullptr;
}

int ppdIsMarked(PpdFile* ppd, const char* keyword, const char* choice) {
    // An unknown option needs no check of its own: ppdFindChoice turns the null into null, and the
    // result is 0.
    PpdChoice* c = ppdFindChoice(ppdFindOption(ppd, keyword), choice);
    return c ? c->marked : 0;
}

int ppdMarkOption(PpdFile* ppd, const char* keyword, const char* choice, int clear_unknown) {
    // The result counts conflicts in the whole file, not just those of this option. It is also 0
    // when the option does not exist, so 0 does not prove that the mark was set.
    return mark(ppd, keyword, choice, clear_unknown) ? ppdConflicts(ppd) : 0;
}

void ppdMarkDefaults(PpdFile* ppd) {
    if (!ppd)
        return;
    for (int i = 0; i < ppd->num_groups; i++)
        mark_group_defaults(ppd, ppd->groups + i);
    // One check after all defaults gives the same flags as one per mark.
    ppdConflicts(ppd);
}

int ppdAreAllMarked(PpdFile* ppd) {
    if (!ppd)
        return 1;
    int result = 1;
    for (int g = 0; g < ppd->num_groups; g++) {
        PpdGroup* grp = ppd->groups + g;
        for (int i = 0; i < grp->num_options; i++) {
            PpdOption* o = grp->options + i;
            // The three named options may rightly be unmarked, since mark() clears or follows them
            // when their partner is chosen, and a pick-many option may have nothing selected.
            if (strcmp(o->keyword, "PageRegion") == 0 || strcmp(o->keyword, "JCLResolution") == 0 ||
                strcmp(o->keyword, "ManualFeed") == 0 || o->ui == PPD_UI_PICK_MANY)
                continue;
            bool marked = false;
            for (int c = 0; c < o->num_choices && !marked; c++)
                marked = o->choices[c].marked;
            if (!marked) {
                result = 0;
                if (OVK_PrintDebug())
                    fprintf(stderr, "PPD option %s is not marked!\n", o->keyword);
                // Leaves only the current group; the next groups are still checked, so debug
                // output names at most one option per group.
                break;
            }
        }
    }
    return result;
}

// Recomputes every conflicted flag from the current marks and returns the number of violated
// constraints. A pair listed in both directions counts as 2.
int ppdConflicts(PpdFile* ppd) {
    if (!ppd)
        return 0;
    for (int i = 0; i < ppd->num_groups; i++)
        clear_conflicts(ppd->groups + i);
    int count = 0;
    if (ppd->index) {
        for (const PpdResolvedConstraint& r : ppd->index->constraints)
            count += violated(r);
        return count;
    }
    // A record built by hand has no index: look the constraints up now.
    for (int i = 0; i < ppd->num_constraints; i++) {
        const PpdConstraint& c = ppd->constraints[i];
        // An empty choice name means that any choice other than "off" counts, which sets the any
        // flag for that side.
        PpdResolvedConstraint r{&c, ppdFindOption(ppd, c.option1), nullptr, ppdFindOption(ppd, c.option2),
                                nullptr, !c.choice1[0], !c.choice2[0]};
        // violated() dereferences both options, so constraints on options the file lacks must be
        // dropped here.
        if (!r.option1 || !r.option2)
            continue;
        // A named choice that is not found stays null and can never be violated. For a side with
        // the any flag this result is ignored.
        r.choice1 = ppdFindChoice(r.option1, c.choice1);
        r.choice2 = ppdFindChoice(r.option2, c.choice2);
        count += violated(r);
    }
    return count;
}

}  // namespace ovk
