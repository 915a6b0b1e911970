// Base helpers shared by the library core and the PPD engine: message
// translation, the whole-write helper and the debug flag.
#include <cerrno>
#include <clocale>
#include <libintl.h>
#include <unistd.h>

#include "ovk-base.h"

namespace ovk {

namespace {

int debug_enabled = 0;

}  // namespace

const char* ovk_tr(const char* msgid)
{
    return dcgettext("orvex", msgid, LC_MESSAGES);
}

int ovk_write_all(int fd, const void* buf, size_t n)
{
    const char* p = static_cast<const char*>(buf);
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return -1;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return 0;
}

int OVK_PrintDebug()
{
    return debug_enabled;
}

void ovk_set_debug(int enabled)
{
    debug_enabled = enabled;
}

}  // namespace ovk
