// The WinHTTP seam, cracking URLs as WinHTTP does for the cases the tests use.
#include "tests/fakes/http_fakes.h"

#include <algorithm>
#include <cstring>

#include "common/http_system.h"
#include "common/text.h"

namespace common::http::system {
namespace {

constexpr std::uint32_t insufficient_buffer = 122;
constexpr std::uint32_t unrecognized_scheme = 12006;
constexpr std::uint32_t invalid_url = 12005;
constexpr std::uint32_t connection_aborted = 12030;

// Handles are these three addresses; their names go into the log.
char session_tag, connection_tag, request_tag;

std::string name_of(Handle h) {
    if (h == &session_tag) return "session";
    if (h == &connection_tag) return "connection";
    if (h == &request_tag) return "request";
    return "unknown";
}

std::string utf8(std::u16string_view units) { return common::utf16_to_utf8(units); }

// Takes the scripted failure out of the map as it reports it, so a step listed once fails on its
// first call and succeeds on the next. The error code is copied before the erase, which
// invalidates the iterator.
Call fails_here(Step step) {
    const auto found = fakes::http.fail.find(step);
    if (found == fakes::http.fail.end()) return {};
    const Call failure{false, found->second};
    fakes::http.fail.erase(found);
    return failure;
}

// The seam calls log before they look for a scripted failure, so failed calls show up in the log
// too.
void log(std::string entry) { fakes::http.calls.push_back(std::move(entry)); }

// The chunk's bytes arrive once its wait has passed, whichever call waits for them.
void wait_for(const fakes::HttpChunk& chunk) {
    // The flag keeps one wait from counting twice. With a wait of 500 ms, query_data_available
    // moves the clock by 500 and the read_data that follows on the same chunk adds nothing.
    if (fakes::http.waited) return;
    fakes::http.clock += chunk.wait;
    fakes::http.waited = true;
}

// Offset and waited flag belong to the chunk at read_chunk, so all three change together. The body
// itself is left alone, which keeps references into it valid.
void next_chunk() {
    ++fakes::http.read_chunk;
    fakes::http.read_offset = 0;
    fakes::http.waited = false;
}

}  // namespace

Call open_session(const char16_t* user_agent, Handle& session) {
    log("open_session " + utf8(user_agent));
    if (const Call c = fails_here(Step::open_session); !c.ok) {
        session = nullptr;
        return c;
    }
    session = &session_tag;
    ++fakes::http.open_handles;
    return {};
}

Call set_timeouts(Handle, std::uint32_t ms) {
    log("set_timeouts " + std::to_string(ms));
    return fails_here(Step::set_timeouts);
}

Call set_response_timeout(Handle, std::uint32_t ms) {
    log("set_response_timeout " + std::to_string(ms));
    // A lasting flag, unlike the entries in fail: it fails every call until the test clears it.
    return fakes::http.response_timeout_fails ? Call{false, 12018} : Call{};
}

Call crack_url(const char16_t* url, std::size_t length, Cracking cracking, UrlParts& parts) {
    log("crack_url");
    // A scripted failure comes before any parsing and leaves parts untouched.
    if (const Call c = fails_here(Step::crack_url); !c.ok) return c;
    std::u16string_view text(url, length);
    const std::size_t scheme_end = text.find(u"://");
    if (scheme_end == std::u16string_view::npos) return {false, invalid_url};
    const std::u16string_view scheme = text.substr(0, scheme_end);
    if (scheme != u"http" && scheme != u"https") return {false, unrecognized_scheme};
    parts.https = scheme == u"https";
    text.remove_prefix(scheme_end + 3);
    const std::size_t authority_end = std::min(text.find_first_of(u"/?#"), text.size());
    std::u16string_view authority = text.substr(0, authority_end);
    std::u16string_view rest = text.substr(authority_end);
    // The scheme's default stands unless the authority names a port.
    parts.port = parts.https ? 443 : 80;
    if (const std::size_t colon = authority.rfind(u':'); colon != std::u16string_view::npos) {
        std::uint32_t port = 0;
        // Expects decimal digits after the colon: "8443" builds up as 8, 84, 844, 8443.
        for (const char16_t c : authority.substr(colon + 1)) port = port * 10 + static_cast<std::uint32_t>(c - u'0');
        parts.port = static_cast<std::uint16_t>(port);
        authority = authority.substr(0, colon);
    }
    // Checked after the port is cut off, so ":80" is refused for its missing host as well.
    if (authority.empty()) return {false, invalid_url};
    const std::size_t extra_start = std::min(rest.find_first_of(u"?#"), rest.size());
    // For the rest "/a?x=1", fixed buffers give the path "/a?x=1" and no extra, while the other
    // way gives "/a" and "?x=1". Only fixed buffers have limits: a host of 255 units and a rest of
    // 2047 still fit.
    if (cracking == Cracking::fixed_buffers) {
        // Without a buffer for the extra information, WinHTTP leaves it in the path.
        if (authority.size() >= 256 || rest.size() >= 2048) return {false, insufficient_buffer};
        parts.host = authority;
        parts.path = rest;
        parts.extra.clear();
    } else {
        parts.host = authority;
        parts.path = rest.substr(0, extra_start);
        parts.extra = rest.substr(extra_start);
    }
    return {};
}

Call connect(Handle, const char16_t* host, std::uint16_t port, Handle& connection) {
    log("connect " + utf8(host) + ":" + std::to_string(port));
    // A failed step hands back a null handle and leaves open_handles as it was, so only successful
    // opens need a close to bring the count back to zero.
    if (const Call c = fails_here(Step::connect); !c.ok) {
        connection = nullptr;
        return c;
    }
    connection = &connection_tag;
    ++fakes::http.open_handles;
    return {};
}

Call open_request(Handle, const char16_t* method, const char16_t* path, bool secure, Handle& request) {
    log("open_request " + utf8(method) + " " + utf8(path) + (secure ? " secure" : ""));
    if (const Call c = fails_here(Step::open_request); !c.ok) {
        request = nullptr;
        return c;
    }
    request = &request_tag;
    ++fakes::http.open_handles;
    // Each new request reads the body from its start, however far the last one got.
    fakes::http.read_chunk = fakes::http.read_offset = 0;
    fakes::http.waited = false;
    // A matching answer overwrites the shared status and body. A later request to a path without
    // an answer therefore gets the ones installed last, not the test's first settings.
    if (const auto answer = fakes::http.answers.find(utf8(path)); answer != fakes::http.answers.end()) {
        fakes::http.status = answer->second.status;
        fakes::http.body = answer->second.body;
    }
    return {};
}

Call send_request(Handle, std::u16string_view headers, const std::string_view* body) {
    // Without a body the headers are not logged; an empty body still logs them, followed by "|".
    log(body == nullptr ? "send -" : "send " + utf8(headers) + "|" + std::string(*body));
    return fails_here(Step::send);
}

Call receive_response(Handle) {
    log("receive");
    return fails_here(Step::receive);
}

Call query_status(Handle, std::uint32_t& status) {
    log("query_status");
    if (const Call c = fails_here(Step::query_status); !c.ok) return c;
    status = fakes::http.status;
    return {};
}

Call query_data_available(Handle, std::uint32_t& size) {
    log("query_data_available");
    if (fakes::http.query_available_fails) return {false, connection_aborted};
    const auto& body = fakes::http.body;
    // Size 0 with success is how the end of the body is told.
    if (fakes::http.read_chunk >= body.size()) {
        size = 0;
        return {};
    }
    const fakes::HttpChunk& chunk = body[fakes::http.read_chunk];
    wait_for(chunk);
    // Without a scripted figure this is what remains of the chunk: 10 bytes with 4 already read
    // announce 6.
    size = chunk.announced ? *chunk.announced
                           : static_cast<std::uint32_t>(chunk.bytes.size() - fakes::http.read_offset);
    // A connection that breaks looks like more to come until it is read.
    if (chunk.read_fails) size = std::max<std::uint32_t>(size, 1);
    return {};
}

// As Wine's: a read waits until it has filled its buffer or the body ends; a
// chunk that announces what it lacks, or fails, ends it early.
Call read_data(Handle, char* buffer, std::uint32_t size, std::uint32_t& read) {
    log("read_data " + std::to_string(size));
    read = 0;
    auto& body = fakes::http.body;
    while (read < size && fakes::http.read_chunk < body.size()) {
        const fakes::HttpChunk& chunk = body[fakes::http.read_chunk];
        // Bytes already gathered are handed over first. With "abc" before a failing chunk and a
        // buffer of 8, one call returns 3 bytes and the next one fails.
        if (read > 0 && (chunk.announced || chunk.read_fails)) break;
        wait_for(chunk);
        if (chunk.read_fails) {
            // Steps past the broken chunk, so its failure is reported once and a further read goes
            // on with whatever follows.
            next_chunk();
            return {false, connection_aborted};
        }
        // Bounded by both the room left and the chunk's remainder: "abcdef" read with a buffer of
        // 4 gives 4 bytes, then 2 on the next call.
        const std::size_t n = std::min<std::size_t>(size - read, chunk.bytes.size() - fakes::http.read_offset);
        std::memcpy(buffer + read, chunk.bytes.data() + fakes::http.read_offset, n);
        read += static_cast<std::uint32_t>(n);
        fakes::http.read_offset += n;
        const bool announced = chunk.announced.has_value();
        if (fakes::http.read_offset >= chunk.bytes.size()) next_chunk();
        // An announcing chunk ends the read even when the buffer has room. If it holds no bytes,
        // the call succeeds with read at 0.
        if (announced) break;
    }
    return {};
}

void close_handle(Handle handle) {
    log("close " + name_of(handle));
    // Counts down for whatever handle is passed, so a double close shows as a count that is too
    // low.
    --fakes::http.open_handles;
}

Instant now() { return fakes::http.clock; }

}  // namespace common::http::system
