// The CUPS adapter's request layer: the common head of every IPP request,
// the connection to the configured scheduler, the HTTP exchange with its
// Basic and Digest answers, three tries and the scheduler restart, the last
// IPP status, and starting the scheduler when it does not run.
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "cups-ipp.h"

namespace ovk {

namespace {

// The IPP status of the last request (successful-ok at start).
int last_error = 0;
// The HTTP Authorization value answered to the last challenge.
char auth_header[1024] = "";

constexpr int MAX_TRIES = 3;
constexpr size_t BLOCK = 8192;
constexpr int CONNECT_TIMEOUT_MS = 30000;
constexpr int RESTART_PAUSE_S = 2;

// Errors after which a restart of the scheduler cannot help: the network
// itself is down or the host cannot be reached.
bool network_error(int err)
{
    return err == ENETDOWN || err == ENETUNREACH || err == EHOSTUNREACH;
}

// libcups reports every connection it could not make as EHOSTDOWN; the real
// reason (refused, network unreachable, …) comes from one connection attempt
// of our own to the configured scheduler, waiting at most a second.
int connect_error(http_t* http)
{
    int err = httpError(http);
    char host[256];
    if (err != EHOSTDOWN || !cups_settings.address || !cups_settings.port ||
        strcmp(httpGetHostname(http, host, sizeof host), cups_settings.address))
        return err;
    struct addrinfo hints = {}, *list = nullptr;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(cups_settings.address, std::to_string(cups_settings.port).c_str(), &hints, &list) != 0 || !list)
        return err;
    int fd = socket(list->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        if (connect(fd, list->ai_addr, list->ai_addrlen) == 0) {
            err = 0;
        } else if (errno != EINPROGRESS) {
            err = errno;
        } else {
            struct pollfd p = {fd, POLLOUT, 0};
            socklen_t len = sizeof err;
            if (poll(&p, 1, 1000) <= 0)
                err = ETIMEDOUT;
            else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                err = errno;
        }
        close(fd);
    }
    freeaddrinfo(list);
    return err ? err : EHOSTDOWN;
}

// Lower-case hexadecimal MD5 of text.
std::string md5_hex(const std::string& text)
{
    unsigned char hash[64];
    char hex[129];
    ssize_t n = cupsHashData("md5", text.data(), text.size(), hash, sizeof hash);
    if (n <= 0)
        return "";
    return cupsHashString(hash, static_cast<size_t>(n), hex, sizeof hex);
}

// Builds auth_header from the challenge of a 401 reply; false when the
// challenge is neither Basic nor Digest or the answer does not fit.
bool answer_challenge(http_t* http, const char* resource, const char* user, const char* password)
{
    const char* challenge = httpGetField(http, HTTP_FIELD_WWW_AUTHENTICATE);
    if (!challenge)
        return false;
    while (isspace(static_cast<unsigned char>(*challenge)))
        challenge++;
    if (!strncasecmp(challenge, "Basic", 5)) {
        char plain[256];
        int n = snprintf(plain, sizeof plain, "%s:%s", user, password);
        if (n < 0 || static_cast<size_t>(n) >= sizeof plain - 1)
            return false;
        char encoded[sizeof auth_header - 8];
        httpEncode64_2(encoded, sizeof encoded, plain, n);
        memset(plain, 0, sizeof plain);
        snprintf(auth_header, sizeof auth_header, "Basic %s", encoded);
        return true;
    }
    if (!strncasecmp(challenge, "Digest", 6)) {
        char realm[256] = "", nonce[256] = "";
        httpGetSubField2(http, HTTP_FIELD_WWW_AUTHENTICATE, "realm", realm, sizeof realm);
        httpGetSubField2(http, HTTP_FIELD_WWW_AUTHENTICATE, "nonce", nonce, sizeof nonce);
        std::string ha1 = md5_hex(std::string(user) + ":" + realm + ":" + password);
        std::string ha2 = md5_hex(std::string("POST:") + resource);
        std::string response = md5_hex(ha1 + ":" + nonce + ":" + ha2);
        int n = snprintf(auth_header, sizeof auth_header,
                         "Digest username=\"%s\", realm=\"%s\", nonce=\"%s\", uri=\"%s\", response=\"%s\"", user,
                         realm, nonce, resource, response.c_str());
        if (n < 0 || static_cast<size_t>(n) >= sizeof auth_header || ha1.empty()) {
            auth_header[0] = '\0';
            return false;
        }
        return true;
    }
    return false;
}

// Sets the request's header fields for one try.
void set_fields(http_t* http, size_t length)
{
    char host[256];
    char content_length[32];
    snprintf(content_length, sizeof content_length, "%zu", length);
    httpClearFields(http);
    httpSetField(http, HTTP_FIELD_HOST, httpGetHostname(http, host, sizeof host));
    httpSetField(http, HTTP_FIELD_CONTENT_LENGTH, content_length);
    httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "application/ipp");
    // The stored answer goes out from the first try on.
    if (auth_header[0])
        httpSetField(http, HTTP_FIELD_AUTHORIZATION, auth_header);
}

