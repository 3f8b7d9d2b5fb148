#pragma once
// One synchronous HTTP request over WinHTTP: a fresh session, connection and
// request, the status code and the whole body, then the three handles closed
// (request, connection, session), on every path. The three programs' clients
// differ only in the points a ClientProfile names; each words the failures itself.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace common::http {

// The calls of one request, in the order they are made.
enum class Step {
    open_session,  // WinHttpOpen
    set_timeouts,  // WinHttpSetTimeouts
    crack_url,     // WinHttpCrackUrl
    connect,       // WinHttpConnect
    open_request,  // WinHttpOpenRequest
    send,          // WinHttpSendRequest
    receive,       // WinHttpReceiveResponse
    query_status,  // WinHttpQueryHeaders
    read_body,     // WinHttpReadData
};

enum class Cracking {
    fixed_buffers,  // host and path copied into buffers of 256 and 2,048 units; longer ones fail
    positions,      // WinHTTP points into the URL text: no length limit
};

enum class RequestPath {
    path,                    // the cracked path as it is
    path_or_root,            // "/" for an empty path
    path_and_extra_or_root,  // path, then query and fragment; "/" when both are empty
};

enum class BodyReading {
    // Ask how much is available, read that much; a failed call ends the body.
    available_chunks,
    // The same, and a read that returns nothing ends it too.
    available_chunks_until_empty_read,
    // Only for status 200: 8,192-byte reads until one returns nothing; a failed
    // read fails the request.
    fixed_reads_when_ok,
};

struct ClientProfile {
    std::string_view user_agent;
    std::uint32_t timeout_ms = 0;  // resolve, connect, send, receive and response headers
    bool crack_before_open = false;
    bool timeouts_required = false;  // a failed WinHttpSetTimeouts fails the request
    Cracking cracking = Cracking::fixed_buffers;
    RequestPath path = RequestPath::path;
    BodyReading body = BodyReading::available_chunks;
};

struct Request {
    std::string_view method;                    // "GET" or "POST"
    std::string_view url;                       // UTF-8
    std::optional<std::string_view> json_body;  // sent with "Content-Type: application/json"
};

struct Response {
    std::uint32_t status = 0;
    std::string body;  // the bytes as received
};

// A response as the pet and the settings program take it: the status, and the
// body as UTF-8, each invalid sequence of what was received become U+FFFD.
struct TextResponse {
    std::uint16_t status = 0;
    std::string body;
};

TextResponse as_text(const Response& response);

struct Failure {
    Step step;
    std::uint32_t code = 0;  // the thread's last error right after the failing call
};

common::Result<Response, Failure> perform(const ClientProfile& profile, const Request& request);

// The request path a client sends for a cracked path and extra information.
std::u16string request_path(RequestPath rule, std::u16string_view path, std::u16string_view extra);

}  // namespace common::http
