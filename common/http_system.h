#pragma once
// The WinHTTP calls behind common/http.h, one function each. Platform file:
// http_system_win32.cpp; the host tests script them (tests/fakes/http_fakes.*).

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/http.h"

namespace common::http::system {

using Handle = void*;  // HINTERNET

// ok, or the thread's last error right after the failed call.
struct Call {
    bool ok = true;
    std::uint32_t error = 0;
};

struct UrlParts {
    std::u16string host;
    std::uint16_t port = 0;  // the scheme's default when the URL names none
    bool https = false;
    std::u16string path;
    std::u16string extra;  // query and fragment; only when cracked by positions
};

// Synchronous, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, no proxy name or bypass list.
Call open_session(const char16_t* user_agent, Handle& session);
// WinHttpSetTimeouts: resolve, connect, send and receive all ms.
Call set_timeouts(Handle session, std::uint32_t ms);
// WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT: the wait for the response headers.
Call set_response_timeout(Handle session, std::uint32_t ms);
// url: NUL-terminated, length without the NUL.
Call crack_url(const char16_t* url, std::size_t length, Cracking cracking, UrlParts& parts);
Call connect(Handle session, const char16_t* host, std::uint16_t port, Handle& connection);
Call open_request(Handle connection, const char16_t* method, const char16_t* path, bool secure, Handle& request);
// headers: additional headers, empty for none; body: optional data, null for none.
Call send_request(Handle request, std::u16string_view headers, const std::string_view* body);
Call receive_response(Handle request);
Call query_status(Handle request, std::uint32_t& status);
Call query_data_available(Handle request, std::uint32_t& size);
Call read_data(Handle request, char* buffer, std::uint32_t size, std::uint32_t& read);
// A failure to close is of no interest to anyone.
void close_handle(Handle handle);

// The clock a body's progress is measured with.
using Instant = std::chrono::steady_clock::time_point;
Instant now();

}  // namespace common::http::system
