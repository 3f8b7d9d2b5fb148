#pragma once
// One synchronous HTTP request over WinHTTP: a fresh session, connection and
// request, the status code and the whole body, then the three handles closed
// (request, connection, session), on every path. The three programs' clients
// differ only in the points a ClientProfile names; each words the failures itself.

#include <chrono>
#include <cstdint>
#include <functional>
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
    // Not calls: what ends a body that is still coming.
    too_large,  // more than the request's body_limit
    stalled,    // less than stall_minimum bytes in stall_window
    refused,    // the request's sink refused a piece (and knows why)
};

// An answer to a question (a version, say) is a few hundred bytes; more than
// this is no answer, and reading on would only fill the memory.
inline constexpr std::uint64_t answer_limit = std::uint64_t{1} << 20;

// A body that brings less than stall_minimum bytes in any stall_window (counted
// from the response headers, and again from each time the minimum was reached)
// has stalled: a server that trickles a byte now and then keeps each read
// within the time-outs, and would keep the request going for ever.
inline constexpr std::chrono::seconds stall_window{60};
inline constexpr std::uint64_t stall_minimum = 64 * 1024;
// What a stalled body fails with, in every client.
std::string stalled_text();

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
    // Only for status 200: what is available, at most 8,192 bytes at a time into
    // one buffer, until nothing more comes; a failed call fails the request.
    // Asked first, because a read waits until it has filled its buffer (Wine),
    // and a body that trickles in would never be seen to stall.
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

// Takes the body piece by piece as it arrives; false stops the request
// (Step::refused), and the sink keeps the reason.
using BodySink = std::function<bool(std::string_view piece)>;

struct Request {
    std::string_view method;                    // "GET" or "POST"
    std::string_view url;                       // UTF-8
    std::optional<std::string_view> json_body;  // sent with "Content-Type: application/json"
    std::uint64_t body_limit = answer_limit;    // one byte more fails the request (Step::too_large)
    const BodySink* sink = nullptr;             // none: the body is kept in Response::body
};

struct Response {
    std::uint32_t status = 0;
    std::string body;         // the bytes as received, unless a sink took them
    std::uint64_t bytes = 0;  // how many body bytes were received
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
    std::uint32_t code = 0;  // the thread's last error right after the failing call; 0 for the steps that are no call
};

common::Result<Response, Failure> perform(const ClientProfile& profile, const Request& request);

// The request path a client sends for a cracked path and extra information.
std::u16string request_path(RequestPath rule, std::u16string_view path, std::u16string_view extra);

}  // namespace common::http
