/*
 * Switches the pet's start at log-on by adding or deleting one registry value. Reading and writing
 * both go through open_run_key, each asking only for the access it names, and the data written
 * comes from autostart_command.
 */
#include "common/autostart.h"

#include <utility>

#include "common/exe_dir.h"
#include "common/path_text.h"

namespace common {

Result<RegistryKey> open_run_key(std::uint32_t access) {
    auto key = open_current_user_key(wide(RUN_SUBKEY), access);
    if (!key) return err("打开注册表 Run 键失败，错误码 " + std::to_string(key.error()));
    return std::move(*key);
}

std::u16string autostart_command() {
    std::string quoted = "\"";
    // The quotes keep a path with spaces, such as C:\My Pets\kirrin.exe, together as one program
    // name.
    quoted += path_text(exe_dir() / "kirrin.exe");
    quoted += '"';
    std::u16string data = wide(quoted);
    // Appended as a real element, so the string's size includes the terminator.
    data.push_back(u'\0');
    return data;
}

bool get_autostart() {
    Result<RegistryKey> key = open_run_key(KEY_QUERY_VALUE_ACCESS);
    if (!key) return false;
    return query_value_size(key->get(), wide(AUTOSTART_VALUE)).ok();
}

Result<std::string> set_autostart(bool enable) {
    Result<RegistryKey> key = open_run_key(KEY_QUERY_VALUE_ACCESS | KEY_SET_VALUE_ACCESS);
    if (!key) return err(key.error());
    if (!enable) {
        // A value that is not there counts as removed.
        (void)delete_value(key->get(), wide(AUTOSTART_VALUE));
        return std::string("已关闭开机自启");
    }
    const SystemStatus written = set_string_value(key->get(), wide(AUTOSTART_VALUE), autostart_command());
    if (!written) return err("写入注册表失败，错误码 " + std::to_string(written.error()));
    return std::string("已开启开机自启");
}

}  // namespace common
