/*
 * Passes each registry call on to the wide-character Win32 function and returns its status as an
 * unsigned number. A caller opens a key, uses the handle for the value calls and closes it itself,
 * since nothing here owns it.
 */
#include <windows.h>

#include "settings/registry.h"

namespace settings {

// Stops the build if the header's own values ever differ from the system's.
static_assert(KEY_QUERY_VALUE_ACCESS == KEY_QUERY_VALUE && KEY_SET_VALUE_ACCESS == KEY_SET_VALUE);

namespace {

// Works because wchar_t is 16 bits wide on Windows. The pointer is borrowed, so text must outlive
// its use.
const wchar_t* w(const common::WideText& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

HKEY hkey(RegistryKey key) { return static_cast<HKEY>(key); }

}  // namespace

std::uint32_t open_current_user_key(const common::WideText& subkey, std::uint32_t access, RegistryKey& key) {
    HKEY opened = nullptr;
    const LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, w(subkey), 0, access, &opened);
    // On failure key keeps its old value, so check the status before using or closing it.
    if (status == ERROR_SUCCESS) key = opened;
    return static_cast<std::uint32_t>(status);
}

void close_key(RegistryKey key) { RegCloseKey(hkey(key)); }

std::uint32_t query_value_size(RegistryKey key, const common::WideText& name) {
    DWORD size = 0;
    return static_cast<std::uint32_t>(RegQueryValueExW(hkey(key), w(name), nullptr, nullptr, nullptr, &size));
}

std::uint32_t set_string_value(RegistryKey key, const common::WideText& name, std::u16string_view data) {
    // The size is in bytes: two letters and their NUL are 3 units, hence 6.
    return static_cast<std::uint32_t>(RegSetValueExW(hkey(key), w(name), 0, REG_SZ,
                                                     reinterpret_cast<const BYTE*>(data.data()),
                                                     static_cast<DWORD>(data.size() * sizeof(char16_t))));
}

std::uint32_t delete_value(RegistryKey key, const common::WideText& name) {
    return static_cast<std::uint32_t>(RegDeleteValueW(hkey(key), w(name)));
}

}  // namespace settings
