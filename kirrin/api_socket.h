#pragma once
// The few socket calls in which Winsock and BSD sockets differ. Platform files:
// api_socket_win32.cpp (Windows), api_socket_posix.cpp (host).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "common/result.h"

namespace kirrin::api {

// Owns one socket and closes it.
class Socket {
public:
    // Wide enough for a Winsock SOCKET and a file descriptor alike.
    using Native = std::uintptr_t;

    Socket() = default;
    explicit Socket(Native native) : native_(native), open_(true) {}
    Socket(Socket&& other) noexcept : native_(other.native_), open_(other.open_) { other.open_ = false; }
    Socket& operator=(Socket&& other) noexcept {
        if (this != &other) {
            close();
            native_ = other.native_;
            open_ = other.open_;
            other.open_ = false;
        }
        return *this;
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() { close(); }

    Native native() const { return native_; }
    bool is_open() const { return open_; }
    void close();

private:
    Native native_ = 0;
    bool open_ = false;
};

// A TCP listener on 127.0.0.1; port 0 lets the system choose one.
common::Result<Socket> listen_loopback(std::uint16_t port);

// The port a socket is bound to; 0 when it cannot be told.
std::uint16_t local_port(const Socket& socket);

// Absent when the accept failed.
std::optional<Socket> accept_connection(const Socket& listener);

bool set_read_timeout(const Socket& socket, std::chrono::milliseconds timeout);

// One read into buffer: how many bytes arrived (0 when the peer closed), or
// absent when the read failed or timed out.
std::optional<std::size_t> read_once(const Socket& socket, std::span<char> buffer);

enum class WriteStatus { written, interrupted, failed };

struct WriteOutcome {
    WriteStatus status = WriteStatus::failed;
    std::size_t count = 0;
};

WriteOutcome write_some(const Socket& socket, std::span<const char> bytes);

}  // namespace kirrin::api
