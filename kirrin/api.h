#pragma once
// The local control API: HTTP on 127.0.0.1:9999. Its threads never touch the
// pet's state; they read the status the main loop publishes and queue action
// requests that the main loop serves between frames.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kirrin/api_channel.h"
#include "kirrin/api_events.h"
#include "kirrin/api_peer.h"
#include "kirrin/api_request.h"
#include "kirrin/api_socket.h"
#include "kirrin/api_workers.h"
#include "kirrin/state.h"

namespace kirrin::api {

inline constexpr std::uint16_t API_PORT = 9999;
inline constexpr std::chrono::milliseconds READ_TIMEOUT{3000};
inline constexpr std::chrono::milliseconds REPLY_TIMEOUT{5000};
inline constexpr std::chrono::milliseconds LINGER_LIMIT{1000};

// The status the main loop publishes; both fields under lock. The event
// streams have a lock of their own; version is set before any thread reads it.
struct ApiShared {
    std::mutex lock;
    std::string action;
    bool busy = false;
    EventHub events;
    std::string version;
    // Set before the listener starts and not changed after: called once a
    // request is queued, so that a waiting main loop serves it at once.
    std::function<void()> wake;
    // Set by the listener thread before it accepts anything, and not changed
    // after; none: every peer is served.
    PeerCheck check_peer;
};

enum class Command {
    play,         // event: a control event name; the reply is api_trigger's
    actions,      // the reply carries the body of /api/actions
    resume_auto,  // the reply carries the status body after automatic mode is back
};

// A request's connection, which whichever comes first answers: the main loop
// as soon as it has served the request (the client then need not wait for its
// connection thread to wake), or the connection thread when the main loop is
// gone or silent. conn stays valid until given is set.
struct Answer {
    std::mutex lock;
    const Socket* conn = nullptr;
    bool given = false;
};

struct ControlRequest {
    std::string event;
    Sender<TriggerResult> reply;
    Command command = Command::play;
    std::shared_ptr<Answer> answer{};  // none: the reply channel alone carries the result
};

// Writes the reply for the command's result (nothing: the main loop did not
// answer) to answer's connection, and ends the connection's sending side, unless
// it was answered before.
void give_answer(Answer& answer, Command command, const std::optional<TriggerResult>& result);

using RequestSender = Sender<ControlRequest>;

// The main loop's end of the API. Releasing it (destroying it) closes the
// request channel: later action requests answer 500, those still waiting 504.
// The listener waits a little longer after each failed accept in a row (a
// failure that persists must not take a core); once the API is released, a
// failed accept ends it, at once also when it was waiting.
struct ApiHandle {
    Receiver<ControlRequest> requests;
    std::shared_ptr<ApiShared> shared;
};

// Binds 127.0.0.1:9999 and starts the listener; absent when the port cannot be
// bound (another pet holds it, for one). Ends the program (status 101) when
// the listener thread cannot be started.
std::optional<ApiHandle> start(const std::string& initial_action, std::function<void()> wake = {});

bool start_detached(const std::function<void()>& task);

// What decides, for connections to a listener, whose programs are served.
using PeerCheckFor = std::function<PeerCheck(const Socket& listener)>;

// start() on a listener of the caller's (tests bind port 0); version is what
// /api/info reports. Connections are served on threads started ahead of them
// (Workers); one for which no thread can be started is served on the listener
// thread.
std::optional<ApiHandle> start_on(Socket listener, const std::string& initial_action, const std::string& version,
                                  ThreadStarter start_thread = start_detached, std::function<void()> wake = {},
                                  PeerCheckFor check_for = system_peer_check);

// Main-loop step: serves every queued request, in arrival order, without waiting.
void serve_requests(ApiHandle& handle, PetState& state);

// Main-loop step: stores action and busy when either changed, and hands every
// change of action, busy or automatic mode to the event streams.
void publish_status(ApiHandle& handle, const PetState& state);

// After the main loop: what destroying the handle does, for a handle kept in place.
void release(ApiHandle& handle);

// Serves one accepted connection and closes it: once answered, its sending
// side ends and what the client still sends is read and dropped, for at most
// LINGER_LIMIT, so that closing does not reset the connection.
void handle_conn(Socket conn, RequestSender& sender, ApiShared& shared);

// Writes one whole response; a failed write is dropped. extra_headers: header
// lines, each ended by CRLF, after the fixed ones.
void respond(const Socket& conn, int code, std::string_view body, std::string_view extra_headers = {});

}  // namespace kirrin::api
