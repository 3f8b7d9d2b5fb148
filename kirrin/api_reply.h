#pragma once
// What the control API writes back: response heads and JSON bodies. Pure.

#include <string>
#include <string_view>
#include <vector>

namespace kirrin::api {

// "HTTP/1.1 {code} {reason}", the JSON content type, the length, "Connection:
// close", any extra header lines (each ended by CRLF), a blank line, the body.
std::string response_text(int code, std::string_view body, std::string_view extra_headers = {});

// The head of an event stream: chunked, so that a client's reader hands each
// event on as its chunk arrives; the connection stays open.
std::string_view events_head();

// One chunk of a chunked body: its length in hexadecimal, the bytes, CRLF.
std::string chunk(std::string_view bytes);

// Sent once at the start of a stream: how long a client waits before it
// reconnects, in milliseconds.
std::string_view retry_text();

// A comment line that keeps an idle stream alive for clients and proxies.
std::string_view keep_alive_text();

std::string status_body(std::string_view action, bool busy);
std::string started_body(std::string_view action);
std::string error_body(std::string_view message);
std::string info_body(std::string_view version);

struct ActionAvailability {
    std::string event;
    std::string action;
    bool defined = false;
    bool accepted = false;
    std::string refusal;  // when not accepted
};

std::string actions_body(const std::vector<ActionAvailability>& actions);

}  // namespace kirrin::api
