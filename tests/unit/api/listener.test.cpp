// The listener when its accepts fail: it backs off instead of spinning, serves
// again once accepting works, and ends once the API is released.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "kirrin/api.h"
#include "tests/unit/api/api_fixture.h"
#include "tests/unit/api/eventually.h"

using namespace api_fixture;
using kirrin::api::Socket;

namespace {

// A TCP socket bound to a free loopback port and not listening: every accept
// on it fails at once, until it listens.
struct BoundSocket {
    int fd = -1;
    std::uint16_t port = 0;
};

BoundSocket bound_socket() {
    BoundSocket s;
    s.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s.fd < 0 || ::bind(s.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "cannot bind a socket";
        return s;
    }
    socklen_t size = sizeof address;
    ::getsockname(s.fd, reinterpret_cast<sockaddr*>(&address), &size);
    s.port = ntohs(address.sin_port);
    return s;
}

// Whether another socket can take the port: only once the one bound to it is closed.
bool port_free(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

std::chrono::nanoseconds process_cpu_time() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

using api_tests::eventually;

TEST(ApiListener, BacksOffWhileAcceptsFailAndServesOnceTheyWork) {
    const BoundSocket s = bound_socket();
    std::optional<kirrin::api::ApiHandle> handle = kirrin::api::start_on(Socket(static_cast<Socket::Native>(s.fd)),
                                                                         "stand", VERSION);
    ASSERT_TRUE(handle.has_value());

    // This process's only busy thread would be the listener: a listener that
    // spun would take the whole window, a backing-off one next to nothing.
    const auto cpu_before = process_cpu_time();
    const auto began = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(500ms);
    const auto window = std::chrono::steady_clock::now() - began;
    EXPECT_LT(process_cpu_time() - cpu_before, window / 10);

    ASSERT_EQ(::listen(s.fd, SOMAXCONN), 0);  // accepting works again
    EXPECT_EQ(ask(s.port, "GET /api/status\r\n\r\n").bytes.substr(0, 15), "HTTP/1.1 200 OK");
}

TEST(ApiListener, EndsWhenReleasedWhileAcceptsFail) {
    const BoundSocket s = bound_socket();
    std::optional<kirrin::api::ApiHandle> handle = kirrin::api::start_on(Socket(static_cast<Socket::Native>(s.fd)),
                                                                         "stand", VERSION);
    ASSERT_TRUE(handle.has_value());
    std::this_thread::sleep_for(50ms);  // some accepts fail and the listener waits
    EXPECT_FALSE(port_free(s.port));

    kirrin::api::release(*handle);
    // The listener has ended when its socket is closed and the port is free.
    EXPECT_TRUE(eventually([&] { return port_free(s.port); }));
}

}  // namespace
