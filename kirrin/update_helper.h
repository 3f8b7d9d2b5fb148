#pragma once
// The pet's update check in a process of its own: the pet starts itself with
// UPDATE_HELPER_ARGUMENT, and that process asks the server, writes the version
// to its standard output (helper_output, update.h) and ends; the pet's main
// loop takes the version once it has ended. Under Wine a thread holds about a
// megabyte for as long as the process lives, and the HTTP and TLS stack a few
// more: in a process that ends, they go with it. Platform file:
// update_helper_win32.cpp.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kirrin {

inline constexpr std::string_view UPDATE_HELPER_ARGUMENT = "--latest-version";

// The helper's whole run, for the program started with UPDATE_HELPER_ARGUMENT; its exit status.
int run_update_helper();

struct UpdateHelper;
struct EndUpdateHelper {
    void operator()(UpdateHelper* helper) const noexcept;  // a helper still running is ended
};
using RunningUpdateHelper = std::unique_ptr<UpdateHelper, EndUpdateHelper>;

// Empty when it could not be started.
RunningUpdateHelper start_update_helper();

// Signalled once the helper has ended, for the main loop's wait (also_wake_for).
void* update_helper_signal(UpdateHelper& helper);

// Nothing while the helper runs; once it has ended, what it wrote.
std::optional<std::string> update_helper_output(UpdateHelper& helper);

}  // namespace kirrin
