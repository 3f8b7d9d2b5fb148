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

struct Verification {
    std::vector<std::uint8_t> key_blob;
    upgrade::system::Digest digest;
    std::vector<std::uint8_t> signature;
};

struct Upgrade {
    std::optional<std::filesystem::path> executable;  // absent: GetModuleFileNameW fails
    std::optional<std::filesystem::path> temp;        // absent: no temporary directory
    // The digest of each content (all that was hashed, in one piece or many);
    // other contents hash to all zeros.
    std::map<std::string, upgrade::system::Digest> digests;
    std::optional<upgrade::system::HashFailure> hash_failure;  // every call of that step fails
    std::size_t largest_hashed_piece = 0;
    // What each verify_p256 call answers, in order; past the end: no match.
    std::vector<common::Result<bool, upgrade::system::VerifyFailure>> verify_outcomes;
    std::vector<Verification> verified;  // every verify_p256 call

    std::string out, err;  // standard output and error as written
    // Every effect in order: "pause 500", "env NAME=value" ("env NAME=": removed), "out"/"err" for each
    // write, and what the process fakes do (tests/fakes/process_fakes.h) while
    // upgrade_effects_logged() holds.
    std::vector<std::string> events;
    bool console_prepared = false;
};

inline Upgrade upgrade_system;

// Resets the fakes of the upgrade program and of the processes, and logs what
// the process fakes do among upgrade_system.events.
void reset_upgrade_system();

}  // namespace fakes
