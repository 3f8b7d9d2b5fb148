#pragma once
// The few socket calls in which Winsock and BSD sockets differ. Platform files:
// api_socket_win32.cpp (Windows), api_socket_posix.cpp (host).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "common/owner.h"
#include "common/result.h"

namespace kirrin::api {

// A Winsock SOCKET and a file descriptor both fit; INVALID_SOCKET and -1 are
// both all bits set.
struct SocketTraits {
    using Native = std::uintptr_t;
    static Native none() { return ~Native{0}; }
    static bool close(Native native);  // in the platform file
};

using Socket = common::Owner<SocketTraits>;

// A TCP listener on 127.0.0.1; port 0 lets the system choose one.
common::Result<Socket> listen_loopback(std::uint16_t port);

// The port a socket is bound to; 0 when it cannot be told.
std::uint16_t local_port(const Socket& socket);

// Absent when the accept failed.
std::optional<Socket> accept_connection(const Socket& listener);

// A listener served by the pet's main loop, which has no thread to wait in
// accept: from now on the system raises signal (the main loop's wake-up
// event) whenever a connection waits, and the listener never blocks. On the
// host the listener only stops blocking; nothing raises signal there.
bool signal_waiting(const Socket& listener, void* signal);

enum class AcceptStatus { accepted, none_waiting, failed };

struct AcceptOutcome {
    AcceptStatus status = AcceptStatus::failed;
    Socket conn;  // accepted: blocking, as a connection thread uses it
};

// Takes a connection that waits on a listener given to signal_waiting, without waiting.
AcceptOutcome accept_waiting(const Socket& listener);

// One read into buffer, waiting at most timeout for something to arrive: how
// many bytes arrived (0 when the peer closed), or absent when the read failed
// or timed out.
std::optional<std::size_t> read_once(const Socket& socket, std::span<char> buffer, std::chrono::milliseconds timeout);

enum class WriteStatus { written, interrupted, failed };

struct WriteOutcome {
    WriteStatus status = WriteStatus::failed;
    std::size_t count = 0;
};

WriteOutcome write_some(const Socket& socket, std::span<const char> bytes);

// Waits at most timeout until a write would not block; false on time-out or failure.
bool wait_writable(const Socket& socket, std::chrono::milliseconds timeout);

// Without waiting: whether the peer has closed its side or the connection has
// failed. Bytes the peer sent are read and dropped.
bool peer_closed(const Socket& socket);

// Ends the sending side (the peer reads the end of the stream); the socket stays open.
bool end_sending(const Socket& socket);

// Caps what the system queues for sending on socket.
bool set_send_buffer(const Socket& socket, int bytes);

}  // namespace kirrin::api
