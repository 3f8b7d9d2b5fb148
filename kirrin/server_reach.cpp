#include "kirrin/server_reach.h"

namespace kirrin {

std::string url_host(std::string_view url) {
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return {};
    std::string_view rest = url.substr(scheme_end + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t closing = rest.find(']');
        return closing == std::string_view::npos ? std::string() : std::string(rest.substr(1, closing - 1));
    }
    return std::string(rest.substr(0, rest.find(':')));
}

bool server_reachable(std::string_view url) {
    const std::string host = url_host(url);
    if (host.empty()) return true;
    return proxy_configured() || name_resolves(host);
}

}  // namespace kirrin
