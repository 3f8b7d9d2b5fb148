#include "common/user_key_win32.h"

#include <utility>
#include <vector>

#include "common/text.h"
#include "common/wide_win32.h"

namespace common {

UserKey open_user_key(REGSAM access, const wchar_t* subkey) {
    Result<RegistryKey, std::uint32_t> opened = open_current_user_key(WideText(utf16_units(subkey)), access);
    return opened ? std::move(opened).value() : UserKey();
}

UserKey create_user_key(REGSAM access, const wchar_t* subkey) {
    HKEY created = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, subkey, 0, nullptr, 0, access, nullptr, &created, nullptr) !=
        ERROR_SUCCESS) {
        return UserKey();
    }
    return UserKey(created);
}

std::optional<std::string> read_string_value(HKEY key, const wchar_t* name, std::size_t max_units) {
    // RegGetValueW ends the text with a NUL even when it was stored without one.
    std::vector<wchar_t> text(max_units + 1, L'\0');
    DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, text.data(), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return utf16_to_utf8(utf16_units(text.data()));
}

std::optional<DWORD> read_dword_value(HKEY key, const wchar_t* name) {
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegGetValueW(key, nullptr, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

bool write_string_value(HKEY key, const wchar_t* name, std::string_view text) {
    const WideText data = wide(text);
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide_ptr(data)),
                          static_cast<DWORD>((data.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS;
}

bool write_dword_value(HKEY key, const wchar_t* name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
           ERROR_SUCCESS;
}

}  // namespace common