// Writes the request and the file behind it; false when the request could not be written.
bool write_body(http_t* http, ipp_t* request, FILE* file)
{
    ippSetState(request, IPP_STATE_IDLE);
    ipp_state_t state;
    while ((state = ippWrite(http, request)) != IPP_STATE_DATA)
        if (state == IPP_STATE_ERROR)
            return false;
    if (file) {
        rewind(file);
        char buf[BLOCK];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, file)) > 0)
            if (httpWrite2(http, buf, n) < static_cast<ssize_t>(n))
                break;
    }
    return true;
}

// Reads the IPP reply of a 200 answer; null when it is not a readable IPP message.
ipp_t* read_reply(http_t* http)
{
    ipp_t* reply = ippNew();
    ipp_state_t state;
    while ((state = ippRead(http, reply)) != IPP_STATE_DATA) {
        if (state == IPP_STATE_ERROR) {
            ippDelete(reply);
            return nullptr;
        }
    }
    return reply;
}

// Runs the scheduler's init script with one argument and waits for it.
int run_init_script(const char* argument)
{
    return OVK_ExecProgram(CUPS_RestartScript(), 1, 0, 0, 0, 0, argument, static_cast<char*>(nullptr));
}

}  // namespace

ipp_t* ipp_create_new_request(int operation)
{
    ipp_t* request = ippNew();
    ippSetOperation(request, static_cast<ipp_op_t>(operation));
    ippSetRequestId(request, 1);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr, "us-ascii");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_LANGUAGE, "attributes-natural-language", nullptr,
                 CUPS_LanguageTag().c_str());
    return request;
}

std::string CUPS_LanguageTag()
{
    const char* locale = setlocale(LC_ALL, nullptr);
    // A mixed locale reads "LC_CTYPE=…;LC_NUMERIC=…": take the messages' one.
    if (locale && strchr(locale, '='))
        locale = setlocale(LC_MESSAGES, nullptr);
    std::string tag;
    for (const char* p = locale ? locale : ""; *p && *p != '.' && *p != '@'; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '_')
            tag += '-';
        else if (isalnum(c) || c == '-')
            tag += static_cast<char>(tolower(c));
        else
            return "en";
    }
    if (tag.empty() || tag == "c" || tag == "posix")
        return "en";
    return tag;
}

