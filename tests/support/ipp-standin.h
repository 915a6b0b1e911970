// Test helper: a small HTTP server on 127.0.0.1 that stands in for a CUPS
// scheduler where the real one cannot show a case: it answers each request
// with what the test's handler says (an IPP reply, a challenge, a 404, a
// body that is not IPP, a connection reset) and keeps every request it got.
// It is a TcpSink whose answers come as the requests arrive.
#ifndef OVK_TEST_IPP_STANDIN_H
#define OVK_TEST_IPP_STANDIN_H

#include <strings.h>

#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tcp-sink.h"

namespace ovk_test {

// One HTTP request as the stand-in received it.
struct HttpRequest {
    std::string method, resource;
    std::string head;  // request line and header fields
    std::string body;  // the Content-Length bytes behind them

    // A header field's value ("" when absent); the name in any case.
    std::string field(const std::string& name) const
    {
        size_t at = 0;
        while ((at = head.find("\r\n", at)) != std::string::npos) {
            at += 2;
            if (!strncasecmp(head.c_str() + at, (name + ":").c_str(), name.size() + 1)) {
                size_t begin = head.find_first_not_of(' ', at + name.size() + 1);
                return head.substr(begin, head.find("\r\n", begin) - begin);
            }
        }
        return "";
    }
    // The IPP operation id of the body, or -1.
    int operation() const
    {
        return body.size() >= 4 ? (static_cast<unsigned char>(body[2]) << 8 | static_cast<unsigned char>(body[3]))
                                : -1;
    }
};

// What the stand-in sends back.
struct HttpAnswer {
    std::string bytes;   // the whole answer: status line, fields, body
    bool reset = false;  // then drop the connection with a reset
};

// An HTTP answer with the given status line and body.
inline std::string http_answer(const std::string& status, const std::string& body = "",
                               const std::string& fields = "", const std::string& type = "application/ipp")
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n" + fields + "\r\n" + body;
}

// One IPP attribute: value tag, name ("" for a further value) and value bytes.
inline std::string ipp_attribute(int tag, const std::string& name, const std::string& value)
{
    std::string a(1, static_cast<char>(tag));
    a += static_cast<char>(name.size() >> 8);
    a += static_cast<char>(name.size() & 0xff);
    a += name;
    a += static_cast<char>(value.size() >> 8);
    a += static_cast<char>(value.size() & 0xff);
    return a + value;
}

// The four bytes of an IPP integer or enum value.
inline std::string ipp_integer(int v)
{
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// IPP group tags that start a group of attributes.
constexpr char IPP_GROUP_JOB = 2, IPP_GROUP_PRINTER = 4;

// The bytes of an IPP reply with the status, the charset and language, then
// the given attribute bytes (which may open further groups).
inline std::string ipp_reply(int status, const std::string& attributes = "")
{
    std::string r = {2, 0, static_cast<char>(status >> 8), static_cast<char>(status & 0xff), 0, 0, 0, 1, 1};
    r += ipp_attribute(0x47, "attributes-charset", "utf-8");
    r += ipp_attribute(0x48, "attributes-natural-language", "en");
    return r + attributes + std::string(1, 3);
}

// An IPP reply as a whole HTTP 200 answer.
inline HttpAnswer ipp_answer(int status, const std::string& attributes = "")
{
    return {http_answer("200 OK", ipp_reply(status, attributes))};
}

class IppStandIn {
public:
    using Handler = std::function<HttpAnswer(const HttpRequest& request, int index)>;

    explicit IppStandIn(Handler handler) : handler_(std::move(handler)), sink_(behaviour()) {}

    bool ok() const { return sink_.ok(); }
    int port() const { return sink_.port(); }

    // Every complete request so far, in order.
    std::vector<HttpRequest> requests()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    TcpSink::Behaviour behaviour()
    {
        TcpSink::Behaviour b;
        b.respond = [this](size_t connection, const std::string& received, bool& reset) {
            return answer(connection, received, reset);
        };
        return b;
    }

    // Answers every request that has come in whole on this connection and has not been answered yet.
    std::string answer(size_t connection, const std::string& received, bool& reset)
    {
        std::string out;
        if (connection != connection_) {
            connection_ = connection;
            offset_ = 0;
        }
        for (;;) {
            size_t end = received.find("\r\n\r\n", offset_);
            if (end == std::string::npos)
                return out;
            HttpRequest request;
            request.head = received.substr(offset_, end + 2 - offset_);
            size_t length = strtoul(request.field("Content-Length").c_str(), nullptr, 10);
            if (received.size() < end + 4 + length)
                return out;
            request.body = received.substr(end + 4, length);
            size_t space = request.head.find(' ');
            request.method = request.head.substr(0, space);
            request.resource = request.head.substr(space + 1, request.head.find(' ', space + 1) - space - 1);
            offset_ = end + 4 + length;
            int index;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(request);
                index = static_cast<int>(requests_.size()) - 1;
            }
            HttpAnswer a = handler_(request, index);
            out += a.bytes;
            if (a.reset) {
                reset = true;
                return out;
            }
        }
    }

    Handler handler_;
    std::mutex mutex_;
    std::vector<HttpRequest> requests_;
    size_t connection_ = 0;  // the connection being read (one at a time)
    size_t offset_ = 0;      // where its next request starts
    TcpSink sink_;
};

}  // namespace ovk_test

#endif
