#include <windows.h>
#include <winhttp.h>

#include "common/http_system.h"
#include "common/wide_win32.h"

namespace common::http::system {
namespace {

constexpr DWORD host_buffer_units = 256;
constexpr DWORD path_buffer_units = 2048;

// GetLastError is per thread and a later API call may overwrite it, so callers pass the outcome
// here with nothing but plain assignments in between.
Call result(BOOL ok) { return ok ? Call{} : Call{false, GetLastError()}; }

// The length decides where the text ends, since a component found by position runs straight on
// into the rest of the URL without a NUL.
std::u16string copied(const wchar_t* text, DWORD length) {
    if (text == nullptr) return {};
    return std::u16string(utf16_units(text, length));
}

}  // namespace

Call open_session(const char16_t* user_agent, Handle& session) {
    session = WinHttpOpen(wide_ptr(user_agent), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                          WINHTTP_NO_PROXY_BYPASS, 0);
    return result(session != nullptr);
}

Call set_timeouts(Handle session, std::uint32_t ms) {
    // WinHTTP takes signed values and reads 0 or -1 as no limit, so ms = 0 and ms = 4294967295
    // both wait forever.
    const int t = static_cast<int>(ms);
    return result(WinHttpSetTimeouts(session, t, t, t, t));
}

Call set_response_timeout(Handle session, std::uint32_t ms) {
    DWORD value = ms;
    return result(WinHttpSetOption(session, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &value, sizeof value));
}

Call crack_url(const char16_t* url, std::size_t length, Cracking cracking, UrlParts& parts) {
    URL_COMPONENTS c{};
    c.dwStructSize = sizeof c;
    // With fixed buffers, c points into these two arrays, so the parts have to be copied out
    // before returning. A host or path that does not fit makes the call fail instead of being cut
    // short.
    wchar_t host[host_buffer_units];
    wchar_t path[path_buffer_units];
    if (cracking == Cracking::fixed_buffers) {
        c.lpszHostName = host;
        c.dwHostNameLength = host_buffer_units;
        c.lpszUrlPath = path;
        c.dwUrlPathLength = path_buffer_units;
    } else {
        // Non-zero lengths with null pointers: WinHTTP answers with positions in url.
        c.dwSchemeLength = 1;
        c.dwHostNameLength = 1;
        c.dwUrlPathLength = 1;
        c.dwExtraInfoLength = 1;
    }
    // On failure parts keeps whatever it held before.
    if (!WinHttpCrackUrl(wide_ptr(url), static_cast<DWORD>(length), 0, &c)) return Call{false, GetLastError()};
    parts.host = copied(c.lpszHostName, c.dwHostNameLength);
    parts.port = c.nPort;
    parts.https = c.nScheme == INTERNET_SCHEME_HTTPS;
    parts.path = copied(c.lpszUrlPath, c.dwUrlPathLength);
    parts.extra = cracking == Cracking::positions ? copied(c.lpszExtraInfo, c.dwExtraInfoLength) : u"";
    return {};
}

Call connect(Handle session, const char16_t* host, std::uint16_t port, Handle& connection) {
    connection = WinHttpConnect(session, wide_ptr(host), port, 0);
    return result(connection != nullptr);
}

Call open_request(Handle connection, const char16_t* method, const char16_t* path, bool secure, Handle& request) {
    request = WinHttpOpenRequest(connection, wide_ptr(method), wide_ptr(path), nullptr, WINHTTP_NO_REFERER,
                                 WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0);
    return result(request != nullptr);
}

Call send_request(Handle request, std::u16string_view headers, const std::string_view* body) {
    if (body == nullptr) {
        return result(WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0));
    }
    // The same length is given as optional data and as total, so the whole body goes out with this
    // call and no separate write follows. The const_cast only satisfies the parameter type;
    // WinHTTP reads the data.
    const auto length = static_cast<DWORD>(body->size());
    return result(WinHttpSendRequest(request, wide_ptr(headers.data()), static_cast<DWORD>(headers.size()),
                                     const_cast<char*>(body->data()), length, length, 0));
}

Call receive_response(Handle request) { return result(WinHttpReceiveResponse(request, nullptr)); }

Call query_status(Handle request, std::uint32_t& status) {
    DWORD value = 0;
    // In and out: WinHTTP needs the room in bytes, and the number flag makes it store a DWORD
    // instead of text.
    DWORD size = sizeof value;
    const BOOL ok = WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                        WINHTTP_HEADER_NAME_BY_INDEX, &value, &size, WINHTTP_NO_HEADER_INDEX);
    status = value;
    return result(ok);
}

Call query_data_available(Handle request, std::uint32_t& size) {
    // Starts at zero so that size is defined even when the query fails. Success with zero means
    // the body has ended.
    DWORD available = 0;
    const BOOL ok = WinHttpQueryDataAvailable(request, &available);
    size = available;
    return result(ok);
}

Call read_data(Handle request, char* buffer, std::uint32_t size, std::uint32_t& read) {
    DWORD got = 0;
    const BOOL ok = WinHttpReadData(request, buffer, size, &got);
    read = got;
    return result(ok);
}

void close_handle(Handle handle) { WinHttpCloseHandle(handle); }

Instant now() { return std::chrono::steady_clock::now(); }

}  // namespace common::http::system
