#pragma once
// A scripted WinHTTP for the host tests of the HTTP clients: what each call
// answers, and a log of every call with its arguments.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/http.h"

namespace fakes {

struct HttpChunk {
    HttpChunk(std::string bytes_ = {}, std::optional<std::uint32_t> announced_ = {}, bool read_fails_ = false,
              std::chrono::milliseconds wait_ = {})
        : bytes(std::move(bytes_)), announced(announced_), read_fails(read_fails_), wait(wait_) {}

    std::string bytes;
    // What WinHttpQueryDataAvailable announces for it (default: its size); a
    // chunk that announces more than it has makes an empty read. A read waits
    // across chunks until its buffer is full, as Wine's does, and stops before
    // a chunk that announces or fails.
    std::optional<std::uint32_t> announced;
    bool read_fails = false;           // WinHttpReadData fails on it with error 12030
    std::chrono::milliseconds wait{};  // how long the server takes to send it (the clock moves on by that)
};

// The answer to one request path.
struct HttpAnswer {
    std::uint32_t status = 200;
    std::vector<HttpChunk> body;
};

struct Http {
    // The first call of each listed step fails with that error code.
    std::map<common::http::Step, std::uint32_t> fail;
    bool query_available_fails = false;
    bool response_timeout_fails = false;
    std::uint32_t status = 200;
    std::vector<HttpChunk> body;
    // Answers by request path, in place of status and body.
    std::map<std::string, HttpAnswer> answers;

    // What was done, in order: "open_session kirrin/1.0", "set_timeouts 3000",
    // "set_response_timeout 3000", "crack_url", "connect host:port",
    // "open_request GET /path secure", "send <headers>|<body>" ("send -" without
    // a body), "receive", "query_status", "query_data_available",
    // "read_data 8192", "close session" / "close connection" / "close request".
    std::vector<std::string> calls;
    int open_handles = 0;

    // Where reading the body has got to.
    std::size_t read_chunk = 0;
    std::size_t read_offset = 0;
    bool waited = false;  // for the chunk at read_chunk

    // What now() answers; chunks move it on.
    std::chrono::steady_clock::time_point clock{};
};

inline Http http;

// Everything back to a 200 answer without a body.
inline void reset_http() { http = Http{}; }

}  // namespace fakes
