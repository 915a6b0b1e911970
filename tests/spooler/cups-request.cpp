// The CUPS adapter's request layer against a stand-in HTTP server of the
// test's own, for what the real cupsd cannot show: Basic and Digest
// challenges (the stand-in computes the expected answer itself), a 404, a
// body that is not IPP, a connection reset in the middle of a reply, other
// authentication schemes, and the three tries with the scheduler restart.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cups-fixture.h"
#include "cups-ipp.h"
#include "ipp-standin.h"

using namespace ovk_test;

namespace {

// MD5 in lower-case hexadecimal, computed here independently of the adapter.
std::string md5(const std::string& text)
{
    unsigned char hash[16];
    // Two hexadecimal digits for each of the 16 hash bytes plus the closing NUL make 33.
    char hex[33];
    cupsHashData("md5", text.data(), text.size(), hash, sizeof hash);
    // cupsHashString returns a pointer into hex, and the std::string result copies it before the
    // local buffer goes away.
    return cupsHashString(hash, sizeof hash, hex, sizeof hex);
}

// A connection to the stand-in (connected at the first request).
http_t* standin_connection(int port)
{
    // A timeout of 0 makes httpConnect2 return an unconnected handle, so a refused or broken
    // connection is first met inside the request layer and not here.
    return httpConnect2("127.0.0.1", port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 0, nullptr);
}

// Sends one CUPS-Get-Default request through the request layer in a child
// and writes "reply=<0|1> last=<hex> status=<hex>" for the parent.
ChildResult request_in_child(int port, const char* user, const char* password, const char* file = nullptr,
                             const char* resource = "/", int times = 1)
{
    // The settings made in the body end with the child, so one case cannot influence the next.
    return run_child([&] {
        // With restarts on, a failed connection would run the configured restart script, as the
        // restart tests below show; the reset cases must not do that.
        ovk::CUPS_SetSetting("autorestart", "no");
        for (int i = 0; i < times; i++) {
            // Each pass opens a fresh connection in the same process, so anything the second
            // request already knows, such as an accepted challenge, was not kept in the
            // connection.
            http_t* http = standin_connection(port);
            ipp_t* reply = ovk::cupsDoRequest(http, ovk::ipp_create_new_request(ovk::CUPS_OP_GET_DEFAULT),
                                              resource, user, password, file);
            // A status of 0000 means success only beside reply=1; with reply=0 it stands for no
            // reply at all, and last alone tells the reason.
            printf("reply=%d last=%04x status=%04x\n", reply != nullptr, ovk::cupsLastError(),
                   reply ? ippGetStatusCode(reply) : 0);
            // ippDelete accepts null, so failed requests need no branch.
            ippDelete(reply);
            httpClose(http);
        }
        return 0;
    });
}

}  // namespace

