/*
 * Keeps a registry and a process table in memory behind the settings program's platform calls. An
 * open key is a heap object with just the subkey's name, and each query, set or delete looks that
 * name up again in the shared registry. Apart from listing processes, calls are recorded before
 * they can fail, and an error set by the test comes before what the contents would give.
 */
#include "tests/fakes/settings_fakes.h"

#include <algorithm>

#include "common/syserr.h"
#include "settings/process.h"
#include "settings/registry.h"

namespace settings {
namespace {

constexpr std::uint32_t FILE_NOT_FOUND = 2;

struct OpenKey {
    common::WideText subkey;
};

// Gives null when the subkey is no longer in the registry, which an open key does not prevent, as
// it holds only the name.
std::map<common::WideText, fakes::RegistryValue>* values_of(NativeKey key) {
    const auto found = fakes::registry.keys.find(static_cast<OpenKey*>(key)->subkey);
    return found == fakes::registry.keys.end() ? nullptr : &found->second;
}

common::SystemStatus status_of(std::uint32_t status) {
    if (status == 0) return {};
    return common::fail(status);
}

}  // namespace

// A missing subkey is an error and is not created. Only a successful open raises open_keys.
common::Result<RegistryKey, std::uint32_t> open_current_user_key(const common::WideText& subkey, std::uint32_t access) {
    fakes::registry.calls.push_back("open");
    fakes::registry.opened_with.push_back(access);
    if (fakes::registry.open_status != 0) return common::fail(fakes::registry.open_status);
    if (!fakes::registry.keys.contains(subkey)) return common::fail(FILE_NOT_FOUND);
    ++fakes::registry.open_keys;
    return RegistryKey(new OpenKey{subkey});
}

// Frees the OpenKey that open_current_user_key allocated, so it must run exactly once for each
// key.
void close_key(NativeKey key) {
    fakes::registry.calls.push_back("close");
    delete static_cast<OpenKey*>(key);
    --fakes::registry.open_keys;
}

// Reports only whether the value exists, whatever its type; no size is handed back.
common::SystemStatus query_value_size(NativeKey key, const common::WideText& name) {
    fakes::registry.calls.push_back("query");
    const auto* values = values_of(key);
    return status_of(values != nullptr && values->contains(name) ? 0 : FILE_NOT_FOUND);
}

// Creates the value or replaces it, and makes it REG_SZ whatever type it had before.
common::SystemStatus set_string_value(NativeKey key, const common::WideText& name, std::u16string_view data) {
    fakes::registry.calls.push_back("set");
    if (fakes::registry.set_status != 0) return status_of(fakes::registry.set_status);
    auto* values = values_of(key);
    if (values == nullptr) return status_of(FILE_NOT_FOUND);
    (*values)[name] = {"REG_SZ", std::u16string(data)};
    return {};
}

common::SystemStatus delete_value(NativeKey key, const common::WideText& name) {
    fakes::registry.calls.push_back("delete");
    if (fakes::registry.delete_status != 0) return status_of(fakes::registry.delete_status);
    auto* values = values_of(key);
    // erase returns how many entries it removed, so deleting an absent value, or the same value
    // twice, gives FILE_NOT_FOUND.
    if (values == nullptr || values->erase(name) == 0) return status_of(FILE_NOT_FOUND);
    return {};
}

common::SystemStatus create_process(const common::WideText& command_line, const common::WideText& working_directory,
                                    bool no_console) {
    fakes::processes.started.push_back({command_line, working_directory, no_console});
    return status_of(fakes::processes.error);
}

// Paths compare exactly here; the system's own comparison is the platform file's.
common::Result<std::vector<std::uint32_t>> processes_of_image(const common::WideText& image) {
    // No match is a success with an empty list; only list_error makes this fail.
    if (fakes::processes.list_error != 0) return common::err(common::win32_error_text(fakes::processes.list_error));
    std::vector<std::uint32_t> found;
    for (const auto& process : fakes::processes.running) {
        if (process.image == image) found.push_back(process.pid);
    }
    return found;
}

common::SystemStatus stop_process(std::uint32_t pid, const common::WideText& image) {
    fakes::processes.stopped.push_back(pid);
    // A scripted error is not used up: stopping that pid fails on each try, and the process stays
    // in running.
    const auto error = fakes::processes.stop_errors.find(pid);
    if (error != fakes::processes.stop_errors.end()) return common::fail(error->second);
    // Both pid and image must match. If the pid now belongs to another image, its entry stays and
    // the call still succeeds.
    std::erase_if(fakes::processes.running,
                  [&](const fakes::RunningProcess& p) { return p.pid == pid && p.image == image; });
    return {};
}

Watched start_watched(const common::WideText& command_line, const common::WideText& working_directory,
                      std::chrono::milliseconds wait) {
    fakes::processes.started.push_back({command_line, working_directory, true});
    fakes::processes.waits.push_back(wait);
    // A failed start returns before while_watching runs, so a test's hook sees only programs that
    // did start.
    if (fakes::processes.error != 0) return {.start_error = fakes::processes.error};
    if (fakes::processes.while_watching) fakes::processes.while_watching();
    return fakes::processes.watched;
}

}  // namespace settings
