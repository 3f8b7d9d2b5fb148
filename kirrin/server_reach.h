#pragma once
// Whether the update server can be reached at all, asked before the HTTP
// stack is loaded for it: WinHTTP brings the system's TLS stack with it
// (under Wine several megabytes, GnuTLS among them), and a check whose server
// cannot be reached could only fail. A server is out of reach when its name
// resolves to no address and no proxy would resolve it instead.

#include <string>
#include <string_view>

namespace kirrin {

// The host of an absolute http:// or https:// URL: what lies between "://"
// and the port, path, query or fragment (an IPv6 literal without its
// brackets). Empty when the URL names none.
std::string url_host(std::string_view url);

// Whether the server of url may be reached. A URL without a host counts as
// reachable: the HTTP client then says what is wrong with it.
bool server_reachable(std::string_view url);

// Platform (server_reach_win32.cpp).

// Whether WinHTTP's default proxy is set (netsh's WinHttpSettings) or, as
// Wine's WinHTTP also reads, http_proxy names one.
bool proxy_configured();

// Whether the name resolves to at least one address.
bool name_resolves(const std::string& host);

}  // namespace kirrin
