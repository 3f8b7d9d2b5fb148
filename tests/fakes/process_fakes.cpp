/*
 * Plays the system's process functions on a scripted list of running processes. Each start,
 * snapshot and stop is first reported through effect, then answered from fakes::processes, so the
 * log also holds attempts that fail. A successful stop takes the process off the list, and later
 * snapshots and lookups no longer find it. Starting a program only records it and adds nothing to
 * that list.
 */
#include "tests/fakes/process_fakes.h"

#include <algorithm>

#include "common/path_text.h"
#include "common/text.h"

namespace common {
namespace {

void effect(const std::string& text) {
    fakes::processes.events.push_back(text);
    // Called after the event is stored and before the caller works out its answer, so a hook that
    // changes fakes::processes affects that very call.
    if (fakes::processes.on_event) fakes::processes.on_event(text);
}

std::string image_of(const fakes::FakeProcess& process) {
    if (!process.image.empty()) return process.image;
    return path_text(fakes::processes.home / process.exe_name);
}

// The pointer goes into the running vector and holds only until that vector changes.
fakes::FakeProcess* find(std::uint32_t pid) {
    auto& running = fakes::processes.running;
    const auto found = std::find_if(running.begin(), running.end(), [&](const auto& p) { return p.pid == pid; });
    return found == running.end() ? nullptr : &*found;
}

}  // namespace

SystemStatus start_detached(const std::filesystem::path& program, const std::filesystem::path& working_directory,
                            ConsoleWindow console) {
    effect("start " + path_text(program));
    // Stored ahead of the error check, so failed starts are listed as well.
    fakes::processes.started.push_back({program, working_directory, console, false});
    if (fakes::processes.start_error != 0) return fail(fakes::processes.start_error);
    return {};
}

Watched start_watched(const std::filesystem::path& program, const std::filesystem::path& working_directory,
                      std::chrono::milliseconds deadline, std::size_t output_cap) {
    effect("start " + path_text(program));
    fakes::processes.started.push_back({program, working_directory, ConsoleWindow::hidden, true});
    fakes::processes.deadlines.push_back(deadline);
    fakes::processes.output_caps.push_back(output_cap);
    if (fakes::processes.start_error != 0) return {.start_error = fakes::processes.start_error};
    // Reached only when the start succeeded. The result is read after the hook returns, so the
    // hook may still set it.
    if (fakes::processes.while_watching) fakes::processes.while_watching();
    return fakes::processes.watched;
}

Result<std::vector<ProcessEntry>> list_processes() {
    effect("snapshot");
    if (fakes::processes.list_error) return err(*fakes::processes.list_error);
    std::vector<ProcessEntry> entries;
    for (const auto& p : fakes::processes.running) entries.push_back({p.pid, p.exe_name});
    return entries;
}

Result<std::string> image_path(std::uint32_t pid) {
    const fakes::FakeProcess* process = find(pid);
    if (process == nullptr) return err("The parameter is incorrect. (0x80070057)");
    // A scripted error wins over any image the process has.
    if (process->image_error) return err(*process->image_error);
    return image_of(*process);
}

// ASCII letters only: the tests use nothing else.
bool same_file_name(std::string_view a, std::string_view b) { return equal_ignoring_ascii_case(a, b); }

Result<Stopped, StopFailure> stop_process(std::uint32_t pid, std::string_view image,
                                          std::chrono::milliseconds timeout) {
    effect("stop " + std::to_string(pid) + " " + std::to_string(timeout.count()));
    fakes::FakeProcess* process = find(pid);
    if (process == nullptr) return Stopped::gone;
    // A pid that now belongs to another program counts as gone, and that program is left running.
    // When the image cannot be read, the comparison is skipped and the stop goes ahead.
    if (!process->image_error && !same_file_name(image_of(*process), image)) return Stopped::gone;
    if (process->stop_failure) return fail(*process->stop_failure);
    // The process stays on the list, as it outlived the wait. A scripted stop_failure is checked
    // first and wins over this.
    if (process->lingers) return fail(StopFailure{StopStep::wait, wait_timeout_error});
    // Must come after the last use of process, because erasing invalidates that pointer.
    std::erase_if(fakes::processes.running, [&](const auto& p) { return p.pid == pid; });
    return Stopped::ended;
}

}  // namespace common
