// The pet's control API on the host, for bench/api: listens on 127.0.0.1:<port>
// and runs a main loop that serves and publishes between 2 ms sleeps, as the
// pet's loop does when no frame is due. Runs until it is killed.
//
// With a second argument N, the loop itself switches between the actions
// "stand" and "walk" every N ms, as clips ending would, and prints the
// monotonic time of each switch in nanoseconds ("switch <ns> <action>").

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "kirrin/api.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: api_server <port> [switch every N ms]\n");
        return 2;
    }
    const auto port = static_cast<std::uint16_t>(std::strtoul(argv[1], nullptr, 10));
    const long switch_ms = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 0;
    common::Result<kirrin::api::Socket> listener = kirrin::api::listen_loopback(port);
    if (!listener) {
        std::fprintf(stderr, "api_server: %s\n", listener.error().c_str());
        return 1;
    }
    kirrin::PetState state;
    state.mappings.root_action = "stand";
    state.mappings.actions["stand"].loop = true;
    state.mappings.actions["walk"].loop = true;
    state.current = "stand";
    std::optional<kirrin::api::ApiHandle> handle = kirrin::api::start_on(std::move(*listener), "stand", "0.0.0");
    std::printf("api_server: listening on 127.0.0.1:%u\n", static_cast<unsigned>(port));
    std::fflush(stdout);
    using clock = std::chrono::steady_clock;
    auto next_switch = clock::now() + std::chrono::milliseconds(switch_ms);
    for (;;) {
        kirrin::api::serve_requests(*handle, state);
        if (switch_ms > 0 && clock::now() >= next_switch) {
            state.current = state.current == "stand" ? "walk" : "stand";
            const auto at = std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now().time_since_epoch());
            std::printf("switch %lld %s\n", static_cast<long long>(at.count()), state.current.c_str());
            std::fflush(stdout);
            next_switch += std::chrono::milliseconds(switch_ms);
        }
        kirrin::api::publish_status(*handle, state);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}
