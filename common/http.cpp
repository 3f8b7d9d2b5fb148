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
common::Error<Failure> failed(Step step) { return common::fail(Failure{step, 0}); }

// Where the body goes, and whether it may go on coming.
class BodyTaker {
public:
    BodyTaker(const Request& request, Response& response)
        : request_(request), response_(response), window_start_(sys::now()) {}

    // At most this much more may be asked for: one byte past the limit is enough to know.
    std::uint32_t room(std::uint32_t wanted) const {
        const std::uint64_t left = request_.body_limit - response_.bytes + 1;
        return left < wanted ? static_cast<std::uint32_t>(left) : wanted;
    }

    common::Result<void, Failure> take(std::string_view piece) {
        if (piece.size() > request_.body_limit - response_.bytes) return failed(Step::too_large);
        response_.bytes += piece.size();
        if (request_.sink != nullptr) {
            if (!(*request_.sink)(piece)) return failed(Step::refused);
        } else {
            response_.body.append(piece);
        }
        return progress(piece.size());
    }

private:
    common::Result<void, Failure> progress(std::uint64_t bytes) {
        window_bytes_ += bytes;
        const sys::Instant at = sys::now();
        if (window_bytes_ >= stall_minimum) {
            window_start_ = at;
            window_bytes_ = 0;
            return {};
        }
        if (at - window_start_ >= stall_window) return failed(Step::stalled);
        return {};
    }

    const Request& request_;
    Response& response_;
    sys::Instant window_start_;
    std::uint64_t window_bytes_ = 0;
};

// A failed call ends the body: whatever was read until then is the body. Too
// much of it, or too slowly, fails the request.
common::Result<void, Failure> read_available_chunks(sys::Handle request, bool stop_at_empty_read, BodyTaker& taker) {
    for (;;) {
        std::uint32_t available = 0;
        if (!sys::query_data_available(request, available).ok || available == 0) return {};
        const std::uint32_t wanted = taker.room(available);
        std::vector<char> chunk(wanted, '\0');
        std::uint32_t read = 0;
        if (!sys::read_data(request, chunk.data(), wanted, read).ok) return {};
        KIRRIN_TRY(taker.take(std::string_view(chunk.data(), read)));
        if (stop_at_empty_read && read == 0) return {};
    }
}

common::Result<void, Failure> read_fixed(sys::Handle request, BodyTaker& taker) {
    std::vector<char> buffer(fixed_read_size);
    for (;;) {
        std::uint32_t available = 0;
        if (const auto call = sys::query_data_available(request, available); !call.ok) {
            return failed(Step::read_body, call);
        }
        if (available == 0) return {};
        const std::uint32_t wanted = taker.room(std::min(available, fixed_read_size));
        std::fill(buffer.begin(), buffer.end(), '\0');
        std::uint32_t read = 0;
        if (const auto call = sys::read_data(request, buffer.data(), wanted, read); !call.ok) {
            return failed(Step::read_body, call);
        }
        if (read == 0) return {};
        KIRRIN_TRY(taker.take(std::string_view(buffer.data(), read)));
    }
}

}  // namespace

std::string stalled_text() {
    return "接收数据停滞（" + std::to_string(stall_window.count()) + " 秒内不足 " + std::to_string(stall_minimum) +
           " 字节）";
}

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
    BodyTaker taker(request, response);
    switch (profile.body) {
        case BodyReading::available_chunks:
            KIRRIN_TRY(read_available_chunks(opened_request.get(), false, taker));
            break;
        case BodyReading::available_chunks_until_empty_read:
            KIRRIN_TRY(read_available_chunks(opened_request.get(), true, taker));
            break;
        case BodyReading::fixed_reads_when_ok:
            if (response.status == 200) {
                KIRRIN_TRY(read_fixed(opened_request.get(), taker));
            }
            break;
    }
    return response;
}

}  // namespace common::http
