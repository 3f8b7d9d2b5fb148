#include "kirrin/api.h"

#include <array>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/json_writer.h"
#include "common/text.h"
#include "kirrin/fatal.h"

namespace kirrin::api {
namespace {

constexpr std::string_view STATUS_PATH = "/api/status";
constexpr std::string_view ACTION_PATH = "/api/action";
constexpr std::string_view PLAY_PREFIX = "/api/play/";

constexpr std::string_view LOOP_GONE = "主循环已退出";
constexpr std::string_view LOOP_SILENT = "主循环无响应";
constexpr std::string_view UNKNOWN_PATH = "未知接口，支持 /api/status 与 /api/play/<event>";
constexpr std::string_view FROM_WEB_PAGE = "拒绝来自网页的请求";

std::string_view reason_phrase(int code) {
    switch (code) {
        case 200: return "OK";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 409: return "Conflict";
        case 500: return "Internal Server Error";
        case 504: return "Gateway Timeout";
        default: return "";
    }
}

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

// The code point at pos of valid UTF-8 (what utf8_lossy gives); pos moves past it.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t k = 1; k < length && pos + k < text.size(); ++k) {
        c = (c << 6) | (static_cast<unsigned char>(text[pos + k]) & 0x3F);
    }
    pos += length;
    return c;
}

// The first two words of line, split at Unicode white space.
std::vector<std::string_view> first_two_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    std::size_t word_start = 0;
    bool in_word = false;
    while (pos < line.size() && words.size() < 2) {
        const std::size_t at = pos;
        if (common::is_unicode_white_space(next_code_point(line, pos))) {
            if (in_word) words.push_back(line.substr(word_start, at - word_start));
            in_word = false;
        } else if (!in_word) {
            word_start = at;
            in_word = true;
        }
    }
    if (in_word && words.size() < 2) words.push_back(line.substr(word_start));
    return words;
}

