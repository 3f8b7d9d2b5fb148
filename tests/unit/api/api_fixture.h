#pragma once
// The control API on a free loopback port, served by a scripted main loop, and
// a raw client that sends bytes and reads whatever comes back until the server
// closes.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kirrin/api.h"
#include "tests/unit/kirrin/action_fixture.h"
#include "tests/unit/kirrin/engine_fixture.h"

namespace api_fixture {

using namespace std::chrono_literals;

struct Reply {
    std::string bytes;
    bool closed = false;  // the server closed the connection (rather than the client giving up)
    bool reset = false;   // ... by resetting it, rather than ending the stream cleanly
    std::chrono::steady_clock::duration took{};
};

// Sends each piece (pausing between them), then reads until the server closes.
inline Reply ask(std::uint16_t port, const std::vector<std::string>& pieces, std::chrono::milliseconds pause = 0ms) {
    const auto began = std::chrono::steady_clock::now();
    Reply reply;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        ADD_FAILURE() << "socket failed";
        return reply;
    }
    timeval give_up{15, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &give_up, sizeof give_up);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "connect failed";
        ::close(fd);
        return reply;
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) std::this_thread::sleep_for(pause);
        // The server may have answered and closed already; what it sent stays readable.
        ::send(fd, pieces[i].data(), pieces[i].size(), MSG_NOSIGNAL);
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            reply.bytes.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        reply.closed = n == 0 || errno == ECONNRESET;
        reply.reset = n < 0 && errno == ECONNRESET;
        break;
    }
    ::close(fd);
    reply.took = std::chrono::steady_clock::now() - began;
    return reply;
}

// A connection kept open to read what the server sends bit by bit (an event stream).
class StreamClient {
public:
    // receive_buffer: bytes the client's system may hold unread (0: its default).
    StreamClient(std::uint16_t port, const std::string& request, int receive_buffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ADD_FAILURE() << "connect failed";
            return;
        }
        ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
    }
    ~StreamClient() { close(); }
    StreamClient(const StreamClient&) = delete;
    StreamClient& operator=(const StreamClient&) = delete;

    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // Reads until what was received holds text, the server closes, or timeout passes.
    bool read_until(const std::string& text, std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (received.find(text) == std::string::npos) {
            if (closed || !read_some(deadline)) return false;
        }
        return true;
    }

    // Reads everything until the server closes; false when it did not within timeout.
    bool read_to_end(std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!closed) {
            if (!read_some(deadline)) return false;
        }
        return true;
    }

    std::string received;
    bool closed = false;

private:
    bool read_some(std::chrono::steady_clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left <= 0ms) return false;
        timeval tv{static_cast<time_t>(left.count() / 1000), static_cast<suseconds_t>(left.count() % 1000 * 1000)};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n > 0) {
            received.append(buffer, static_cast<std::size_t>(n));
            return true;
        }
        if (n == 0 || errno == ECONNRESET) {
            closed = true;
            return true;
        }
        return errno == EINTR;
    }

    int fd_ = -1;
};

inline Reply ask(std::uint16_t port, const std::string& request) {
    return ask(port, std::vector<std::string>{request});
}

inline std::string response(const std::string& status_line, std::size_t length, const std::string& body) {
    return "HTTP/1.1 " + status_line +
           "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " + std::to_string(length) +
           "\r\nConnection: close\r\n\r\n" + body;
}

using action_fixture::loops;
using action_fixture::once;

// A looping root "stand", a looping "work", and the seven control actions as
// one-shots; no rules, so every control action starts only from the root.
inline kirrin::Mappings pet_mappings() {
    kirrin::Mappings m;
    m.root_action = "stand";
    m.actions = {{"stand", loops()},      {"work", loops()},      {"go_left", once()},
                 {"go_right", once()},    {"start_work", once()}, {"end_work", once()},
                 {"start_watch", once()}, {"end_watch", once()},  {"deep_think", once()}};
    return m;
}

inline const std::string VERSION = "2.7.1";

// The main loop as the pet runs it (serve, then publish, every pass), with
// controls to stall it, release its handle and look at its state.
class ScriptedLoop {
public:
    // check_peer: decides whose connections are served (none: all are).
    explicit ScriptedLoop(kirrin::Mappings mappings = pet_mappings(),
                          kirrin::api::ThreadStarter start_thread = kirrin::api::start_detached,
                          kirrin::api::PeerCheck check_peer = {})
        : state_(engine_fixture::make_state(clips_, std::move(mappings))) {
        common::Result<kirrin::api::Socket> listener = kirrin::api::listen_loopback(0);
        if (!listener) throw std::runtime_error("cannot listen: " + listener.error());
        port_ = kirrin::api::local_port(*listener);
        handle_ = kirrin::api::start_on(std::move(*listener), state_.mappings.root_action, VERSION,
                                        std::move(start_thread), {},
                                        [check_peer = std::move(check_peer)](const kirrin::api::Socket&) {
                                            return check_peer;
                                        });
        shared_ = handle_->shared;
        thread_ = std::thread([this] { run(); });
    }
    ~ScriptedLoop() {
        {
            const std::lock_guard held(lock_);
            stop_ = true;
        }
        thread_.join();
    }
    ScriptedLoop(const ScriptedLoop&) = delete;
    ScriptedLoop& operator=(const ScriptedLoop&) = delete;

    std::uint16_t port() const { return port_; }

    void stall() { set_stalled(true); }
    void resume() { set_stalled(false); }

    // The loop ends: its handle is released and nothing is served or published again.
    void release() {
        const std::lock_guard held(lock_);
        kirrin::api::release(*handle_);
        handle_.reset();
    }

    // Waits until the loop has run n more whole passes.
    void wait_passes(int n) {
        std::unique_lock held(lock_);
        const std::uint64_t target = passes_ + static_cast<std::uint64_t>(n);
        passed_.wait(held, [&] { return passes_ >= target; });
    }

    // The status record as the server's threads see it.
    kirrin::api::ApiShared& shared() { return *shared_; }

    // Waits until n requests wait in the channel (while stalled, they stay there).
    void wait_queued(std::size_t n) {
        std::unique_lock held(lock_);
        passed_.wait(held, [&] { return handle_ && handle_->requests.queued() >= n; });
    }

    template <class F>
    auto with_state(F f) {
        const std::lock_guard held(lock_);
        return f(state_);
    }

private:
    void set_stalled(bool stalled) {
        const std::lock_guard held(lock_);
        stalled_ = stalled;
    }

    void run() {
        std::unique_lock held(lock_);
        while (!stop_) {
            if (!stalled_ && handle_) {
                kirrin::api::serve_requests(*handle_, state_);
                kirrin::api::publish_status(*handle_, state_);
                ++passes_;
            }
            passed_.notify_all();
            held.unlock();
            std::this_thread::sleep_for(1ms);
            held.lock();
        }
    }

    engine_fixture::Clips clips_;
    kirrin::PetState state_;
    std::uint16_t port_ = 0;
    std::optional<kirrin::api::ApiHandle> handle_;
    std::shared_ptr<kirrin::api::ApiShared> shared_;
    std::mutex lock_;
    std::condition_variable passed_;
    std::uint64_t passes_ = 0;
    bool stalled_ = false;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace api_fixture
