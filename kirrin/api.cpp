#include "kirrin/api.h"

#include <array>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include "common/json_writer.h"
#include "kirrin/fatal.h"

namespace kirrin::api {
namespace {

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

void serve_play(const Socket& conn, std::string_view name, RequestSender& sender, const ApiShared& shared) {
    auto reply = make_channel<TriggerResult>();
    if (!sender.send(ControlRequest{std::string(name), std::move(reply.sender)})) {
        respond(conn, 500, error_body(LOOP_GONE));
        return;
    }
    if (shared.wake) shared.wake();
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

std::optional<ApiHandle> start(const std::string& initial_action, std::function<void()> wake) {
    common::Result<Socket> listener = listen_loopback(API_PORT);
    if (!listener) return std::nullopt;
    return start_on(std::move(listener.value()), initial_action, start_detached, std::move(wake));
}

std::optional<ApiHandle> start_on(Socket listener, const std::string& initial_action,
                                  ThreadStarter start_thread, std::function<void()> wake) {
    Channel<ControlRequest> channel = make_channel<ControlRequest>();
    auto shared = std::make_shared<ApiShared>();
    shared->action = initial_action;
    shared->wake = std::move(wake);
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
    // The status goes out before the reply, so that a client's next status
    // request sees the action its request started.
    while (std::optional<ControlRequest> request = handle.requests.try_receive()) {
        TriggerResult result = api_trigger(state, request->event);
        publish_status(handle, state);
        request->reply.send(std::move(result));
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
    const Request request = read_request(std::string_view(buffer.data(), *count));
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
        case Route::play:
            serve_play(conn, target.event, sender, shared);
            return;
        case Route::unknown:
            break;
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
