/*
 * Runs the version check in a child process and hands its answer back through a pipe. The child
 * fetches the version and writes it as one line to standard output. The parent starts its own
 * executable with the helper argument, waits on the process handle and reads the pipe once the
 * process has ended. Destroying the owning pointer ends a child that is still running.
 */
#include <windows.h>

#include "common/exe_dir.h"
#include "common/process_win32.h"
#include "common/text.h"
#include "kirrin/update.h"
#include "kirrin/update_helper.h"

namespace kirrin {

struct UpdateHelper {
    common::PipedProgram program;
};

int run_update_helper() {
    const std::string line = helper_output(fetch_latest_version());
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    // Having no version to report still counts as success; the parent sees empty output.
    if (line.empty() || out == nullptr || out == INVALID_HANDLE_VALUE) return 0;
    DWORD written = 0;
    // A partial write is reported as a failure too, not only a failed call.
    return WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) && written == line.size()
               ? 0
               : 1;
}

void EndUpdateHelper::operator()(UpdateHelper* helper) const noexcept {
    if (helper == nullptr) return;
    // A check still waiting on the network when the pet ends goes with it, as it did on a thread.
    if (WaitForSingleObject(helper->program.process.get(), 0) == WAIT_TIMEOUT) {
        TerminateProcess(helper->program.process.get(), 1);
    }
    delete helper;
}

RunningUpdateHelper start_update_helper() {
    const auto self = common::executable_path();
    if (!self) return nullptr;
    const common::WideText argument = common::wide(UPDATE_HELPER_ARGUMENT);
    auto started = common::start_piped(*self, argument, self->parent_path());
    if (!started) return nullptr;
    return RunningUpdateHelper(new UpdateHelper{std::move(started).value()});
}

void* update_helper_signal(UpdateHelper& helper) { return helper.program.process.get(); }

std::optional<std::string> update_helper_output(UpdateHelper& helper) {
    // A zero timeout only polls, so the main loop is not held up.
    if (WaitForSingleObject(helper.program.process.get(), 0) != WAIT_OBJECT_0) return std::nullopt;
    std::string output;
    // The version and its line feed; anything longer is no version.
    common::drain_pipe(helper.program.output.get(), output, MAX_HELPER_VERSION + 2);
    return output;
}

}  // namespace kirrin
