// Base helpers shared by the library core and the PPD engine: message
// translation, the whole-write helper, opening a regular file and the debug
// flag.  Nothing here
// depends on any other part of the library.
#ifndef OVK_OVK_BASE_H
#define OVK_OVK_BASE_H

#include <cstddef>
#include <string>

namespace ovk {

// Translates a message of the "orvex" domain.
const char* ovk_tr(const char* msgid);

// Writes all n bytes to a descriptor, retrying short writes and EINTR.
int ovk_write_all(int fd, const void* buf, size_t n);
// Opens a regular file for reading without waiting on a FIFO or a device;
// -1 when it cannot be opened or is no regular file, with the reason in why.
int ovk_open_regular(const char* path, std::string& why);

// The debug flag.
int OVK_PrintDebug();
// Sets the debug flag (the library start does, from the option "debug").
void ovk_set_debug(int enabled);

}  // namespace ovk

#endif
