#pragma once
// Starting the pet at log-on: the value "Tovana" under the current user's Run key,
// naming kirrin.exe beside this program.

#include <cstdint>
#include <string_view>

#include "common/result.h"
#include "common/text.h"
#include "settings/cmd_result.h"
#include "settings/registry.h"

namespace settings {

inline constexpr std::string_view RUN_SUBKEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view AUTOSTART_VALUE = "Tovana";

// The Run key with exactly that access, or "打开注册表 Run 键失败，错误码 {status}".
common::Result<RegistryKey> open_run_key(std::uint32_t access);

// The value's data: kirrin.exe's full path in double quotes, in UTF-16 with its NUL unit.
std::u16string autostart_command();

// Whether the value exists, whatever its type or content; false when the key
// cannot be opened.
bool get_autostart();
// Writes the value when enable is true, removes it otherwise.
CmdResult set_autostart(bool enable);

}  // namespace settings
