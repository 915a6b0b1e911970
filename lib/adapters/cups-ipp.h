// Private header of the CUPS adapter's IPP code: the request layer's calls
// that take libcups's connection and message objects.  Only the files that
// speak IPP include it; it never meets the PPD engine's header.
#ifndef OVK_CUPS_IPP_H
#define OVK_CUPS_IPP_H

#include <cups/cups.h>

#include "cups-adapter.h"

namespace ovk {

// A new request: ippNew with the operation, request id 1, "attributes-charset"
// "us-ascii" and "attributes-natural-language" of the current locale.
ipp_t* ipp_create_new_request(int operation);
// Sends the request (always consumed) with the file behind it and returns the reply, or null.
ipp_t* cupsDoRequest(http_t* http, ipp_t* request, const char* resource, const char* user,
                     const char* password, const char* file);
// Connects to the configured scheduler; null when it cannot be reached.
http_t* CUPS_Connect();
// Connects; on failure reports "Connection to CUPS server failed." and gives null.
http_t* CUPS_ConnectOrReport();
// cupsDoRequest with the configured user and password; 1 when the reply says success.
// A failure is reported with failure_format ("...%s...": the status text) unless it is null.
// With reply, the reply is handed over instead of deleted.
int CUPS_Send(http_t* http, ipp_t* request, const char* resource, const char* file, const char* failure_format,
              ipp_t** reply = nullptr);
// 1 when the status counts as success.
inline bool cups_ok(int status)
{
    return status <= CUPS_STATUS_OK_LAST;
}

}  // namespace ovk

#endif
