#include <windows.h>

#include "common/registry.h"
#include "common/wide_win32.h"

namespace common {

static_assert(KEY_QUERY_VALUE_ACCESS == KEY_QUERY_VALUE && KEY_SET_VALUE_ACCESS == KEY_SET_VALUE);

namespace {

HKEY hkey(NativeKey key) { return static_cast<HKEY>(key); }

common::SystemStatus status_of(LSTATUS status) {
    if (status == ERROR_SUCCESS) return {};
    return common::fail(static_cast<std::uint32_t>(status));
}

}  // namespace

common::Result<RegistryKey, std::uint32_t> open_current_user_key(const common::WideText& subkey, std::uint32_t access) {
    HKEY opened = nullptr;
    const LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, common::wide_ptr(subkey), 0, access, &opened);
    if (status != ERROR_SUCCESS) return common::fail(static_cast<std::uint32_t>(status));
    return RegistryKey(opened);
}

void close_key(NativeKey key) { RegCloseKey(hkey(key)); }

common::SystemStatus query_value_size(NativeKey key, const common::WideText& name) {
    DWORD size = 0;
    return status_of(RegQueryValueExW(hkey(key), common::wide_ptr(name), nullptr, nullptr, nullptr, &size));
}

common::SystemStatus set_string_value(NativeKey key, const common::WideText& name, std::u16string_view data) {
    return status_of(RegSetValueExW(hkey(key), common::wide_ptr(name), 0, REG_SZ,
                                    reinterpret_cast<const BYTE*>(data.data()),
                                    static_cast<DWORD>(data.size() * sizeof(char16_t))));
}

common::SystemStatus delete_value(NativeKey key, const common::WideText& name) {
    return status_of(RegDeleteValueW(hkey(key), common::wide_ptr(name)));
}

}  // namespace common
