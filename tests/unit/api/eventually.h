#pragma once
// Waiting for what another thread does, up to a generous limit for a loaded machine.

#include <chrono>
#include <thread>

namespace api_tests {

template <class Condition>
bool eventually(Condition condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace api_tests
