// The table of connection kinds: for each kind of device URI its scheme,
// the output backend that delivers a finished job (under BSD LPR started by
// the driver, under LPRng run by the spooler as the queue's output pipe),
// the text that names the kind of printer and the printer parameters the
// backend reads; and the split of a device URI by that table.
#include <cstring>

#include "ovk-private.h"

namespace ovk {

namespace {

const char* const socket_parameters[] = {"socket_host", "socket_port", nullptr};
const char* const smb_parameters[] = {"smb_host",      "smb_resource", "smb_user",      "smb_password",
                                      "smb_workgroup", "smb_address",  "smb_translate", nullptr};
const char* const lpd_parameters[] = {"lpd_host", "lpd_queue", "lpd_retry", "lpd_timeout", nullptr};
const char* const no_parameters[] = {nullptr};

const ConnectionKind kinds[] = {
    {"socket", "sockfeed", "Remote Socket Printer", OVK_OUTPUT_BACKEND, socket_parameters},
    {"smb", "smbfeed", "Remote SMB Printer", OVK_OUTPUT_BACKEND, smb_parameters},
    {"lpd", "lpdfeed", "Remote LPD Queue", OVK_OUTPUT_LPD, lpd_parameters},
    {"ipp", "ippfeed", "Remote IPP Printer", OVK_OUTPUT_BACKEND, no_parameters},
    {"file", nullptr, nullptr, OVK_OUTPUT_FILE, no_parameters},
    {"parallel", nullptr, nullptr, OVK_OUTPUT_DEVICE, no_parameters},
    {"usb", nullptr, nullptr, OVK_OUTPUT_DEVICE, no_parameters},
};

// A remote queue: one path segment that a printcap value can hold.
bool remote_queue_ok(const std::string& queue)
{
    return !queue.empty() && queue.find_first_of("/:\\\n\r") == std::string::npos;
}

}  // namespace

const ConnectionKind* ovk_connection_by_name(const char* name)
{
    if (!name)
        return nullptr;
    for (const ConnectionKind& k : kinds)
        if (k.backend && !strcmp(name, k.scheme))
            return &k;
    return nullptr;
}

bool ovk_parse_device_uri(const char* uri, DeviceUri& out)
{
    out = DeviceUri{};
    if (!uri)
        return false;
    const char* colon = strchr(uri, ':');
    if (!colon)
        return false;
    for (const ConnectionKind& k : kinds)
        if (strlen(k.scheme) == static_cast<size_t>(colon - uri) && !strncmp(uri, k.scheme, colon - uri))
            out.kind = &k;
    if (!out.kind)
        return false;
    std::string rest = colon + 1;
    switch (out.kind->output) {
    case OVK_OUTPUT_BACKEND:
        return true;
    case OVK_OUTPUT_LPD: {
        // lpd://host/queue, the host as written (a port stays with it).
        if (rest.compare(0, 2, "//"))
            return false;
        size_t slash = rest.find('/', 2);
        if (slash == std::string::npos || slash == 2)
            return false;
        out.host = rest.substr(2, slash - 2);
        out.queue = rest.substr(slash + 1);
        return remote_queue_ok(out.queue);
    }
    case OVK_OUTPUT_DEVICE:
    case OVK_OUTPUT_FILE:
        out.path = rest;
        return !out.path.empty();
    }
    return false;
}

}  // namespace ovk
