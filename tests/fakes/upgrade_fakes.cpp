/*
 * Replaces the upgrader's console, paths, hashing, signature check and environment with scripted
 * answers. Output, pauses and environment changes go into one event list, and reset_upgrade_system
 * hooks the process fakes into it too, so a test can check the order across both. Hashing runs
 * from sha256_begin through sha256_add to sha256_finish, gathering the bytes and looking their
 * digest up in a table.
 */
#include "tests/fakes/upgrade_fakes.h"

#include <algorithm>

#include "common/text.h"
#include "tests/fakes/process_fakes.h"

namespace fakes {

void reset_upgrade_system() {
    upgrade_system = {};
    processes = {};
    // Has to follow the reset of processes, which clears any hook set before.
    processes.on_event = [](const std::string& effect) { upgrade_system.events.push_back(effect); };
}

}  // namespace fakes

namespace upgrade::system {

void prepare_console() { fakes::upgrade_system.console_prepared = true; }

void write_out(std::string_view text) {
    fakes::upgrade_system.out += text;
    fakes::upgrade_system.events.push_back("out " + std::string(text));
}

void write_err(std::string_view text) {
    fakes::upgrade_system.err += text;
    fakes::upgrade_system.events.push_back("err " + std::string(text));
}

common::Result<std::filesystem::path> executable_path() {
    if (!fakes::upgrade_system.executable) return common::err("Access is denied. (os error 5)");
    return *fakes::upgrade_system.executable;
}

common::Result<std::filesystem::path> temp_dir() {
    if (!fakes::upgrade_system.temp) return common::err("The system cannot find the path specified. (os error 3)");
    return *fakes::upgrade_system.temp;
}

void pause(std::chrono::milliseconds duration) {
    // Only records the duration and returns at once, so tests do not spend the time.
    fakes::upgrade_system.events.push_back("pause " + std::to_string(duration.count()));
}

struct OpenHash {
    std::string bytes;
};

void CloseHash::operator()(OpenHash* hash) const { delete hash; }

namespace {

bool fails_at(HashStep step) {
    const auto& failure = fakes::upgrade_system.hash_failure;
    return failure && failure->step == step;
}

}  // namespace

common::Result<Sha256, HashFailure> sha256_begin() {
    // Beginning covers two steps, so a failure scripted for either one surfaces here.
    for (const HashStep step : {HashStep::open_provider, HashStep::create_hash}) {
        if (fails_at(step)) return common::fail(*fakes::upgrade_system.hash_failure);
    }
    return Sha256(new OpenHash);
}

common::Result<void, HashFailure> sha256_add(OpenHash& hash, std::string_view piece) {
    if (fails_at(HashStep::hash_data)) return common::fail(*fakes::upgrade_system.hash_failure);
    // The pieces are joined, so how the input is cut does not matter: "ab" and "c" are looked up
    // as "abc".
    hash.bytes += piece;
    fakes::upgrade_system.largest_hashed_piece = std::max(fakes::upgrade_system.largest_hashed_piece, piece.size());
    return {};
}

common::Result<Digest, HashFailure> sha256_finish(OpenHash& hash) {
    if (fails_at(HashStep::finish_hash)) return common::fail(*fakes::upgrade_system.hash_failure);
    const auto found = fakes::upgrade_system.digests.find(hash.bytes);
    // Content without a listed digest gets a default Digest instead of an error.
    return found == fakes::upgrade_system.digests.end() ? Digest{} : found->second;
}

common::Result<bool, VerifyFailure> verify_p256(std::span<const std::uint8_t> public_key_blob, const Digest& digest,
                                                std::span<const std::uint8_t> signature) {
    auto& fake = fakes::upgrade_system;
    fake.verified.push_back(
        {{public_key_blob.begin(), public_key_blob.end()}, digest, {signature.begin(), signature.end()}});
    // With no outcome left the signature counts as not valid, so a test must script each success.
    if (fake.verify_outcomes.empty()) return false;
    const auto outcome = fake.verify_outcomes.front();
    // Each call uses up one outcome, in order. With a single true scripted, the first check passes
    // and the second gives false.
    fake.verify_outcomes.erase(fake.verify_outcomes.begin());
    return outcome;
}

void set_environment(std::string_view name, std::string_view value) {
    // Only logged; the environment of the test process stays as it is.
    fakes::upgrade_system.events.push_back("env " + std::string(name) + "=" + std::string(value));
}

}  // namespace upgrade::system
