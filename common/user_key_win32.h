#pragma once
// Windows-only, for the platform files: HKCU\Software\Kirrin, where the
// programs keep the user's choices (Character, Size, Place, DeclinedUpdate and
// the rest), and the few value reads and writes made there. Every failure is
// the value's absence: the callers fall back to their defaults.

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/registry.h"

namespace common {

inline constexpr const wchar_t* KIRRIN_USER_KEY = L"Software\\Kirrin";

// registry.h's owner of an open key; its HKEY for the calls below.
using UserKey = RegistryKey;
inline HKEY hkey_of(const UserKey& key) { return static_cast<HKEY>(key.get()); }

// A key under HKEY_CURRENT_USER (KIRRIN_USER_KEY unless named), empty when it
// is not there or not to be opened so (open_current_user_key).
UserKey open_user_key(REGSAM access, const wchar_t* subkey = KIRRIN_USER_KEY);
// The same, made first when it is not there.
UserKey create_user_key(REGSAM access, const wchar_t* subkey = KIRRIN_USER_KEY);

// A REG_SZ of at most max_units UTF-16 units (its NUL not counted), as UTF-8;
// nothing when it is missing, of another type or longer.
std::optional<std::string> read_string_value(HKEY key, const wchar_t* name, std::size_t max_units);
std::optional<DWORD> read_dword_value(HKEY key, const wchar_t* name);

// A REG_SZ of text (UTF-8), stored with its NUL; a REG_DWORD.
bool write_string_value(HKEY key, const wchar_t* name, std::string_view text);
bool write_dword_value(HKEY key, const wchar_t* name, DWORD value);

}  // namespace common
