#include "kirrin/api.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/exe_dir.h"
#include "common/version.h"
#include "kirrin/api_reply.h"
#include "kirrin/control.h"
#include "kirrin/fatal.h"

namespace kirrin::api {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view LOOP_GONE = "主循环已退出";
constexpr std::string_view LOOP_SILENT = "主循环无响应";
constexpr std::string_view UNKNOWN_PATH =
    "未知接口，支持 /api/status、/api/play/<event>、/api/events、/api/actions、/api/auto 与 /api/info";
constexpr std::string_view FROM_WEB_PAGE = "拒绝来自网页的请求";
constexpr std::string_view FROM_OTHER_USER = "拒绝来自其他用户或会话的请求";
constexpr std::string_view TOO_MANY_STREAMS = "事件流已达上限（16 个）";
constexpr std::string_view AUTO_NEEDS_POST = "/api/auto 只接受 POST 请求";

// Inside the 5 s after which common clients (httpx's default read time-out)
// give up on a silent stream, with the writer's half-second wake-ups on top.
constexpr std::chrono::milliseconds KEEP_ALIVE_INTERVAL = 3s;
// How often a quiet stream looks whether its reader has gone, freeing its place.
constexpr std::chrono::milliseconds GONE_CHECK_INTERVAL = 500ms;
// A reader that takes nothing for this long is dropped.
constexpr std::chrono::milliseconds STALL_LIMIT = 5s;
// What the system may hold back for a stream's reader: with the stream's own
// buffer, this bounds what a reader that stops reading costs.
constexpr int STREAM_SEND_BUFFER = 16384;
// Pieces small enough that a write after the socket reported room never blocks.
constexpr std::size_t STREAM_WRITE_PIECE = 1024;
// What a client may still send after its answer before the connection is
// closed regardless.
constexpr std::size_t LINGER_BYTES = 64 * 1024;
// The listener's waits after failed accepts: the first, and the longest they
// double up to, so that a failure that persists takes no core and a passing
// one (no handles left for a moment) costs a connection little.
constexpr std::chrono::milliseconds FIRST_ACCEPT_BACKOFF = 5ms;
constexpr std::chrono::milliseconds LONGEST_ACCEPT_BACKOFF = 500ms;

bool busy_of(const PetState& state) {
    const auto& actions = state.mappings.actions;
    const auto playing = actions.find(state.current);
    return playing != actions.end() && !playing->second.loop;
}

std::string availability_body(const PetState& state) {
    std::vector<ActionAvailability> out;
    for (const ControlEvent& e : CONTROL_EVENTS) {
        const TriggerResult would = check_trigger(state, e.name);
        out.push_back({std::string(e.name), std::string(e.action),
                       state.mappings.actions.contains(std::string(e.action)), would.ok(),
                       would.ok() ? std::string() : would.error()});
    }
    return actions_body(out);
}

// Sends a request to the main loop, which answers it as soon as it has served
// it: a play request's 200 or 409, the body of another command's 200. This
// thread answers when the loop does not: 500 when it has exited, 504 when it
// did not answer in time.
void serve_command(const Socket& conn, Command command, std::string_view name, RequestSender& sender,
                   const ApiShared& shared) {
    auto reply = make_channel<TriggerResult>();
    auto answer = std::make_shared<Answer>();
    answer->conn = &conn;
    if (!sender.send(ControlRequest{std::string(name), std::move(reply.sender), command, answer})) {
        respond(conn, 500, error_body(LOOP_GONE));
        return;
    }
    if (shared.wake) shared.wake();
    give_answer(*answer, command, reply.receiver.receive_for(REPLY_TIMEOUT));
}

// Writes all of bytes unless the reader takes nothing for STALL_LIMIT or the
// connection fails.
bool write_stream(const Socket& conn, std::string_view bytes) {
    while (!bytes.empty()) {
        if (!wait_writable(conn, STALL_LIMIT)) return false;
        const std::string_view piece = bytes.substr(0, STREAM_WRITE_PIECE);
        const WriteOutcome w = write_some(conn, piece);
        if (w.status == WriteStatus::interrupted) continue;
        if (w.status == WriteStatus::failed || w.count == 0) return false;
        bytes.remove_prefix(w.count);
    }
    return true;
}

void serve_events(const Socket& conn, EventHub& hub) {
    const std::shared_ptr<Stream> stream = open_stream(hub);
    if (!stream) {
        respond(conn, 503, error_body(TOO_MANY_STREAMS));
        return;
    }
    set_send_buffer(conn, STREAM_SEND_BUFFER);
    auto last_write = std::chrono::steady_clock::now();
    bool open = write_stream(conn, std::string(events_head()) + chunk(retry_text()));
    while (open) {
        std::optional<std::vector<std::string>> events = take_pending(*stream, GONE_CHECK_INTERVAL);
        if (!events) break;  // dropped: its reader fell too far behind
        std::string out;
        for (const std::string& event : *events) out += chunk(event);
        if (out.empty()) {
            if (peer_closed(conn)) break;
            if (std::chrono::steady_clock::now() - last_write < KEEP_ALIVE_INTERVAL) continue;
            out = chunk(keep_alive_text());
        }
        open = write_stream(conn, out);
        last_write = std::chrono::steady_clock::now();
    }
    close_stream(hub, stream);
}

// Closing a socket with unread bytes resets the connection, and a reset may
// destroy an answer the client has not read yet: the sending side ends first,
// and what the client still sends is read and dropped until it closes, within
// bounds.
void finish(const Socket& conn) {
    end_sending(conn);
    std::array<char, 4096> scratch{};
    const auto deadline = std::chrono::steady_clock::now() + LINGER_LIMIT;
    for (std::size_t dropped = 0; dropped <= LINGER_BYTES;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) return;
        const std::optional<std::size_t> count = read_once(conn, scratch, left);
        if (!count || *count == 0) return;
        dropped += *count;
    }
}

