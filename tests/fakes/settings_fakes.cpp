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

std::map<common::WideText, fakes::RegistryValue>* values_of(RegistryKey key) {
    const auto found = fakes::registry.keys.find(static_cast<OpenKey*>(key)->subkey);
    return found == fakes::registry.keys.end() ? nullptr : &found->second;
}

}  // namespace

std::uint32_t open_current_user_key(const common::WideText& subkey, std::uint32_t access, RegistryKey& key) {
    fakes::registry.calls.push_back("open");
    fakes::registry.opened_with.push_back(access);
    if (fakes::registry.open_status != 0) return fakes::registry.open_status;
    if (!fakes::registry.keys.contains(subkey)) return FILE_NOT_FOUND;
    key = new OpenKey{subkey};
    ++fakes::registry.open_keys;
    return 0;
}

void close_key(RegistryKey key) {
    fakes::registry.calls.push_back("close");
    delete static_cast<OpenKey*>(key);
    --fakes::registry.open_keys;
}

std::uint32_t query_value_size(RegistryKey key, const common::WideText& name) {
    fakes::registry.calls.push_back("query");
    const auto* values = values_of(key);
    return values != nullptr && values->contains(name) ? 0 : FILE_NOT_FOUND;
}

std::uint32_t set_string_value(RegistryKey key, const common::WideText& name, std::u16string_view data) {
    fakes::registry.calls.push_back("set");
    if (fakes::registry.set_status != 0) return fakes::registry.set_status;
    auto* values = values_of(key);
    if (values == nullptr) return FILE_NOT_FOUND;
    (*values)[name] = {"REG_SZ", std::u16string(data)};
    return 0;
}

std::uint32_t delete_value(RegistryKey key, const common::WideText& name) {
    fakes::registry.calls.push_back("delete");
    if (fakes::registry.delete_status != 0) return fakes::registry.delete_status;
    auto* values = values_of(key);
    if (values == nullptr || values->erase(name) == 0) return FILE_NOT_FOUND;
    return 0;
}

std::uint32_t create_process(const common::WideText& command_line, const common::WideText& working_directory,
                             bool no_console) {
    fakes::processes.started.push_back({command_line, working_directory, no_console});
    return fakes::processes.error;
}

// Paths compare exactly here; the system's own comparison is the platform file's.
common::Result<std::vector<std::uint32_t>> processes_of_image(const common::WideText& image) {
    if (fakes::processes.list_error != 0) return common::err(common::win32_error_text(fakes::processes.list_error));
    std::vector<std::uint32_t> found;
    for (const auto& process : fakes::processes.running) {
        if (process.image == image) found.push_back(process.pid);
    }
    return found;
}

std::uint32_t stop_process(std::uint32_t pid, const common::WideText& image) {
    fakes::processes.stopped.push_back(pid);
    const auto error = fakes::processes.stop_errors.find(pid);
    if (error != fakes::processes.stop_errors.end()) return error->second;
    std::erase_if(fakes::processes.running,
                  [&](const fakes::RunningProcess& p) { return p.pid == pid && p.image == image; });
    return 0;

}

Watched start_watched(const common::WideText& command_line, const common::WideText& working_directory,
                      std::chrono::milliseconds wait) {
    fakes::processes.started.push_back({command_line, working_directory, true});
    fakes::processes.waits.push_back(wait);
    if (fakes::processes.error != 0) return {.start_error = fakes::processes.error};
    if (fakes::processes.while_watching) fakes::processes.while_watching();
    return fakes::processes.watched;
}

}  // namespace settings
