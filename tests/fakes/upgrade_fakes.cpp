/*
 * Plays the operating system for the upgrade program out of one shared state. Output, pauses,
 * snapshots, stops, waits, environment changes and starts all go into a single events list, so a
 * test can check their order across kinds. Nothing sleeps or runs: a stopped process just loses
 * its entry, and later snapshots and image lookups no longer find it.
 */
#include "tests/fakes/upgrade_fakes.h"

#include <algorithm>

#include "common/path_text.h"
#include "common/text.h"

namespace upgrade::system {

void prepare_console() { fakes::upgrade_system.console_prepared = true; }

// Kept twice: joined in out for the text as a whole, and as an event for its place among the other
// actions.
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
    fakes::upgrade_system.events.push_back("pause " + std::to_string(duration.count()));
}

// Looks the digest up by the exact bytes instead of computing it. Bytes that are not listed give a
// default Digest, not an error.
common::Result<Digest, HashFailure> sha256(std::string_view bytes) {
    if (fakes::upgrade_system.hash_failure) return common::fail(*fakes::upgrade_system.hash_failure);
    const auto found = fakes::upgrade_system.digests.find(std::string(bytes));
    return found == fakes::upgrade_system.digests.end() ? Digest{} : found->second;
}

// Outcomes are used up from the front, one for each call: with false then true, the first check is
// refused and the second accepted. When none are left the answer is false, so a signature passes
// only if the test says so.
common::Result<bool, VerifyFailure> verify_p256(std::span<const std::uint8_t> public_key_blob, const Digest& digest,
                                                std::span<const std::uint8_t> signature) {
    auto& fake = fakes::upgrade_system;
    // The spans are copied, since the caller's bytes may be gone by the time a test looks.
    fake.verified.push_back(
        {{public_key_blob.begin(), public_key_blob.end()}, digest, {signature.begin(), signature.end()}});
    if (fake.verify_outcomes.empty()) return false;
    const auto outcome = fake.verify_outcomes.front();
    fake.verify_outcomes.erase(fake.verify_outcomes.begin());
    return outcome;
}

// The entries are copies, so a list taken before a stop still names the stopped process.
common::Result<std::vector<ProcessEntry>> list_processes() {
    fakes::upgrade_system.events.push_back("snapshot");
    if (fakes::upgrade_system.snapshot_error) return common::err(*fakes::upgrade_system.snapshot_error);
    std::vector<ProcessEntry> entries;
    for (const auto& p : fakes::upgrade_system.processes) entries.push_back({p.pid, p.exe_name});
    return entries;
}

// An unknown pid fails first, then a scripted image_error, then a given image is returned. Without
// one, the process is taken to run from the executable's own directory: with /app/upgrade.exe, the
// name kirrin.exe gives kirrin.exe in /app.
common::Result<std::string> image_path(std::uint32_t pid) {
    const auto& processes = fakes::upgrade_system.processes;
    const auto found = std::find_if(processes.begin(), processes.end(), [&](const auto& p) { return p.pid == pid; });
    if (found == processes.end()) return common::err("The parameter is incorrect. (0x80070057)");
    if (found->image_error) return common::err(*found->image_error);
    if (!found->image.empty()) return found->image;
    const auto& executable = fakes::upgrade_system.executable;
    return common::path_text((executable ? executable->parent_path() : std::filesystem::path()) / found->exe_name);
}

// ASCII letters only: the tests use nothing else.
bool same_name_ignoring_case(std::string_view a, std::string_view b) { return common::equal_ignoring_ascii_case(a, b); }

// A pid that is not in the table fails at the open step with 87. A scripted stop_failure leaves
// the entry where it is, so a second try fails the same way.
common::Result<void, StopFailure> stop_process(std::uint32_t pid) {
    fakes::upgrade_system.events.push_back("stop " + std::to_string(pid));
    auto& processes = fakes::upgrade_system.processes;
    const auto found = std::find_if(processes.begin(), processes.end(), [&](const auto& p) { return p.pid == pid; });
    if (found == processes.end()) return common::fail(StopFailure{StopStep::open, 87});
    if (found->stop_failure) return common::fail(*found->stop_failure);
    processes.erase(found);
    return {};
}

// The timeout is only recorded. A pid counts as gone unless it is in lingering; the process table
// is not asked, so a process can be stopped and still fail to exit in time.
bool wait_for_exit(std::uint32_t pid, std::chrono::milliseconds timeout) {
    fakes::upgrade_system.events.push_back("wait " + std::to_string(pid) + " " + std::to_string(timeout.count()));
    const auto& lingering = fakes::upgrade_system.lingering;
    return std::find(lingering.begin(), lingering.end(), pid) == lingering.end();
}

// Leaves the real environment of the test alone.
void set_environment(std::string_view name, std::string_view value) {
    fakes::upgrade_system.events.push_back("env " + std::string(name) + "=" + std::string(value));
}

// A start that fails through create_error is still recorded. The event has only the command line;
// the working directory is found in started.
common::SystemStatus create_process(std::string_view command_line, std::string_view working_directory) {
    fakes::upgrade_system.events.push_back("start " + std::string(command_line));
    fakes::upgrade_system.started.push_back({std::string(command_line), std::string(working_directory)});
    if (fakes::upgrade_system.create_error != 0) return common::fail(fakes::upgrade_system.create_error);
    return {};
}

}  // namespace upgrade::system
