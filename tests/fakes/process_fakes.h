#pragma once
// Controls for the fakes of common/process.h, and what the programs did through them.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/process.h"

namespace fakes {

struct FakeProcess {
    std::uint32_t pid = 0;
    std::string exe_name;
    std::optional<common::StopFailure> stop_failure{};  // absent: stopping it succeeds
    // Its full image path; empty: exe_name in Processes::home.
    std::string image{};
    std::optional<std::string> image_error{};  // the path cannot be read
    bool lingers = false;                      // outlives the stop's wait
};

struct ProcessStart {
    std::filesystem::path program;
    std::filesystem::path working_directory;
    common::ConsoleWindow console;
    bool watched;
};

struct Processes {
    std::vector<FakeProcess> running;         // what the process list shows; stopped ones leave it
    std::filesystem::path home{};             // where a FakeProcess without an image runs from
    std::optional<std::string> list_error{};  // the process list cannot be made
    std::uint32_t start_error = 0;            // non-zero: every start fails with it
    std::vector<ProcessStart> started{};      // every start, failed ones too
    // What a watched program does within the deadline (start_error aside): by
    // default it is still running when the deadline passes.
    common::Watched watched{};
    std::vector<std::chrono::milliseconds> deadlines{};  // each start_watched's deadline
    std::vector<std::size_t> output_caps{};              // and its output cap
    // Called by start_watched before it answers, on the caller's thread: a test
    // may hold the watch there.
    std::function<void()> while_watching{};
    // Every effect in order: "snapshot", "stop <pid> <timeout ms>", "start <program>".
    std::vector<std::string> events{};
    // Also told each effect, for a program's test that keeps one log of everything.
    std::function<void(const std::string&)> on_event{};
};

inline Processes processes;

}  // namespace fakes
