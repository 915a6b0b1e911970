// Base helpers shared by the library core and the PPD engine: message
// translation, the whole-write helper, opening a regular file and the debug
// flag.
#include <cerrno>
#include <clocale>
#include <cstring>
#include <fcntl.h>
#include <libintl.h>
#include <sys/stat.h>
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

int ovk_open_regular(const char* path, std::string& why)
{
    // O_NONBLOCK: opening a FIFO without a writer, or a device, must not wait.
    int fd = path ? open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
    if (fd < 0) {
        why = strerror(path ? errno : EFAULT);
        return -1;
    }
    struct stat st;
    int err = fstat(fd, &st) < 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : S_ISREG(st.st_mode) ? 0 : EINVAL;
    if (err) {
        why = err == EINVAL ? ovk_tr("not a regular file") : strerror(err);
        close(fd);
        errno = err;
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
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