// Answers one request; bytes: what its first read gave.
void serve(const Socket& conn, std::string_view bytes, RequestSender& sender, ApiShared& shared) {
    if (shared.check_peer && !shared.check_peer(conn).served) {
        respond(conn, 403, error_body(FROM_OTHER_USER));
        return;
    }
    const Request request = read_request(bytes);
    if (request.from_web_page) {
        respond(conn, 403, error_body(FROM_WEB_PAGE));
        return;
    }
    const Target target = route(request.path);
    switch (target.route) {
        case Route::status: {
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
        case Route::play: serve_command(conn, Command::play, target.event, sender, shared); return;
        case Route::actions: serve_command(conn, Command::actions, {}, sender, shared); return;
        case Route::auto_mode:
            // Only a deliberate POST gives control back: following a link must not.
            if (request.method != "POST") {
                respond(conn, 405, error_body(AUTO_NEEDS_POST), "Allow: POST\r\n");
                return;
            }
            serve_command(conn, Command::resume_auto, {}, sender, shared);
            return;
        case Route::info: respond(conn, 200, info_body(shared.version)); return;
        case Route::events: serve_events(conn, shared.events); return;
        case Route::unknown: break;
    }
    respond(conn, 404, error_body(UNKNOWN_PATH));
}

// Accepts connections until an accept fails after the main loop has released
// the API; until then, whatever comes is answered (500 once the loop has gone).
void accept_loop(Socket listener, RequestSender sender, std::shared_ptr<ApiShared> shared, ThreadStarter start_thread) {
    Workers workers(std::move(start_thread));
    std::chrono::milliseconds backoff{0};
    for (;;) {
        std::optional<Socket> accepted = accept_connection(listener);
        if (!accepted) {
            backoff = std::clamp(backoff * 2, FIRST_ACCEPT_BACKOFF, LONGEST_ACCEPT_BACKOFF);
            if (sender.wait_closed_for(backoff)) return;
            continue;
        }
        backoff = 0ms;
        // Shared so that the task stays copyable for std::function; the
        // connection thread moves the socket out and closes it when done.
        auto conn = std::make_shared<Socket>(std::move(*accepted));
        workers.run([conn, sender, shared]() mutable { handle_conn(std::move(*conn), sender, *shared); });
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

std::optional<ApiHandle> start(const std::string& initial_action, std::function<void()> wake) {
    common::Result<Socket> listener = listen_loopback(API_PORT);
    if (!listener) return std::nullopt;
    return start_on(std::move(listener.value()), initial_action,
                    common::installed_version(common::exe_dir(), common::EmptyVersion::kept), start_detached,
                    std::move(wake));
}

std::optional<ApiHandle> start_on(Socket listener, const std::string& initial_action, const std::string& version,
                                  ThreadStarter start_thread, std::function<void()> wake, PeerCheckFor check_for) {
    Channel<ControlRequest> channel = make_channel<ControlRequest>();
    auto shared = std::make_shared<ApiShared>();
    shared->action = initial_action;
    shared->events.last = PetStatus{initial_action, false, true, {}};
    shared->version = version;
    shared->wake = std::move(wake);
    // The check is made on the listener thread: telling whether the system
    // names connections' owners costs a look at its table of connections.
    auto listen = [sender = channel.sender, shared, start_thread = std::move(start_thread),
                   check_for = std::move(check_for)](Socket l) mutable {
        if (check_for) shared->check_peer = check_for(l);
        accept_loop(std::move(l), std::move(sender), std::move(shared), std::move(start_thread));
    };
    try {
        std::thread(std::move(listen), std::move(listener)).detach();
    } catch (const std::system_error&) {
        fatal_exit();
    }
    return ApiHandle{std::move(channel.receiver), std::move(shared)};
}

void serve_requests(ApiHandle& handle, PetState& state) {
    // Each request, with its reply channel, is released at the end of its turn.
    // The status goes out before the reply, so that a client's next status
    // request (or its event stream) already shows what its request started.
    while (std::optional<ControlRequest> request = handle.requests.try_receive()) {
        TriggerResult result = common::err(std::string());
        switch (request->command) {
            case Command::play:
                result = api_trigger(state, request->event);
                publish_status(handle, state);
                break;
            case Command::actions: result = availability_body(state); break;
            case Command::resume_auto:
                resume_auto(state);
                publish_status(handle, state);
                result = status_body(state.current, busy_of(state));
                break;
        }
        if (request->answer) give_answer(*request->answer, request->command, result);
        request->reply.send(std::move(result));
    }
}

void give_answer(Answer& answer, Command command, const std::optional<TriggerResult>& result) {
    const std::lock_guard held(answer.lock);
    if (answer.given || answer.conn == nullptr) return;
    answer.given = true;
    const Socket& conn = *answer.conn;
    if (!result) {
        respond(conn, 504, error_body(LOOP_SILENT));
    } else if (!result->ok()) {
        respond(conn, 409, error_body(result->error()));
    } else if (command == Command::play) {
        respond(conn, 200, started_body(result->value()));
    } else {
        respond(conn, 200, result->value());
    }
    // The reply is whole: a client that reads to the end has it now, though the
    // connection thread closes the socket only when it next runs.
    end_sending(conn);
}

void publish_status(ApiHandle& handle, const PetState& state) {
    const bool busy = busy_of(state);
    ApiShared& shared = *handle.shared;
    {
        const std::lock_guard held(shared.lock);
        if (shared.action != state.current || shared.busy != busy) {
            shared.action = state.current;
            shared.busy = busy;
        }
    }
    publish_event(shared.events, PetStatus{state.current, busy, state.auto_mode, state.cause});
}

void release(ApiHandle& handle) { handle.requests.close(); }

void handle_conn(Socket conn, RequestSender& sender, ApiShared& shared) {
    std::array<char, MAX_REQUEST_BYTES> buffer{};
    const std::optional<std::size_t> count = read_once(conn, buffer, READ_TIMEOUT);
    if (!count || *count == 0) return;
    serve(conn, std::string_view(buffer.data(), *count), sender, shared);
    finish(conn);
}

void respond(const Socket& conn, int code, std::string_view body, std::string_view extra_headers) {
    const std::string out = response_text(code, body, extra_headers);
    std::span<const char> rest(out);
    while (!rest.empty()) {
        const WriteOutcome w = write_some(conn, rest);
        if (w.status == WriteStatus::interrupted) continue;
        if (w.status == WriteStatus::failed || w.count == 0) return;
        rest = rest.subspan(w.count);
    }
}

}  // namespace kirrin::api
