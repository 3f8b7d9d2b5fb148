#include "kirrin/api_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <string>

#include "common/syserr.h"

namespace kirrin::api {
namespace {

SOCKET raw(const Socket& socket) { return static_cast<SOCKET>(socket.get()); }

// Winsock must be started once per process before any other call; it is never
// cleaned up, as the listener runs until the process ends.
bool winsock_started() {
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

std::string last_error_text() { return common::win32_error_text(static_cast<std::uint32_t>(WSAGetLastError())); }

}  // namespace

bool SocketTraits::close(Native native) { return closesocket(static_cast<SOCKET>(native)) == 0; }

common::Result<Socket> listen_loopback(std::uint16_t port) {
    if (!winsock_started()) return common::err(last_error_text());
    // Overlapped, as socket() makes them; not inherited by the programs the pet
    // starts, so none of them keeps the port open (systems that refuse that
    // flag get the socket without it).
    SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                          WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    }
    if (s == INVALID_SOCKET) return common::err(last_error_text());
    Socket listener(static_cast<Socket::Native>(s));
    // No other program may bind the same port with SO_REUSEADDR and take our connections.
    const BOOL on = TRUE;
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == SOCKET_ERROR ||
        listen(s, SOMAXCONN) == SOCKET_ERROR) {
        return common::err(last_error_text());
    }
    return listener;
}

std::uint16_t local_port(const Socket& socket) {
    sockaddr_in address{};
    int size = sizeof address;
    if (getsockname(raw(socket), reinterpret_cast<sockaddr*>(&address), &size) == SOCKET_ERROR) return 0;
    return ntohs(address.sin_port);
}

std::optional<Socket> accept_connection(const Socket& listener) {
    const SOCKET s = accept(raw(listener), nullptr, nullptr);
    if (s == INVALID_SOCKET) return std::nullopt;
    return Socket(static_cast<Socket::Native>(s));
}

std::optional<std::size_t> read_once(const Socket& socket, std::span<char> buffer, std::chrono::milliseconds timeout) {
    const int size = static_cast<int>(std::min<std::size_t>(buffer.size(), INT_MAX));
    // Wait for the data first: under Wine a blocking recv was seen to miss data
    // that had arrived and to ignore the socket's read time-out, leaving the
    // connection open and unanswered for good. Each socket call is a round trip
    // to the wine server, so the wait is the only time-out there is.
    WSAPOLLFD poll{};
    poll.fd = raw(socket);
    poll.events = POLLRDNORM;
    const INT wait_ms = static_cast<INT>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INT_MAX));
    if (WSAPoll(&poll, 1, wait_ms) != 1) return std::nullopt;  // timed out, or the wait failed
    for (;;) {
        const int n = recv(raw(socket), buffer.data(), size, 0);
        if (n != SOCKET_ERROR) return static_cast<std::size_t>(n);
        if (WSAGetLastError() != WSAEINTR) return std::nullopt;
    }
}

WriteOutcome write_some(const Socket& socket, std::span<const char> bytes) {
    const int size = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
    const int n = send(raw(socket), bytes.data(), size, 0);
    if (n != SOCKET_ERROR) return {WriteStatus::written, static_cast<std::size_t>(n)};
    return {WSAGetLastError() == WSAEINTR ? WriteStatus::interrupted : WriteStatus::failed, 0};
}

bool wait_writable(const Socket& socket, std::chrono::milliseconds timeout) {
    WSAPOLLFD poll{};
    poll.fd = raw(socket);
    poll.events = POLLWRNORM;
    const int ready = WSAPoll(&poll, 1, static_cast<INT>(timeout.count()));
    return ready == 1 && (poll.revents & POLLWRNORM) != 0 && (poll.revents & (POLLERR | POLLHUP)) == 0;
}

bool peer_closed(const Socket& socket) {
    for (;;) {
        WSAPOLLFD poll{};
        poll.fd = raw(socket);
        poll.events = POLLRDNORM;
        const int ready = WSAPoll(&poll, 1, 0);
        if (ready == 0) return false;
        if (ready < 0 || (poll.revents & (POLLERR | POLLNVAL)) != 0) return true;
        // Readable: data to drop, or the end of the peer's side.
        char scratch[512];
        const int n = recv(raw(socket), scratch, sizeof scratch, 0);
        if (n == 0) return true;
        if (n == SOCKET_ERROR && WSAGetLastError() != WSAEINTR) return true;
    }
}

bool end_sending(const Socket& socket) { return shutdown(raw(socket), SD_SEND) == 0; }

bool set_send_buffer(const Socket& socket, int bytes) {
    return setsockopt(raw(socket), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes) == 0;
}

}  // namespace kirrin::api
