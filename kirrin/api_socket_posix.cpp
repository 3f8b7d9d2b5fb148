/*
 * Implements the loopback listener and the per-connection socket calls on POSIX descriptors. A
 * listener from listen_loopback is served either by blocking accept_connection or, once
 * signal_waiting has made it non-blocking, by accept_waiting. The resulting Socket is then read,
 * written and polled through the other functions, which borrow it and keep no state. Failures come
 * back as return values, with an error text only from listen_loopback.
 */
#include "kirrin/api_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace kirrin::api {
namespace {

// The owner holds a pointer-sized unsigned value; narrowing restores the descriptor, and none()
// becomes -1.
int fd(const Socket& socket) { return static_cast<int>(socket.get()); }

// Reads errno, so call it straight after the failing call, before another can overwrite it.
std::string errno_text(const char* call) { return std::string(call) + "：" + std::strerror(errno); }

}  // namespace

bool SocketTraits::close(Native native) { return ::close(static_cast<int>(native)) == 0; }

common::Result<Socket> listen_loopback(std::uint16_t port) {
    const int raw = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (raw < 0) return common::err(errno_text("socket"));
    // Owned before bind and listen, so their error returns need no close of their own.
    Socket listener(static_cast<Socket::Native>(raw));
    // Lets a restarted server bind while old connections linger in TIME_WAIT;
    // on Linux it never lets two listeners share the port.
    const int on = 1;
    ::setsockopt(raw, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(raw, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // The text is built before listener is destroyed, so closing the descriptor cannot replace
        // the errno that bind left.
        return common::err(errno_text("bind"));
    }
    if (::listen(raw, SOMAXCONN) != 0) return common::err(errno_text("listen"));
    return listener;
}

std::uint16_t local_port(const Socket& socket) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(fd(socket), reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
    return ntohs(address.sin_port);
}

std::optional<Socket> accept_connection(const Socket& listener) {
    const int raw = ::accept4(fd(listener), nullptr, nullptr, SOCK_CLOEXEC);
    if (raw < 0) return std::nullopt;
    return Socket(static_cast<Socket::Native>(raw));
}

bool signal_waiting(const Socket& listener, void*) {
    // F_SETFL replaces the whole set of status flags, so the current ones are read first and kept.
    const int flags = ::fcntl(fd(listener), F_GETFL);
    return flags >= 0 && ::fcntl(fd(listener), F_SETFL, flags | O_NONBLOCK) == 0;
}

AcceptOutcome accept_waiting(const Socket& listener) {
    // Accepted sockets do not take the listener's O_NONBLOCK on Linux.
    const int raw = ::accept4(fd(listener), nullptr, nullptr, SOCK_CLOEXEC);
    if (raw < 0) {
        // An interrupted accept counts as nothing waiting rather than as a broken listener; a
        // queued connection can be taken by the next call.
        const bool none = errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        return {none ? AcceptStatus::none_waiting : AcceptStatus::failed, {}};
    }
    return {AcceptStatus::accepted, Socket(static_cast<Socket::Native>(raw))};
}

std::optional<std::size_t> read_once(const Socket& socket, std::span<char> buffer, std::chrono::milliseconds timeout) {
    pollfd p{fd(socket), POLLIN, 0};
    // Fixed once, so a signal does not restart the wait: with a timeout of 100 ms and an
    // interruption after 30, the next poll gets about 70.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Rounded up, so that 0.4 ms left polls for 1 ms instead of giving up early. The floor of
        // 0 below matters because poll takes a negative time-out as waiting for ever.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int ready = ::poll(&p, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) continue;  // a signal is not a failure of the read
        if (ready != 1) return std::nullopt;
        // poll also reports a hang-up or an error as ready; recv tells them apart, giving 0 for a
        // closed peer and -1 for an error.
        const ssize_t n = ::recv(fd(socket), buffer.data(), buffer.size(), 0);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::nullopt;
    }
}

WriteOutcome write_some(const Socket& socket, std::span<const char> bytes) {
    // MSG_NOSIGNAL: a peer that has gone must not raise SIGPIPE in the process.
    const ssize_t n = ::send(fd(socket), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // The count may be less than bytes.size(); sending the rest is left to the caller.
    if (n >= 0) return {WriteStatus::written, static_cast<std::size_t>(n)};
    return {errno == EINTR ? WriteStatus::interrupted : WriteStatus::failed, 0};
}

bool wait_writable(const Socket& socket, std::chrono::milliseconds timeout) {
    pollfd p{fd(socket), POLLOUT, 0};
    for (;;) {
        const int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
        if (ready < 0 && errno == EINTR) continue;
        // A broken connection can be reported as writable too, so POLLERR or POLLHUP overrides
        // POLLOUT.
        return ready == 1 && (p.revents & POLLOUT) != 0 && (p.revents & (POLLERR | POLLHUP)) == 0;
    }
}

bool peer_closed(const Socket& socket) {
    char scratch[512];
    for (;;) {
        // The end of the stream shows only after the queued bytes are read, hence the draining
        // loop. MSG_DONTWAIT applies to this call alone and leaves the socket blocking for others.
        const ssize_t n = ::recv(fd(socket), scratch, sizeof scratch, MSG_DONTWAIT);
        if (n > 0) continue;
        if (n == 0) return true;
        if (errno == EINTR) continue;
        // No data on an open connection gives EAGAIN, so false; another error means the connection
        // has failed.
        return errno != EAGAIN && errno != EWOULDBLOCK;
    }
}

bool end_sending(const Socket& socket) { return ::shutdown(fd(socket), SHUT_WR) == 0; }

bool set_send_buffer(const Socket& socket, int bytes) {
    return ::setsockopt(fd(socket), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0;
}

}  // namespace kirrin::api
