#pragma once
// Controls for the fakes of the upgrade program's system seam, and what the
// program did through them.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "upgrade/system.h"

namespace fakes {

struct FakeProcess {
    std::uint32_t pid = 0;
    std::string exe_name;
    std::optional<upgrade::system::StopFailure> stop_failure{};  // absent: stopping it succeeds
    // Its full image path; empty: in the program directory (Upgrade::executable's).
    std::string image{};
    std::optional<std::string> image_error{};  // the path cannot be read
};

struct StartedProcess {
    std::string command_line;
    std::string working_directory;
};

struct Verification {
    std::vector<std::uint8_t> key_blob;
    upgrade::system::Digest digest;
    std::vector<std::uint8_t> signature;
};

struct Upgrade {
    std::optional<std::filesystem::path> executable;  // absent: GetModuleFileNameW fails
    std::optional<std::filesystem::path> temp;        // absent: no temporary directory
    // The digest of each content; other contents hash to all zeros.
    std::map<std::string, upgrade::system::Digest> digests;
    std::optional<upgrade::system::HashFailure> hash_failure;
    // What each verify_p256 call answers, in order; past the end: no match.
    std::vector<common::Result<bool, upgrade::system::VerifyFailure>> verify_outcomes;
    std::vector<Verification> verified;         // every verify_p256 call
    std::optional<std::string> snapshot_error;  // the snapshot cannot be made
    std::vector<FakeProcess> processes;
    std::uint32_t create_error = 0;        // non-zero: create_process fails with it
    std::vector<std::uint32_t> lingering;  // stopped processes that do not end in time

    std::string out, err;  // standard output and error as written
    // Every effect in order: "pause 500", "stop 12", "wait 12 5000", "start <command line>",
    // "snapshot", and "out"/"err" for each write.
    std::vector<std::string> events;
    std::vector<StartedProcess> started;
    bool console_prepared = false;
};

inline Upgrade upgrade_system;

}  // namespace fakes