ipp_t* cupsDoRequest(http_t* http, ipp_t* request, const char* resource, const char* user, const char* password,
                     const char* file)
{
    if (!http || !request || !resource) {
        ippDelete(request);
        last_error = CUPS_STATUS_INTERNAL_ERROR;
        return nullptr;
    }
    FILE* body = nullptr;
    size_t file_size = 0;
    if (file) {
        struct stat st;
        if (stat(file, &st) != 0 || !(body = fopen(file, "rb"))) {
            ippDelete(request);
            last_error = CUPS_STATUS_NOT_FOUND;
            return nullptr;
        }
        file_size = static_cast<size_t>(st.st_size);
    }

    ipp_t* reply = nullptr;
    http_status_t status = HTTP_STATUS_ERROR;
    for (int tries = 0; tries < MAX_TRIES && !reply; tries++) {
        set_fields(http, ippLength(request) + file_size);
        status = HTTP_STATUS_ERROR;
        bool sent = httpPost(http, resource) == 0;
        // A connection the scheduler has dropped is made again for this try.
        if (!sent && httpReconnect2(http, CONNECT_TIMEOUT_MS, nullptr) == 0)
            sent = httpPost(http, resource) == 0;
        if (sent && write_body(http, request, body)) {
            while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
            }
        }

        if (status == HTTP_STATUS_UNAUTHORIZED) {
            httpFlush(http);
            if (!password || !*password || !user || !answer_challenge(http, resource, user, password))
                break;
            continue;
        }
        if (status == HTTP_STATUS_UPGRADE_REQUIRED) {
            httpFlush(http);
            httpEncryption(http, HTTP_ENCRYPTION_REQUIRED);
            continue;
        }
        if (status == HTTP_STATUS_ERROR) {
            int err = connect_error(http);
            fprintf(stderr, "HTTP Error: %d\n", err);
            if (network_error(err))
                break;
            if (cups_settings.autorestart) {
                run_init_script("restart");
                sleep(RESTART_PAUSE_S);
            }
            continue;
        }
        if (status != HTTP_STATUS_OK) {
            httpFlush(http);
            break;
        }
        reply = read_reply(http);
        if (!reply) {
            last_error = CUPS_STATUS_UNAVAILABLE;
            break;
        }
    }

    if (body)
        fclose(body);
    httpFlush(http);
    ippDelete(request);

    if (reply)
        last_error = ippGetStatusCode(reply);
    else if (status == HTTP_STATUS_NOT_FOUND)
        last_error = CUPS_STATUS_NOT_FOUND;
    else if (status == HTTP_STATUS_UNAUTHORIZED)
        last_error = CUPS_STATUS_NOT_AUTHORIZED;
    else if (status != HTTP_STATUS_OK)
        last_error = CUPS_STATUS_UNAVAILABLE;
    return reply;
}

int cupsLastError()
{
    return last_error;
}

const char* CUPS_StatusText(int status)
{
    return ippErrorString(static_cast<ipp_status_t>(status));
}

void CUPS_ForgetAuthorization()
{
    memset(auth_header, 0, sizeof auth_header);
}

http_t* CUPS_Connect()
{
    http_t* http = httpConnect2(cups_settings.address, cups_settings.port, nullptr, AF_UNSPEC,
                                HTTP_ENCRYPTION_IF_REQUESTED, 1, CONNECT_TIMEOUT_MS, nullptr);
    // On the loopback nothing is encrypted; elsewhere an offer is taken up.
    if (http && httpAddrLocalhost(httpGetAddress(http)))
        httpEncryption(http, HTTP_ENCRYPTION_NEVER);
    return http;
}

http_t* CUPS_ConnectOrReport()
{
    http_t* http = CUPS_Connect();
    if (!http)
        OVK_ErrorMsg(ovk_tr("Connection to CUPS server failed."));
    return http;
}

int CUPS_Send(http_t* http, ipp_t* request, const char* resource, const char* file, const char* failure_format,
              ipp_t** reply_out)
{
    ipp_t* reply = cupsDoRequest(http, request, resource, CUPS_User(), cups_settings.password, file);
    int status = reply ? ippGetStatusCode(reply) : last_error;
    int ok = reply && cups_ok(status);
    if (!ok && failure_format)
        OVK_ErrorMsg(failure_format, CUPS_StatusText(status));
    if (reply_out)
        *reply_out = reply;
    else
        ippDelete(reply);
    return ok;
}

int CUPS_StartServer()
{
    if (OVK_ProcessRunning("cupsd"))
        return 0;
    return run_init_script("start");
}

}  // namespace ovk