// A line without its line feed and one carriage return before it.
std::string_view without_line_end(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// 127.0.0.1, localhost or [::1], each with or without a port.
bool names_this_computer(std::string_view host) {
    for (const std::string_view name : {"127.0.0.1", "localhost", "[::1]"}) {
        if (host.size() < name.size() || !equals_ascii_case(host.substr(0, name.size()), name)) continue;
        const std::string_view rest = host.substr(name.size());
        if (rest.empty()) return true;
        const std::string_view port = rest.substr(1);
        if (rest[0] == ':' && !port.empty() && port.size() <= 5 &&
            port.find_first_not_of("0123456789") == std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// A browser sends these on behalf of a page; curl, scripts and editors do not.
// Origin: cross-site fetches and form posts. Host: a page whose name was made
// to resolve to 127.0.0.1 (DNS rebinding). Sec-Fetch-Site other than "none"
// (the user's own navigation): requests a page starts without an Origin, such
// as an image whose source is an API address. A read that fills the buffer
// before the headers end may have had such a header cut off, so it counts too.
bool from_web_page(std::string_view text, std::size_t bytes_read) {
    const std::size_t first_end = text.find('\n');
    if (first_end == std::string_view::npos) return bytes_read >= MAX_REQUEST_BYTES;
    std::size_t pos = first_end + 1;
    while (pos < text.size()) {
        const std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) return bytes_read >= MAX_REQUEST_BYTES;
        const std::string_view line = without_line_end(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty()) return false;  // end of the headers
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = trim_blanks(line.substr(0, colon));
        const std::string_view value = trim_blanks(line.substr(colon + 1));
        if (equals_ascii_case(name, "origin")) return true;
        if (equals_ascii_case(name, "host") && !names_this_computer(value)) return true;
        if (equals_ascii_case(name, "sec-fetch-site") && !equals_ascii_case(value, "none")) return true;
    }
    return bytes_read >= MAX_REQUEST_BYTES;
}

void serve_play(const Socket& conn, std::string_view name, RequestSender& sender) {
    auto reply = make_channel<TriggerResult>();
    if (!sender.send(ControlRequest{std::string(name), std::move(reply.sender)})) {
        respond(conn, 500, error_body(LOOP_GONE));
        return;
    }
    const std::optional<TriggerResult> result = reply.receiver.receive_for(REPLY_TIMEOUT);
    if (!result) {
        respond(conn, 504, error_body(LOOP_SILENT));
    } else if (result->ok()) {
        respond(conn, 200, started_body(result->value()));
    } else {
        respond(conn, 409, error_body(result->error()));
    }
}

[[noreturn]] void listen_forever(Socket listener, RequestSender sender, std::shared_ptr<ApiShared> shared,
                                 ThreadStarter start_thread) {
    for (;;) {
        std::optional<Socket> accepted = accept_connection(listener);
        if (!accepted) continue;
        // Shared so that the task stays copyable for std::function; the
        // connection thread moves the socket out and closes it when done.
        auto conn = std::make_shared<Socket>(std::move(*accepted));
        const std::function<void()> task = [conn, sender, shared]() mutable {
            handle_conn(std::move(*conn), sender, *shared);
        };
        if (!start_thread(task)) task();
    }
}

}  // namespace

bool start_detached(const std::function<void()>& task) {
    try {
        std::thread(task).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

std::optional<ApiHandle> start(const std::string& initial_action) {
    common::Result<Socket> listener = listen_loopback(API_PORT);
    if (!listener) return std::nullopt;
    return start_on(std::move(listener.value()), initial_action);
}

std::optional<ApiHandle> start_on(Socket listener, const std::string& initial_action,
                                  ThreadStarter start_thread) {
    Channel<ControlRequest> channel = make_channel<ControlRequest>();
    auto shared = std::make_shared<ApiShared>();
    shared->action = initial_action;
    try {
        std::thread(listen_forever, std::move(listener), channel.sender, shared, std::move(start_thread))
            .detach();
    } catch (const std::system_error&) {
        fatal_exit();
    }
    return ApiHandle{std::move(channel.receiver), std::move(shared)};
}

void serve_requests(ApiHandle& handle, PetState& state) {
    // Each request, with its reply channel, is released at the end of its turn.
    while (std::optional<ControlRequest> request = handle.requests.try_receive()) {
        request->reply.send(api_trigger(state, request->event));
    }
}

void publish_status(ApiHandle& handle, const PetState& state) {
    const auto& actions = state.mappings.actions;
    const auto playing = actions.find(state.current);
    const bool busy = playing != actions.end() && !playing->second.loop;
    ApiShared& shared = *handle.shared;
    const std::lock_guard held(shared.lock);
    if (shared.action != state.current || shared.busy != busy) {
        shared.action = state.current;
        shared.busy = busy;
    }
}

void release(ApiHandle& handle) { handle.requests.close(); }

void handle_conn(Socket conn, RequestSender& sender, ApiShared& shared) {
    set_read_timeout(conn, READ_TIMEOUT);
    std::array<char, MAX_REQUEST_BYTES> buffer{};
    const std::optional<std::size_t> count = read_once(conn, buffer);
    if (!count || *count == 0) return;
    const std::string text = common::utf8_lossy(std::string_view(buffer.data(), *count));

    if (from_web_page(text, *count)) {
        respond(conn, 403, error_body(FROM_WEB_PAGE));
        return;
    }
    const std::string_view line = without_line_end(std::string_view(text).substr(0, text.find('\n')));
    const std::vector<std::string_view> words = first_two_words(line);
    if (words.size() < 2) {
        respond(conn, 404, error_body(UNKNOWN_PATH));
        return;
    }
    const std::string_view path = words[1];
    if (path == STATUS_PATH || path == ACTION_PATH) {
        std::string action;
        bool busy = false;
        {
            const std::lock_guard held(shared.lock);
            action = shared.action;
            busy = shared.busy;
        }
        respond(conn, 200, status_body(action, busy));
        return;
    }
    if (path.starts_with(PLAY_PREFIX)) {
        std::string_view name = path.substr(PLAY_PREFIX.size());
        const std::size_t first = name.find_first_not_of('/');
        if (first != std::string_view::npos) {
            name = name.substr(first, name.find_last_not_of('/') - first + 1);
            serve_play(conn, name, sender);
            return;
        }
    }
    respond(conn, 404, error_body(UNKNOWN_PATH));
}

void respond(const Socket& conn, int code, std::string_view body) {
    std::string out = "HTTP/1.1 " + std::to_string(code) + " " + std::string(reason_phrase(code)) +
                      "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    out += body;
    std::span<const char> rest(out);
    while (!rest.empty()) {
        const WriteOutcome w = write_some(conn, rest);
        if (w.status == WriteStatus::interrupted) continue;
        if (w.status == WriteStatus::failed || w.count == 0) return;
        rest = rest.subspan(w.count);
    }
}

}  // namespace kirrin::api
