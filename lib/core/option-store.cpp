// Option store: the global option list, the printers' stored options in the
// system-wide and user documents, the queues' job-option lists, defaults,
// purging, conflict resolution and the user's default printer.
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <string>

#include "ovk-private.h"
#include "ppd.h"
#include "printsys.h"

namespace ovk {

// Keeps option values in two forms: live ones, held in linked lists and PPD marks, and stored
// ones, held as option elements in the system-wide and user XML documents. Setters change the live
// value first and then, where the change is to be kept, raise the document's changed flag and
// rewrite the element, so a failed store does not undo the live value. A printer option becomes a
// PPD mark when the PPD knows its name and a queue list entry otherwise. Lists own copies of their
// names and values.
OptionNode* global_options = nullptr;

namespace {

// A printer or job option value as stored: line ends would break the
// job-options file and PJL, so they become blanks.
std::string clean_value(const char* value)
{
    // A null value becomes empty text. Each line-end character is replaced by one blank, so the
    // length stays the same and CR LF gives two blanks.
    std::string v = value ? value : "";
    for (char& c : v)
        if (c == '\n' || c == '\r')
            c = ' ';
    return v;
}

// The first option child whose name attribute equals name.  The element
// name is compared as the start reads it (any case), so that what is read
// can also be rewritten and removed.
xmlNodePtr find_stored_option(xmlNodePtr element, const char* name)
{
    for (xmlNodePtr child = element->children; child; child = child->next) {
        if (!ovk_is_option_element(child))
            continue;
        const char* n = ovk_get_prop(child, "name");
        if (n && !strcmp(n, name))
            return child;
    }
    return nullptr;
}

// Stores name=value as an option child of element, rewriting an existing one.
int ovk_store_option(xmlNodePtr element, const char* name, const char* value)
{
    // A null element gives 0, which lets callers pass root_of of a document that is not loaded.
    if (!element)
        return 0;
    std::string v = clean_value(value);
    // Looking for an existing child first keeps repeated stores from piling up elements of the
    // same name.
    xmlNodePtr child = find_stored_option(element, name);
    if (!child) {
        child = xmlNewChild(element, nullptr, BAD_CAST "option", nullptr);
        if (!child || !xmlSetProp(child, BAD_CAST "name", BAD_CAST name))
            return 0;
    }
    return xmlSetProp(child, BAD_CAST "value", BAD_CAST v.c_str()) ? 1 : 0;
}

// Unlinks and frees the first stored option of that name; 1 when one was there.
int ovk_remove_option(xmlNodePtr element, const char* name)
{
    xmlNodePtr child = element ? find_stored_option(element, name) : nullptr;
    if (!child)
        return 0;
    // xmlFreeNode does not detach the node, so without the unlink the tree would keep pointing at
    // freed memory.
    xmlUnlinkNode(child);
    xmlFreeNode(child);
    return 1;
}

// The first node of that name in a list, or null.
OptionNode* node_named(OptionNode* list, const char* name)
{
    for (OptionNode* o = list; o; o = o->next)
        if (!strcmp(o->name, name))
            return o;
    return nullptr;
}

// Sets a value in the global option list (value copied, or null).
void ovk_set_global_option(const char* name, const char* value)
{
    if (OptionNode* o = node_named(global_options, name)) {
        free(o->value);
        o->value = value ? strdup(value) : nullptr;
        return;
    }
    global_options = ovk_new_option(name, value, global_options);
}

xmlNodePtr root_of(xmlDocPtr doc)
{
    return doc ? xmlDocGetRootElement(doc) : nullptr;
}

// Marks a PPD option or sets a queue option, then stores it in element
// (the printer's system-wide or user element) when asked.
int set_printer_option(Printer* p, const char* name, const char* value, int save, bool user)
{
    // Cleaned once here, so the mark, the queue entry and the stored element all get the same
    // text.
    std::string v = clean_value(value);
    bool in_ppd = p->ppd && ppdFindOption(p->ppd, name);
    if (in_ppd)
        ppdMarkOption(p->ppd, name, v.c_str(), 1);
    else
        OVK_UpdateCUPSOption(p->queue, name, v.c_str());
    if (!save)
        return 1;
    if (user) {
        // The live value has already changed when this 0 is returned; it only says that there was
        // no place to store it.
        if (!p->user_node)
            return 0;
        user_config_changed = 1;
        return ovk_store_option(p->user_node, name, v.c_str());
    }
    // A JCLDuplex choice known to the PPD is marked but not written to the system-wide element,
    // and still counts as success. The user branch above does store it.
    if (in_ppd && !strcmp(name, "JCLDuplex"))
        return 1;
    system_config_changed = 1;
    return ovk_store_option(p->global_node, name, v.c_str());
}

// Touches the queue list and the stored element but not the PPD marks; a caller that wants the
// mark gone clears it itself, as OVK_ConflictingOptions does. With save set, 0 means that nothing
// was stored under the name, and the changed flag stays as it was.
int unset_printer_option(Printer* p, const char* name, int save, bool user)
{
    OVK_UnsetCUPSOption(p->queue, name);
    if (!save)
        return 1;
    xmlNodePtr element = user ? p->user_node : p->global_node;
    if (!ovk_remove_option(element, name))
        return 0;
    (user ? user_config_changed : system_config_changed) = 1;
    return 1;
}

}  // namespace

int ovk_is_option_element(xmlNodePtr node)
{
    // Text and comment nodes can also be children of an element, hence the type test before the
    // name is compared.
    return node->type == XML_ELEMENT_NODE && !strcasecmp(reinterpret_cast<const char*>(node->name), "option");
}

// Returns the new node in front of next, so the caller must keep it as the new head. A null value
// stays null and is distinct from empty text.
OptionNode* ovk_new_option(const char* name, const char* value, OptionNode* next)
{
    auto* o = static_cast<OptionNode*>(malloc(sizeof(OptionNode)));
    o->name = strdup(name);
    o->value = value ? strdup(value) : nullptr;
    o->next = next;
    return o;
}

void ovk_free_option_list(OptionNode* list)
{
    while (list) {
        OptionNode* next = list->next;
        free(list->name);
        free(list->value);
        free(list);
        list = next;
    }
}

// The text belongs to the list and is freed when the same name is set again. Null means either no
// such option or one without a value.
const char* OVK_GetOption(const char* name)
{
    OptionNode* o = name ? node_named(global_options, name) : nullptr;
    return o ? o->value : nullptr;
}

int OVK_SetOption(const char* name, const char* value)
{
    ovk_set_global_option(name, value);
    system_config_changed = 1;
    return ovk_store_option(root_of(system_config), name, value);
}

// Without save the value lives only in this process. Without a user document the result is 0,
// although the live value is already set.
int OVK_SetUserOption(const char* name, const char* value, int save)
{
    ovk_set_global_option(name, value);
    if (!save)
        return 1;
    if (!user_config)
        return 0;
    user_config_changed = 1;
    return ovk_store_option(root_of(user_config), name, value);
}

const char* OVK_GetPrinterOption(Printer* p, const char* name)
{
    if (!p)
        return nullptr;
    // A marked PPD choice takes precedence over a job option of the same name in the queue list.
    PpdChoice* c = ppdFindMarkedChoice(p->ppd, name);
    return c ? c->choice : OVK_GetCUPSOption(p, name);
}

const char* OVK_GetCUPSOption(Printer* p, const char* name)
{
    return p && p->queue ? OVK_GetCUPSOptionQueue(p->queue, name) : nullptr;
}

// The system-wide element comes first, then the PPD's own default. The user element is not
// consulted, which is why OVK_PurgeUserOptions can compare user values with this result.
const char* OVK_GetDefaultPrinterOption(Printer* p, const char* name)
{
    if (!p || !name)
        return nullptr;
    for (xmlNodePtr child = p->global_node->children; child; child = child->next) {
        if (!ovk_is_option_element(child))
            continue;
        const char* n = ovk_get_prop(child, "name");
        if (n && !strcmp(n, name)) {
            const char* v = ovk_get_prop(child, "value");
            // An element without a value attribute does not end the search; a later one of that
            // name or the PPD default can still answer.
            if (v)
                return v;
        }
    }
    PpdOption* o = ppdFindOption(p->ppd, name);
    return o && o->default_choice[0] ? o->default_choice : nullptr;
}

int OVK_SetPrinterOption(Printer* p, const char* name, const char* value, int save)
{
    return set_printer_option(p, name, value, save, false);
}

int OVK_SetPrinterUserOption(Printer* p, const char* name, const char* value, int save)
{
    return set_printer_option(p, name, value, save, true);
}

int OVK_UnsetPrinterOption(Printer* p, const char* name, int save)
{
    return unset_printer_option(p, name, save, false);
}

int OVK_UnsetPrinterUserOption(Printer* p, const char* name, int save)
{
    return unset_printer_option(p, name, save, true);
}

void OVK_PurgeUserOptions(Printer* p)
{
    if (!p || !p->user_node)
        return;
    for (xmlNodePtr child = p->user_node->children, next; child; child = next) {
        // Taken before the child may be freed below. A user PageSize of A4 goes when the default
        // is A4 and stays when it is Letter.
        next = child->next;
        if (!ovk_is_option_element(child))
            continue;
        const char* name = ovk_get_prop(child, "name");
        const char* value = ovk_get_prop(child, "value");
        if (!name || !value)
            continue;
        const char* def = OVK_GetDefaultPrinterOption(p, name);
        if (def && !strcmp(value, def)) {
            xmlUnlinkNode(child);
            xmlFreeNode(child);
            user_config_changed = 1;
        }
    }
}

int OVK_SetDefaultOptions(Printer* p, int user, int save)
{
    if (!p || !p->ppd_path)
        return 0;
    // Defaults are worked out on a fresh copy of the PPD, so the printer's current marks do not
    // mix with them.
    PpdFile* copy = ppdOpenFile(p->ppd_path);
    if (!copy)
        return 0;
    ppdMarkDefaults(copy);
    // Marked after the PPD's defaults so that the page size chosen here is the one that stands.
    ppdMarkOption(copy, "PageSize", OVK_UseLetterSize() ? "Letter" : "A4", 1);
    for (int g = 0; g < copy->num_groups; g++) {
        PpdGroup* group = &copy->groups[g];
        for (int i = 0; i < group->num_options; i++) {
            PpdOption* o = &group->options[i];
            for (int c = 0; c < o->num_choices; c++) {
                if (!o->choices[c].marked)
                    continue;
                if (user)
                    OVK_SetPrinterUserOption(p, o->keyword, o->choices[c].choice, save);
                else
                    OVK_SetPrinterOption(p, o->keyword, o->choices[c].choice, save);
                break;
            }
        }
    }
    // Closed only after the loops, because the keywords and choices passed to the setters are read
    // from this copy.
    ppdClose(copy);
    return 1;
}

int OVK_HasNoConflicts(Printer* p)
{
    if (!p)
        return 0;
    // The result is 0 also when ppdAreAllMarked fails, so 0 alone does not prove a conflict.
    return ppdAreAllMarked(p->ppd) && !ppdConflicts(p->ppd);
}

// Relies on the conflicted flags already set in ppd and does not work them out itself. Apart from
// the option named by keep, each flagged option loses its mark and, when p is given, its stored
// user or system-wide entry. Returns the number of marks cleared.
int OVK_ConflictingOptions(PpdFile* ppd, const char* keep, Printer* p, int user)
{
    int count = 0;
    if (!ppd)
        return 0;
    for (int g = 0; g < ppd->num_groups; g++) {
        PpdGroup* group = &ppd->groups[g];
        for (int i = 0; i < group->num_options; i++) {
            PpdOption* o = &group->options[i];
            if (!o->conflicted || (keep && !strcmp(o->keyword, keep)))
                continue;
            for (int c = 0; c < o->num_choices; c++) {
                if (!o->choices[c].marked)
                    continue;
                o->choices[c].marked = 0;
                if (p) {
                    if (user)
                        OVK_UnsetPrinterUserOption(p, o->keyword, 1);
                    else
                        OVK_UnsetPrinterOption(p, o->keyword, 1);
                }
                count++;
                // Normally the first marked choice ends the search; with ui equal to 2 it goes on,
                // so one option can add several marks to the count.
                if (o->ui != 2)
                    break;
            }
        }
    }
    return count;
}

int OVK_SetUserDefault(QueueHandle* q)
{
    if (!q || !backend)
        return 0;
    // The name has to be in the user document before OVK_SaveConfig runs. The return value is the
    // backend's alone and does not tell whether the name was stored.
    OVK_SetUserOption("vexmo-default-printer", backend->GetQueueName(q), 1);
    OVK_SaveConfig();
    return backend->SetUserDefaultQueue(q);
}

const char* OVK_GetCUPSOptionQueue(QueueHandle* q, const char* name)
{
    OptionNode* o = q && name ? node_named(q->options, name) : nullptr;
    return o ? o->value : nullptr;
}

OptionNode* OVK_FirstCUPSOption(QueueHandle* q)
{
    return q ? q->options : nullptr;
}

OptionNode* OVK_NextCUPSOption(OptionNode* node)
{
    return node ? node->next : nullptr;
}

// Adds in front without looking for the name, so duplicates can arise. Lookups then see the newest
// entry, while OVK_BuildOptions walks the whole list and sends both.
void OVK_AddCUPSOption(QueueHandle* q, const char* name, const char* value)
{
    if (!q || !name)
        return;
    q->options = ovk_new_option(name, clean_value(value).c_str(), q->options);
}

// Replaces the first entry of that name and adds one only when there is none. A null value is
// stored as empty text.
void OVK_UpdateCUPSOption(QueueHandle* q, const char* name, const char* value)
{
    if (!q || !name)
        return;
    if (OptionNode* o = node_named(q->options, name)) {
        free(o->value);
        o->value = strdup(clean_value(value).c_str());
        return;
    }
    OVK_AddCUPSOption(q, name, value);
}

void OVK_UnsetCUPSOption(QueueHandle* q, const char* name)
{
    if (!q || !name)
        return;
    // Walking by the address of each link lets the head and an inner node be removed in the same
    // way. Only the first match goes, so an older duplicate becomes visible again.
    for (OptionNode** link = &q->options; *link; link = &(*link)->next) {
        if (!strcmp((*link)->name, name)) {
            OptionNode* o = *link;
            *link = o->next;
            // Cutting the node off first keeps ovk_free_option_list from freeing the rest of the
            // queue's list with it.
            o->next = nullptr;
            ovk_free_option_list(o);
            return;
        }
    }
}

void OVK_FreeCUPSOptions(QueueHandle* q)
{
    if (q)
        ovk_free_option_list(q->options);
}

}  // namespace ovk
