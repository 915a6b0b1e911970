// Printing-system selection: maps the configuration's system attribute to a
// descriptor id, selects the descriptor into backend and ends it again.
#include <cstdlib>
#include <strings.h>

#include "ovk-private.h"
#include "printsys.h"

namespace ovk {

const PrintingSystemBackend* backend = nullptr;

int OVK_GetPrintingSystem()
{
    static const char* const names[] = {"cups", "lprng", "bsd", "gnu", "pdq"};

    if (!system_config)
        return OVK_SYSTEM_NONE;
    xmlNodePtr root = xmlDocGetRootElement(system_config);
    if (!root)
        return OVK_SYSTEM_NONE;
    xmlChar* value = xmlGetProp(root, BAD_CAST "system");
    if (!value)
        return OVK_SYSTEM_NONE;
    int id = OVK_SYSTEM_NONE;
    for (int i = 0; i < 5; i++) {
        if (!strcasecmp(reinterpret_cast<const char*>(value), names[i])) {
            id = i + 1;
            break;
        }
    }
    xmlFree(value);
    return id;
}

const PrintingSystemBackend* OVK_SetPrintingSystem(int id)
{
    if (backend) {
        backend->Exit();
        backend = nullptr;
    }
    for (const PrintingSystemBackend* const* p = printing_systems; *p; p++) {
        if ((*p)->id == id) {
            backend = *p;
            return backend;
        }
    }
    return nullptr;
}

int OVK_ExitPrintingSystem()
{
    int r = 0;
    if (backend) {
        r = backend->Exit();
        backend = nullptr;
    }
    free(ovk_parsed_args);
    ovk_parsed_args = nullptr;
    return r;
}

}  // namespace ovk
