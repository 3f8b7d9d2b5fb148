/*
 * Carries one HTTP request through WinHTTP from URL to body. perform makes the calls in turn, and
 * a failure that matters ends it with the step and error code. The profile decides when the URL is
 * split, how the request path is built and which of two readers collects the body. One reader
 * keeps what it has when a call fails, the other fails the whole request. as_text is a separate
 * step after perform, for callers that want valid UTF-8.
 */
#include "common/http.h"

#include <algorithm>
#include <vector>

#include "common/http_system.h"
#include "common/owner.h"
#include "common/text.h"

namespace common::http {
namespace {

namespace sys = system;

struct InternetTraits {
    using Native = sys::Handle;
    static Native none() { return nullptr; }
    // The result of the close is not passed on; the owner is told that it succeeded.
    static bool close(Native handle) {
        sys::close_handle(handle);
        return true;
    }
};
using Owned = Owner<InternetTraits>;

constexpr std::u16string_view json_header = u"Content-Type: application/json\r\n";
constexpr std::uint32_t fixed_read_size = 8192;

common::Error<Failure> failed(Step step, const sys::Call& call) { return common::fail(Failure{step, call.error}); }

// Whatever was read before a failed call is the body.
void read_available_chunks(sys::Handle request, bool stop_at_empty_read, std::string& body) {
    for (;;) {
        std::uint32_t available = 0;
        // A failed query and the end of the data both stop here, so the caller can't tell a
        // cut-off body from a complete one.
        if (!sys::query_data_available(request, available).ok || available == 0) return;
        std::vector<char> chunk(available, '\0');
        std::uint32_t read = 0;
        if (!sys::read_data(request, chunk.data(), available, read).ok) return;
        // Appends only what was read: with 5,000 bytes available and 3,000 read, 3,000 are added
        // and the next round asks again.
        body.append(chunk.data(), read);
        if (stop_at_empty_read && read == 0) return;
    }
}

// Reads until a call succeeds with zero bytes. After a failed read, what body already holds is
// lost to the caller, since perform then returns the failure instead of the response.
common::Result<void, Failure> read_fixed(sys::Handle request, std::string& body) {
    std::vector<char> buffer(fixed_read_size);
    for (;;) {
        std::fill(buffer.begin(), buffer.end(), '\0');
        std::uint32_t read = 0;
        if (const auto call = sys::read_data(request, buffer.data(), fixed_read_size, read); !call.ok) {
            return failed(Step::read_body, call);
        }
        if (read == 0) return {};
        body.append(buffer.data(), read);
    }
}

}  // namespace

TextResponse as_text(const Response& response) {
    return TextResponse{static_cast<std::uint16_t>(response.status), utf8_lossy(response.body)};
}

// With path "/a" and extra "?q=1", path_and_extra_or_root gives "/a?q=1" and the other rules give
// "/a". An empty path stays empty under RequestPath::path, the one rule without the "/" fallback.
std::u16string request_path(RequestPath rule, std::u16string_view path, std::u16string_view extra) {
    std::u16string out(path);
    if (rule == RequestPath::path_and_extra_or_root) out += extra;
    if (rule != RequestPath::path && out.empty()) return std::u16string(1, u'/');
    return out;
}

common::Result<Response, Failure> perform(const ClientProfile& profile, const Request& request) {
    const WideText url = wide(request.url);
    sys::UrlParts parts;
    // Called at just one of two places below, chosen by crack_before_open. That decides whether a
    // bad URL or a failed session is reported first; either way parts is filled before connect
    // needs the host and port.
    const auto crack = [&] { return sys::crack_url(url.c_str(), url.size(), profile.cracking, parts); };

    if (profile.crack_before_open) {
        if (const auto call = crack(); !call.ok) return failed(Step::crack_url, call);
    }

    // Declared in opening order, so they close in the reverse one.
    Owned session;
    Owned connection;
    Owned opened_request;

    const WideText agent = wide(profile.user_agent);
    if (const auto call = sys::open_session(agent.c_str(), session.receive()); !call.ok) {
        return failed(Step::open_session, call);
    }
    // Unless the profile requires the time-outs, a failure here is ignored and the request goes
    // on.
    if (const auto call = sys::set_timeouts(session.get(), profile.timeout_ms); !call.ok && profile.timeouts_required) {
        return failed(Step::set_timeouts, call);
    }
    // Without it WinHTTP waits 90 s for the headers (Wine: for ever), whatever
    // the receive time-out says. Best effort, like the time-outs themselves.
    (void)sys::set_response_timeout(session.get(), profile.timeout_ms);

    if (!profile.crack_before_open) {
        if (const auto call = crack(); !call.ok) return failed(Step::crack_url, call);
    }
    if (const auto call = sys::connect(session.get(), parts.host.c_str(), parts.port, connection.receive()); !call.ok) {
        return failed(Step::connect, call);
    }
    const WideText method = wide(request.method);
    const std::u16string path = request_path(profile.path, parts.path, parts.extra);
    if (const auto call = sys::open_request(connection.get(), method.c_str(), path.c_str(), parts.https,
                                            opened_request.receive());
        !call.ok) {
        return failed(Step::open_request, call);
    }
    // The test is whether a body is present, not whether it has content: an empty json_body is
    // still sent with the JSON header.
    const auto send = request.json_body ? sys::send_request(opened_request.get(), json_header, &*request.json_body)
                                        : sys::send_request(opened_request.get(), {}, nullptr);
    if (!send.ok) return failed(Step::send, send);
    if (const auto call = sys::receive_response(opened_request.get()); !call.ok) {
        return failed(Step::receive, call);
    }
    Response response;
    if (const auto call = sys::query_status(opened_request.get(), response.status); !call.ok) {
        return failed(Step::query_status, call);
    }
    // A status such as 404 is no failure here: it comes back as a Response for the caller to
    // judge. Under fixed_reads_when_ok its body stays empty, as nothing is read.
    switch (profile.body) {
        case BodyReading::available_chunks: read_available_chunks(opened_request.get(), false, response.body); break;
        case BodyReading::available_chunks_until_empty_read:
            read_available_chunks(opened_request.get(), true, response.body);
            break;
        case BodyReading::fixed_reads_when_ok:
            if (response.status == 200) {
                KIRRIN_TRY(read_fixed(opened_request.get(), response.body));
            }
            break;
    }
    return response;
}

}  // namespace common::http