TEST(CupsRequest, EveryRequestHasTheCommonHeadAndNothingElse)
{
    IppStandIn server([](const HttpRequest&, int) { return ipp_answer(0); });
    ASSERT_TRUE(server.ok());
    // setenv and setlocale change the whole process, so they run in the child and leave the locale
    // of the test program alone.
    ChildResult r = run_child([&] {
        // The raw locale names of the environment become language tags.
        setenv("LC_ALL", "de_DE.UTF-8@euro", 1);
        // An explicit locale name makes setlocale ignore LC_ALL, so the German value above would
        // show only if the adapter read the environment itself.
        setlocale(LC_ALL, "C.UTF-8");
        printf("tag C.UTF-8: %s\n", ovk::CUPS_LanguageTag().c_str());
        // This locale is still in force when the request below is built, which is why its expected
        // charset is us-ascii.
        setlocale(LC_ALL, "POSIX");
        printf("tag POSIX: %s\n", ovk::CUPS_LanguageTag().c_str());
        http_t* http = standin_connection(server.port());
        ippDelete(ovk::cupsDoRequest(http, ovk::ipp_create_new_request(ovk::CUPS_OP_GET_DEFAULT), "/", "u",
                                     nullptr, nullptr));
        httpClose(http);
        return 0;
    });
    EXPECT_NE(r.output.find("tag C.UTF-8: en\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("tag POSIX: en\n"), std::string::npos) << r.output;
    auto requests = server.requests();
    // Stops the test before requests[0] is read from an empty list.
    ASSERT_EQ(requests.size(), 1u);
    const HttpRequest& q = requests[0];
    EXPECT_EQ(q.method, "POST");
    EXPECT_EQ(q.resource, "/");
    EXPECT_EQ(q.field("Content-Type"), "application/ipp");
    EXPECT_EQ(q.field("Authorization"), "");
    // Version, operation, request id 1, then exactly charset and language.
    std::string want = {2, 0, 0x40, 0x01, 0, 0, 0, 1, 1};
    // In IPP, 0x47 tags a charset value and 0x48 a natural language. The two attributes must lead
    // the operation group in this order.
    want += ipp_attribute(0x47, "attributes-charset", "us-ascii");
    want += ipp_attribute(0x48, "attributes-natural-language", "en");
    // One byte of value 3, the IPP tag that ends the attributes; the constructor takes the count
    // first.
    want += std::string(1, 3);
    // Comparing the whole body makes any extra attribute fail, for example one carrying the user
    // name "u" passed above.
    EXPECT_EQ(q.body, want);
}

TEST(CupsRequest, RepliesAndFailuresSetTheLastError)
{
    TempDir dir;
    // The file is 20003 bytes long, and its distinct tail shows a copy that was cut short.
    write_file(dir / "big.ppd", std::string(20000, 'x') + "end");
    struct Case {
        const char* what;
        // The int is the number of the request, counted from 0, which lets a case answer a retry
        // differently from the first try.
        std::function<HttpAnswer(const HttpRequest&, int)> answer;
        const char* password;
        const char* file;
        // Without the last newline, which the check adds; it may span two lines when an error
        // message precedes the result.
        std::string want;       // the child's line
        size_t requests;        // requests the stand-in saw
    } cases[] = {
        {"ok", [](const HttpRequest&, int) { return ipp_answer(0); }, nullptr, nullptr,
         "reply=1 last=0000 status=0000", 1},
        {"status 0x0401 is a reply", [](const HttpRequest&, int) { return ipp_answer(0x0401); }, nullptr, nullptr,
         "reply=1 last=0401 status=0401", 1},
        {"404", [](const HttpRequest&, int) { return HttpAnswer{http_answer("404 Not Found")}; }, nullptr,
         nullptr, "reply=0 last=0406 status=0000", 1},
        {"not IPP", [](const HttpRequest&, int) {
             return HttpAnswer{http_answer("200 OK", "<html>not ipp</html>", "", "text/html")};
         }, nullptr, nullptr, "reply=0 last=0502 status=0000", 1},
        {"500", [](const HttpRequest&, int) { return HttpAnswer{http_answer("500 Internal Server Error")}; },
         nullptr, nullptr, "reply=0 last=0502 status=0000", 1},
        {"401 without password", [](const HttpRequest&, int) {
             return HttpAnswer{http_answer("401 Unauthorized", "", "WWW-Authenticate: Basic realm=\"CUPS\"\r\n")};
         }, nullptr, nullptr, "reply=0 last=0403 status=0000", 1},
        {"401 with an empty password", [](const HttpRequest&, int) {
             // An empty password counts as none: the challenge ends the request after one try, as
             // with null.
             return HttpAnswer{http_answer("401 Unauthorized", "", "WWW-Authenticate: Basic realm=\"CUPS\"\r\n")};
         }, "", nullptr, "reply=0 last=0403 status=0000", 1},
        {"401 Negotiate is not answered", [](const HttpRequest&, int) {
             return HttpAnswer{http_answer("401 Unauthorized", "", "WWW-Authenticate: Negotiate\r\n")};
         }, "secret", nullptr, "reply=0 last=0403 status=0000", 1},
        {"wrong password: three tries", [](const HttpRequest&, int) {
             // With a password the layer tries again after a 401, and the third refusal is final.
             return HttpAnswer{http_answer("401 Unauthorized", "", "WWW-Authenticate: Basic realm=\"CUPS\"\r\n")};
         }, "secret", nullptr, "reply=0 last=0403 status=0000", 3},
        {"reset in the middle of the reply's body", [](const HttpRequest&, int) {
             // The head promises 90 bytes but a single one arrives before the reset. Once the
             // reply has begun the request is not sent again, hence one request.
             return HttpAnswer{"HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: 90\r\n\r\n\2",
                               true};
         }, nullptr, nullptr, "reply=0 last=0502 status=0000", 1},
        {"reset before the status line, then a reply", [](const HttpRequest&, int i) {
             // Here the reset comes before a complete status line, so the layer reports error 104,
             // connection reset on Linux, and sends the request again.
             return i == 0 ? HttpAnswer{"HTTP/1.1 2", true} : ipp_answer(0);
         }, nullptr, nullptr, "HTTP Error: 104\nreply=1 last=0000 status=0000", 2},
        {"file streamed behind the request", [](const HttpRequest& q, int) {
             // The size must exceed 20003 because the IPP message precedes the file. Testing it
             // first also keeps the subtraction from wrapping below zero on a short body.
             bool whole = q.body.size() > 20003 && q.body.substr(q.body.size() - 20003) ==
                                                      std::string(20000, 'x') + "end";
             // A damaged body gives status 0400, which reaches the child's line and breaks the
             // match.
             return ipp_answer(whole ? 0 : 0x0400);
         }, nullptr, nullptr, "reply=1 last=0000 status=0000", 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        IppStandIn server(c.answer);
        ASSERT_TRUE(server.ok());
        // The label selects the upload: a case whose label contains "file" sends big.ppd, so
        // wording matters when adding cases.
        std::string file = std::string(c.what).find("file") != std::string::npos ? dir / "big.ppd" : "";
        ChildResult r = request_in_child(server.port(), "user", c.password, file.empty() ? nullptr : file.c_str());
        EXPECT_NE(r.output.find(c.want + "\n"), std::string::npos) << r.output;
        EXPECT_EQ(server.requests().size(), c.requests) << r.output;
        // The password never shows.
        if (c.password && *c.password) {
            // Searching for an empty string succeeds at position 0, so the empty password has to
            // be excluded by the condition above.
            EXPECT_EQ(r.output.find(c.password), std::string::npos) << r.output;
        }
    }
}

TEST(CupsRequest, MissingArgumentsAndFilesFailWithoutTraffic)
{
    IppStandIn server([](const HttpRequest&, int) { return ipp_answer(0); });
    ASSERT_TRUE(server.ok());
    ChildResult r = run_child([&] {
        http_t* http = standin_connection(server.port());
        ipp_t* reply = ovk::cupsDoRequest(http, ovk::ipp_create_new_request(ovk::CUPS_OP_GET_DEFAULT), nullptr,
                                          "u", nullptr, nullptr);
        printf("no resource: reply=%d last=%04x\n", reply != nullptr, ovk::cupsLastError());
        reply = ovk::cupsDoRequest(nullptr, ovk::ipp_create_new_request(ovk::CUPS_OP_GET_DEFAULT), "/", "u",
                                   nullptr, nullptr);
        printf("no connection: reply=%d last=%04x\n", reply != nullptr, ovk::cupsLastError());
        // The missing file gives 0406, the same code as a 404 from the server, whereas a missing
        // argument gives 0500.
        reply = ovk::cupsDoRequest(http, ovk::ipp_create_new_request(ovk::CUPS_OP_GET_DEFAULT), "/", "u", nullptr,
                                   "/nonexistent/file.ppd");
        printf("no file: reply=%d last=%04x\n", reply != nullptr, ovk::cupsLastError());
        httpClose(http);
        return 0;
    });
    EXPECT_NE(r.output.find("no resource: reply=0 last=0500\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("no connection: reply=0 last=0500\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("no file: reply=0 last=0406\n"), std::string::npos) << r.output;
    EXPECT_EQ(server.requests().size(), 0u);
}

TEST(CupsRequest, BasicAndDigestAnswersGoOutFromTheFirstTryOfLaterRequests)
{
    for (std::string scheme : {"Basic", "Digest"}) {
        SCOPED_TRACE(scheme);
        // The colon inside the password checks that it passes through unchanged although both
        // schemes also use colons as separators.
        const std::string user = "alice", password = "s3cr:t";
        // The challenge offers no qop, so the digest has no client nonce or counter and the whole
        // header can be predicted. The hashed method and path must match the request sent below.
        std::string want = scheme == "Basic"
                               ? "Basic YWxpY2U6czNjcjp0"
                               : "Digest username=\"alice\", realm=\"CUPS\", nonce=\"n0nce\", uri=\"/admin/\", "
                                 "response=\"" +
                                     md5(md5(user + ":CUPS:" + password) + ":n0nce:" + md5("POST:/admin/")) + "\"";
        IppStandIn server([&](const HttpRequest& q, int) {
            if (q.field("Authorization") == want)
                return ipp_answer(0);
            return HttpAnswer{http_answer("401 Unauthorized", "",
                                          "WWW-Authenticate: " + scheme + " realm=\"CUPS\", nonce=\"n0nce\"\r\n")};
        });
        ASSERT_TRUE(server.ok());
        ChildResult r = request_in_child(server.port(), user.c_str(), password.c_str(), nullptr, "/admin/", 2);
        EXPECT_EQ(child_output(r), "reply=1 last=0000 status=0000\nreply=1 last=0000 status=0000\n");
        auto requests = server.requests();
        // Two calls make three requests: the first is refused, its retry carries the answer, and
        // the second call sends the answer at once.
        ASSERT_EQ(requests.size(), 3u) << r.output;
        EXPECT_EQ(requests[0].field("Authorization"), "");
        EXPECT_EQ(requests[1].field("Authorization"), want) << requests[1].head;
        EXPECT_EQ(requests[2].field("Authorization"), want) << "the later request answers from its first try";
    }
}

namespace {

// Sends Get-Printers to address:port with autorestart on and the init script
// of the test in dir, in a child (a private network namespace when asked);
// the child's output ends with "reply=<0|1> last=<hex>".
ChildResult request_with_restarts(const TempDir& dir, const std::string& address, int port, bool own_network)
{
    // The script only appends its arguments to calls, one line for each run, so the file counts
    // the restarts.
    write_file(dir / "init-script", "#!/bin/sh\necho \"$@\" >> '" + dir / "calls" + "'\n", 0755);
    return run_child([&] {
        // The namespace has to be entered before any socket is opened, or the connection would use
        // the machine's network.
        if (own_network && !enter_private_network())
            return 2;
        ovk::CUPS_SetSetting("address", address.c_str());
        ovk::CUPS_SetSetting("port", std::to_string(port).c_str());
        ovk::CUPS_SetSetting("restart", (dir / "init-script").c_str());
        ovk::CUPS_SetSetting("autorestart", "yes");
        http_t* http = httpConnect2(address.c_str(), port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 0, nullptr);
        ipp_t* reply = ovk::cupsDoRequest(http, ovk::ipp_create_new_request(ovk::CUPS_OP_GET_PRINTERS), "/", "u",
                                          nullptr, nullptr);
        printf("reply=%d last=%04x\n", reply != nullptr, ovk::cupsLastError());
        httpClose(http);
        return 0;
    });
}

}  // namespace

TEST(CupsRequest, RefusedConnectionsAreTriedThreeTimesWithRestarts)
{
    TempDir dir;
    ChildResult r = request_with_restarts(dir, "127.0.0.1", TcpSink::free_port(), false);
    EXPECT_EQ(child_output(r), "HTTP Error: 111\nHTTP Error: 111\nHTTP Error: 111\nreply=0 last=0502\n");
    // One restart belongs to each refused try, the third included, although no further try follows
    // it.
    EXPECT_EQ(read_file(dir / "calls"), "restart\nrestart\nrestart\n");
}

TEST(CupsRequest, AnUnreachableNetworkIsNotRestartedFor)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a private network namespace needs root";
    TempDir dir;
    // Only the loopback exists in the child's network: any other address is unreachable.
    ChildResult r = request_with_restarts(dir, "10.255.255.1", 631, true);
    // Error 101, network unreachable on Linux, ends the request after a single try, unlike a
    // refusal, which a restarted scheduler could cure.
    EXPECT_EQ(child_output(r), "HTTP Error: 101\nreply=0 last=0502\n");
    // Only the script creates calls, so the empty result stands for a file that was never written.
    EXPECT_EQ(read_file(dir / "calls"), "");
}
