// Tests of the table of connection kinds: the kind of each device URI and
// what its split gives, and the kinds a printer's "connection" names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ovk-private.h"

using namespace ovk;

TEST(Connections, DeviceUrisAreSplitAsWritten)
{
    struct Case {
        const char* uri;
        const char* scheme;  // null: refused
        ConnectionOutput output;
        const char* host;
        const char* queue;
        const char* path;
    } cases[] = {
        {"socket://printer:9100", "socket", OVK_OUTPUT_BACKEND, "", "", ""},
        {"smb://user:pw@host/share", "smb", OVK_OUTPUT_BACKEND, "", "", ""},
        {"ipp://host/printers/x", "ipp", OVK_OUTPUT_BACKEND, "", "", ""},
        {"lpd://server/queue2", "lpd", OVK_OUTPUT_LPD, "server", "queue2", ""},
        {"lpd://my%20host:515/q%5F1", "lpd", OVK_OUTPUT_LPD, "my%20host:515", "q%5F1", ""},
        {"file:/tmp/out%20x.prn", "file", OVK_OUTPUT_FILE, "", "", "/tmp/out%20x.prn"},
        {"parallel:/dev/lp0", "parallel", OVK_OUTPUT_DEVICE, "", "", "/dev/lp0"},
        {"usb:/dev/usb/lp0", "usb", OVK_OUTPUT_DEVICE, "", "", "/dev/usb/lp0"},
        {"lpd://host/q:if=/tmp/evil", nullptr, OVK_OUTPUT_LPD, "", "", ""},
        {"lpd://host/a/b", nullptr, OVK_OUTPUT_LPD, "", "", ""},
        {"lpd://host/", nullptr, OVK_OUTPUT_LPD, "", "", ""},
        {"lpd:///q", nullptr, OVK_OUTPUT_LPD, "", "", ""},
        {"lpd:host/q", nullptr, OVK_OUTPUT_LPD, "", "", ""},
        {"file:", nullptr, OVK_OUTPUT_FILE, "", "", ""},
        {"hp:/something", nullptr, OVK_OUTPUT_DEVICE, "", "", ""},
        {"sockets://h", nullptr, OVK_OUTPUT_DEVICE, "", "", ""},
        {"SOCKET://h", nullptr, OVK_OUTPUT_DEVICE, "", "", ""},
        {"socket", nullptr, OVK_OUTPUT_DEVICE, "", "", ""},
        {"", nullptr, OVK_OUTPUT_DEVICE, "", "", ""},
    };
    for (const Case& c : cases) {
        DeviceUri d;
        bool ok = ovk_parse_device_uri(c.uri, d);
        EXPECT_EQ(ok, c.scheme != nullptr) << c.uri;
        // The kind is read only after a successful split, so a refused row ends here.
        if (!ok || !c.scheme)
            continue;
        EXPECT_STREQ(d.kind->scheme, c.scheme) << c.uri;
        EXPECT_EQ(d.kind->output, c.output) << c.uri;
        EXPECT_EQ(d.host, c.host) << c.uri;
        EXPECT_EQ(d.queue, c.queue) << c.uri;
        EXPECT_EQ(d.path, c.path) << c.uri;
    }
    DeviceUri d;
    EXPECT_FALSE(ovk_parse_device_uri(nullptr, d));
}

TEST(Connections, NetworkKindsByConnectionParameter)
{
    // Names are matched with case, so "SMB" finds nothing, and "file" and "usb" are refused here
    // although they are valid schemes of a device URI.
    struct Case {
        const char* connection;
        const char* backend;  // null: no kind
        const char* parameter;  // one the backend reads
    } cases[] = {
        {"socket", "sockfeed", "socket_port"}, {"smb", "smbfeed", "smb_password"}, {"lpd", "lpdfeed", "lpd_queue"},
        {"ipp", "ippfeed", nullptr},           {"SMB", nullptr, nullptr},          {"file", nullptr, nullptr},
        {"usb", nullptr, nullptr},             {"", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const ConnectionKind* k = ovk_connection_by_name(c.connection);
        if (!c.backend) {
            EXPECT_EQ(k, nullptr) << c.connection;
            continue;
        }
        // Stops the test on a null result, because the lines below read through the pointer.
        ASSERT_NE(k, nullptr) << c.connection;
        EXPECT_STREQ(k->backend, c.backend);
        EXPECT_NE(k->type_text, nullptr);
        // Starts out true when the row names no parameter, as for "ipp", so that the search cannot
        // fail it.
        bool found = !c.parameter;
        // The list ends with a null pointer and has no count. It is walked for "ipp" as well, so a
        // kind without parameters still needs a list holding just that end mark, not a null list.
        for (const char* const* p = k->parameters; *p; p++)
            found = found || !strcmp(*p, c.parameter);
        EXPECT_TRUE(found) << c.connection;
    }
    EXPECT_EQ(ovk_connection_by_name(nullptr), nullptr);
}
