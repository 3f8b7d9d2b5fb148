/*
 * Builds the bytes the HTTP API sends, either a complete JSON reply or the pieces of a chunked
 * event stream. For a plain reply, one of the body functions makes the JSON and response_text puts
 * the status line and headers before it. A stream begins with events_head, and since that head
 * announces chunked encoding, the texts that follow must go through chunk. No state is kept
 * between calls.
 */
#include "kirrin/api_reply.h"

#include "common/json_writer.h"

namespace kirrin::api {
namespace {

// An unlisted code gives an empty phrase, and the status line stays well formed because
// response_text writes the space after the code either way.
std::string_view reason_phrase(int code) {
    switch (code) {
        case 200: return "OK";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 409: return "Conflict";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        default: return "";
    }
}

}  // namespace

std::string response_text(int code, std::string_view body, std::string_view extra_headers) {
    std::string out = "HTTP/1.1 " + std::to_string(code) + " " + std::string(reason_phrase(code)) +
                      "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\nConnection: close\r\n";
    // A header passed without its own CRLF would use up the one added next, and the head would
    // have no blank line to end it.
    out += extra_headers;
    out += "\r\n";
    out += body;
    return out;
}

std::string_view events_head() {
    // no-cache: an event stream is never stored and replayed by a cache between.
    return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
           "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
}

std::string chunk(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string size;
    // Takes hexadecimal digits from the low end and puts each in front: 26 gives "a", then "1a".
    // The size.empty() test forces one pass for zero, so empty input yields "0" and two CRLFs,
    // which ends a chunked body; pass no empty text in mid-stream.
    for (std::size_t n = bytes.size(); n > 0 || size.empty(); n >>= 4) size.insert(size.begin(), digits[n & 0xF]);
    std::string out;
    out.reserve(size.size() + bytes.size() + 4);
    out += size;
    out += "\r\n";
    out += bytes;
    out += "\r\n";
    return out;
}

std::string_view retry_text() { return "retry: 1000\n\n"; }

std::string_view keep_alive_text() { return ": keep-alive\n\n"; }

std::string status_body(std::string_view action, bool busy) {
    common::json::Writer w;
    w.begin_object();
    w.key("action");
    w.string(action);
    w.key("busy");
    w.boolean(busy);
    w.end_object();
    return w.take();
}

std::string started_body(std::string_view action) {
    common::json::Writer w;
    w.begin_object();
    w.key("ok");
    w.boolean(true);
    w.key("action");
    w.string(action);
    w.end_object();
    return w.take();
}

std::string error_body(std::string_view message) {
    common::json::Writer w;
    w.begin_object();
    w.key("ok");
    w.boolean(false);
    w.key("error");
    w.string(message);
    w.end_object();
    return w.take();
}

std::string info_body(std::string_view version) {
    common::json::Writer w;
    w.begin_object();
    w.key("name");
    w.string("kirrin");
    w.key("version");
    w.string(version);
    w.key("api");
    w.integer(1);
    w.end_object();
    return w.take();
}

std::string actions_body(const std::vector<ActionAvailability>& actions) {
    common::json::Writer w;
    w.begin_object();
    w.key("actions");
    w.begin_array();
    for (const ActionAvailability& a : actions) {
        w.begin_object();
        w.key("event");
        w.string(a.event);
        w.key("action");
        w.string(a.action);
        w.key("defined");
        w.boolean(a.defined);
        w.key("accepted");
        w.boolean(a.accepted);
        w.key("error");
        // The error key is written either way, null on acceptance, so a refusal left in an
        // accepted entry is not sent.
        if (a.accepted) {
            w.null();
        } else {
            w.string(a.refusal);
        }
        w.end_object();
    }
    w.end_array();
    w.end_object();
    return w.take();
}

}  // namespace kirrin::api
