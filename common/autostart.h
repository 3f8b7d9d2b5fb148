#pragma once
// Starting the pet at log-on: the value "Tovana" under the current user's Run key,
// naming kirrin.exe beside the running program. The settings program's switch
// and the pet's tray menu share it.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/registry.h"
#include "common/result.h"
#include "common/text.h"

namespace common {

inline constexpr std::string_view RUN_SUBKEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view AUTOSTART_VALUE = "Tovana";

// The Run key with exactly that access, or "打开注册表 Run 键失败，错误码 {status}".
Result<RegistryKey> open_run_key(std::uint32_t access);

// The value's data: kirrin.exe's full path in double quotes, in UTF-16 with its NUL unit.
std::u16string autostart_command();

// Whether the value exists, whatever its type or content; false when the key
// cannot be opened.
bool get_autostart();
// Writes the value when enable is true, removes it otherwise: the words that
// say it is done ("已开启开机自启", "已关闭开机自启"), or the error.
Result<std::string> set_autostart(bool enable);

}  // namespace common
