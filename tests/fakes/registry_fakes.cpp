/*
 * Keeps a registry of subkeys and values in maps, reached through heap-allocated handles. Opening
 * gives a handle, the value functions use it to find their subkey, and close_key frees it, with
 * open_keys counting those still open. Each call is logged first, then a scripted status, where
 * there is one, is returned before the maps are touched.
 */
#include "tests/fakes/registry_fakes.h"

#include <algorithm>

#include "common/registry.h"
#include "common/syserr.h"

namespace common {
namespace {

constexpr std::uint32_t FILE_NOT_FOUND = 2;

struct OpenKey {
    common::WideText subkey;
};

// Looks the subkey up again on every use, so a key that a test removes while it is open gives
// null, which callers report as not found.
std::map<common::WideText, fakes::RegistryValue>* values_of(NativeKey key) {
    const auto found = fakes::registry.keys.find(static_cast<OpenKey*>(key)->subkey);
    return found == fakes::registry.keys.end() ? nullptr : &found->second;
}

common::SystemStatus status_of(std::uint32_t status) {
    if (status == 0) return {};
    return common::fail(status);
}

}  // namespace

common::Result<RegistryKey, std::uint32_t> open_current_user_key(const common::WideText& subkey, std::uint32_t access) {
    fakes::registry.calls.push_back("open");
    fakes::registry.opened_with.push_back(access);
    if (fakes::registry.open_status != 0) return common::fail(fakes::registry.open_status);
    // Opening does not create a subkey; the test has to put it into keys beforehand.
    if (!fakes::registry.keys.contains(subkey)) return common::fail(FILE_NOT_FOUND);
    ++fakes::registry.open_keys;
    // The allocation is released by close_key, which also lowers the count raised here.
    return RegistryKey(new OpenKey{subkey});
}

void close_key(NativeKey key) {
    fakes::registry.calls.push_back("close");
    delete static_cast<OpenKey*>(key);
    --fakes::registry.open_keys;
}

common::SystemStatus query_value_size(NativeKey key, const common::WideText& name) {
    fakes::registry.calls.push_back("query");
    const auto* values = values_of(key);
    // Reports only whether the value exists; its size is not passed on.
    return status_of(values != nullptr && values->contains(name) ? 0 : FILE_NOT_FOUND);
}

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
    // Erasing an absent name removes 0 entries and is reported as not found, so a second delete of
    // the same value fails.
    if (values == nullptr || values->erase(name) == 0) return status_of(FILE_NOT_FOUND);
    return {};
}

}  // namespace common
