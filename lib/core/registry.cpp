// Printer registry: the list of configured printers bound to spooler queues,
// lookups by queue, name and model, printer parameters and properties, and
// adding and removing printers together with their queues.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include <string>

#include "ovk-private.h"
#include "ppd.h"
#include "printsys.h"

namespace ovk {

// Singly linked through next and newest first: OVK_AddPrinter pushes at the head and
// OVK_RemovePrinter unlinks, and both adjust the count in the same step. Lookups that stop at the
// first match therefore prefer the printer added last.
Printer* ovk_printers = nullptr;
int ovk_num_printers = 0;

namespace {

// Shown as the printer's web page when its PPD names none.
const char* const default_printer_url = "https://www.openprinting.org/printers";

// The PPD path as stored in the configuration for a given PPD argument:
// inside the installation tree relative to it, a bare name under the help
// language's folder, any other path as given.
std::string stored_ppd_form(const char* file)
{
    // With the installation path "/opt/x/", the file "/opt/x/ppd/a.ppd" is stored as "ppd/a.ppd",
    // while "/srv/a.ppd" stays as it is.
    if (file[0] == '/') {
        std::string root = OVK_InstallPath() ? OVK_InstallPath() : "";
        // Trailing slashes go so that the separator test below looks at the right character. A
        // root of "/" becomes empty, and the path is then stored unchanged.
        while (!root.empty() && root.back() == '/')
            root.pop_back();
        // The character after the prefix must be a slash, otherwise "/opt/xy/a.ppd" would count as
        // lying inside "/opt/x".
        if (!root.empty() && !strncmp(file, root.c_str(), root.size()) && file[root.size()] == '/')
            return file + root.size() + 1;
        return file;
    }
    if (strchr(file, '/'))
        return file;
    return std::string("ppd/") + OVK_Locale() + "/" + file;
}

// The path a PPD argument is opened from (the stored form is relative to the
// working directory, which callers set to the installation directory).
std::string open_ppd_form(const char* file)
{
    // An absolute path is opened as given, even when its stored form is relative, so opening it
    // does not depend on the working directory.
    return file[0] == '/' ? std::string(file) : stored_ppd_form(file);
}

// Decimal number at the start of the marked choice of an option, or 0.
int marked_number(PpdFile* ppd, const char* option)
{
    // atoi stops at the first non-digit: "600x1200dpi" gives 600, and a choice that starts with a
    // letter gives 0.
    PpdChoice* c = ppdFindMarkedChoice(ppd, option);
    return c ? atoi(c->choice) : 0;
}

}  // namespace

// Tells a missing attribute (null) from an empty one (""). A non-empty result points into the XML
// tree, so it is valid only until the attribute is changed or its node is freed; callers must not
// free it.
const char* ovk_get_prop(xmlNodePtr node, const char* name)
{
    // xmlHasProp can also return a default declared in a DTD, which is not an attribute node and
    // has no value list to read here, hence the type check.
    xmlAttrPtr a = node ? xmlHasProp(node, BAD_CAST name) : nullptr;
    if (!a || a->type != XML_ATTRIBUTE_NODE)
        return nullptr;
    if (!a->children)
        return "";
    if (a->children->next || a->children->type != XML_TEXT_NODE) {
        // Entity references split the value: store it again as one text.
        xmlChar* flat = xmlNodeListGetString(node->doc, a->children, 1);
        xmlSetProp(node, BAD_CAST name, flat ? flat : BAD_CAST "");
        xmlFree(flat);
        // Storing the value replaced the attribute's children, so the pointer is fetched again
        // before it is read.
        a = xmlHasProp(node, BAD_CAST name);
        if (!a->children)
            return "";
    }
    return reinterpret_cast<const char*>(a->children->content);
}

// Releases only what the record itself owns. The queue handle and the XML node are left alone, and
// the record must already be off the list, as OVK_RemovePrinter arranges.
void ovk_free_printer(Printer* p)
{
    free(p->queue_name);
    free(p->ppd_path);
    ppdClose(p->ppd);
    free(p);
}

int ovk_printer_answers_to(Printer* p, const char* name)
{
    if (!p || !name)
        return 0;
    if (!strcmp(p->queue_name, name))
        return 1;
    // CompareQueueName returns 0 for a match, as strcmp does. It is asked only after the plain
    // name failed, so names equal to the stored one are recognised without a backend.
    return p->queue && backend && !backend->CompareQueueName(p->queue, name);
}

Printer* OVK_GetFirstPrinter()
{
    return ovk_printers;
}

Printer* OVK_GetNextPrinter(Printer* p)
{
    return p ? p->next : nullptr;
}

int OVK_GetNumPrinters()
{
    return ovk_num_printers;
}

QueueHandle* OVK_GetPrinterQueue(Printer* p)
{
    return p ? p->queue : nullptr;
}

Printer* OVK_FindPrinter(const char* name)
{
    if (!name)
        return nullptr;
    for (Printer* p = ovk_printers; p; p = p->next)
        if (ovk_printer_answers_to(p, name))
            return p;
    return nullptr;
}

Printer* OVK_FindPrinterQueue(QueueHandle* q)
{
    if (!q)
        return nullptr;
    // The same queue may be reached through a different handle, so a handle that does not match is
    // still compared by queue name.
    for (Printer* p = ovk_printers; p; p = p->next)
        if (p->queue == q || (backend && !backend->CompareQueueName(q, p->queue_name)))
            return p;
    return nullptr;
}

Printer* OVK_FindPrinterByModel(const char* text)
{
    if (!text)
        return nullptr;
    for (Printer* p = ovk_printers; p; p = p->next) {
        if (!p->ppd)
            continue;
        // The identification string takes precedence over the model name. The match is "text
        // contains model", so a longer device description is accepted, and the first match in list
        // order wins.
        const char* model = p->ppd->orvex_identify ? p->ppd->orvex_identify : p->ppd->model_name;
        if (model && strstr(text, model))
            return p;
    }
    return nullptr;
}

Printer* OVK_GetDefaultPrinter()
{
    return backend ? OVK_FindPrinterQueue(backend->GetDefaultQueue()) : nullptr;
}

int OVK_IsDefault(Printer* p)
{
    if (!p || !p->queue || !backend)
        return 0;
    QueueHandle* def = backend->GetDefaultQueue();
    if (!def)
        return 0;
    // Two handles can stand for one queue, so the names decide when the pointers differ.
    return def == p->queue || !strcmp(backend->GetQueueName(def), backend->GetQueueName(p->queue));
}

int OVK_IsUserDefault(Printer* p)
{
    if (!p || !p->queue)
        return 0;
    return ovk_printer_answers_to(p, OVK_GetOption("vexmo-default-printer"));
}

const char* OVK_GetParameter(Printer* p, const char* name)
{
    return p && name ? ovk_get_prop(p->global_node, name) : nullptr;
}

// Accepts whole numbers from 1 to 86400, one day. A missing parameter yields the fallback
// silently, an unusable one yields it with a warning.
int ovk_get_seconds_parameter(Printer* p, const char* name, int fallback)
{
    const char* text = OVK_GetParameter(p, name);
    if (!text)
        return fallback;
    char* end;
    long seconds = strtol(text, &end, 10);
    // "90" passes; "" and "abc" fail because no digit was read, "90s" because text is left over,
    // and "0" by range. An overflowing number is clamped by strtol to the limits of long and so
    // fails the range test too.
    if (end == text || *end || seconds < 1 || seconds > 86400) {
        fprintf(stderr, "WARNING: Ignoring the %s '%s'; using %d seconds\n", name, text, fallback);
        return fallback;
    }
    return static_cast<int>(seconds);
}

// A null value removes the parameter, while an empty one is refused rather than stored. The
// configuration is flagged as changed only when the edit succeeded.
int OVK_SetParameter(Printer* p, const char* name, const char* value)
{
    if (!p || !name)
        return 0;
    if (value) {
        if (!OVK_IsNotEmpty(value) || !xmlSetProp(p->global_node, BAD_CAST name, BAD_CAST value))
            return 0;
    } else if (!ovk_remove_attribute(p->global_node, name)) {
        return 0;
    }
    system_config_changed = 1;
    return 1;
}

int ovk_valid_queue_name(const char* name)
{
    if (!name || !*name || name[0] == '.' || name[0] == '-' || strlen(name) > 255)
        return 0;
    // The cast matters: isalnum is undefined for negative values, which a plain char holds for
    // bytes above 127.
    for (const char* s = name; *s; s++)
        if (!isalnum(static_cast<unsigned char>(*s)) && !strchr("_.-", *s))
            return 0;
    return 1;
}

Printer* OVK_AddPrinter(const char* name, const char* description, const char* device_uri,
                        const char* location, const char* ppd_file, const char* language)
{
    if (!ovk_valid_queue_name(name)) {
        OVK_ErrorMsg(ovk_tr("Invalid queue name '%s': use letters, digits, '_', '.' and '-', "
                            "not starting with '.' or '-'."),
                     name ? name : "");
        return nullptr;
    }
    // Configuration and backend are checked before AddQueue, so that the lack of either cannot
    // leave a queue without a printer entry.
    xmlNodePtr root = system_config ? xmlDocGetRootElement(system_config) : nullptr;
    if (!root || !backend)
        return nullptr;
    QueueHandle* q = backend->AddQueue(name, description, device_uri, location, ppd_file, language);
    if (!q)
        return nullptr;
    xmlNodePtr node = xmlNewChild(root, nullptr, BAD_CAST "printer", nullptr);
    if (!node)
        return nullptr;

    // The zeroed record leaves ppd null when no PPD file is given.
    auto* p = static_cast<Printer*>(calloc(1, sizeof(Printer)));
    p->queue_name = strdup(name);
    p->queue = q;
    std::string stored;
    if (ppd_file && *ppd_file) {
        stored = stored_ppd_form(ppd_file);
        // A PPD that cannot be opened does not stop the addition: ppdMarkDefaults accepts null,
        // and the getters in this file test ppd before using it.
        p->ppd = ppdOpenFile(open_ppd_form(ppd_file).c_str());
        ppdMarkDefaults(p->ppd);
        xmlSetProp(node, BAD_CAST "ppd", BAD_CAST stored.c_str());
    }
    // Without a PPD argument this is an empty string, not null.
    p->ppd_path = strdup(stored.c_str());
    xmlSetProp(node, BAD_CAST "queue", BAD_CAST name);

    p->global_node = node;
    p->user_node = nullptr;
    p->next = ovk_printers;
    ovk_printers = p;
    ovk_num_printers++;
    system_config_changed = 1;
    return p;
}

int OVK_RemovePrinter(Printer* p)
{
    // Walking the links instead of the records lets the head and later entries be unlinked alike.
    // It also proves that p is on the list before anything is read from it.
    Printer** link = &ovk_printers;
    while (*link && *link != p)
        link = &(*link)->next;
    if (!p || !*link || !backend)
        return 0;
    // The queue goes first: if the backend refuses, the list and the configuration are still
    // untouched.
    int r = backend->DeleteQueue(p->queue);
    if (!r)
        return 0;
    *link = p->next;
    ovk_num_printers--;
    // xmlFreeNode does not detach a node from its tree, so unlinking must come first or the
    // document would keep a dangling pointer.
    xmlUnlinkNode(p->global_node);
    xmlFreeNode(p->global_node);
    ovk_free_printer(p);
    system_config_changed = 1;
    return r;
}

const char* OVK_GetPageType(Printer* p)
{
    // The chosen page size wins; the paper customary for the locale serves only when the option
    // has no value.
    const char* size = OVK_GetPrinterOption(p, "PageSize");
    if (size)
        return size;
    return OVK_UseLetterSize() ? "Letter" : "A4";
}

const char* OVK_GetName(Printer* p)
{
    return p ? p->queue_name : "<none>";
}

const char* OVK_GetPPDLocation(Printer* p)
{
    return p->ppd_path;
}

const char* OVK_GetModelName(Printer* p)
{
    return p && p->ppd ? p->ppd->model_name : nullptr;
}

const char* OVK_GetDescription(Printer* p)
{
    return p && p->ppd ? p->ppd->nick_name : "<none>";
}

const char* OVK_GetPrinterLanguage(Printer* p)
{
    return p && p->ppd && p->ppd->orvex_language ? p->ppd->orvex_language : "PS";
}

const char* OVK_GetPrinterURL(Printer* p)
{
    return p && p->ppd && p->ppd->orvex_url ? p->ppd->orvex_url : default_printer_url;
}

PpdFile* OVK_GetPPD(Printer* p)
{
    return p ? p->ppd : nullptr;
}

int OVK_GetResolution(Printer* p)
{
    if (!p || !p->ppd)
        return 0;
    // JCLResolution is consulted only when Resolution has no marked choice. A marked Resolution
    // without a leading number gives 0 and does not fall through.
    if (ppdFindMarkedChoice(p->ppd, "Resolution"))
        return marked_number(p->ppd, "Resolution");
    return marked_number(p->ppd, "JCLResolution");
}

const char* OVK_GetPrinterDevice(Printer* p)
{
    return backend->GetQueueDevice(p ? p->queue : nullptr);
}

const char* OVK_GetPrinterLocation(Printer* p)
{
    return backend->GetQueueLocation(p ? p->queue : nullptr);
}

const char* OVK_GetPrinterType(Printer* p)
{
    // A "connection" parameter that names a known kind overrides the backend's own description of
    // the queue.
    if (const ConnectionKind* kind = ovk_connection_by_name(OVK_GetParameter(p, "connection")))
        return ovk_tr(kind->type_text);
    return backend->GetQueueTypeText(p ? p->queue : nullptr);
}

int OVK_GetPageWidth(Printer* p)
{
    if (!p || !p->ppd)
        return 0;
    // The fraction is cut off, not rounded: a width of 595.2 gives 4761.
    return static_cast<int>(ppdPageWidth(p->ppd, nullptr) * 8.0);
}

}  // namespace ovk
