#include "settings/autostart.h"
#include "common/exe_dir.h"

#include <utility>

#include "common/path_text.h"
#include "settings/mappings_io.h"

namespace settings {

common::Result<RegistryKey> open_run_key(std::uint32_t access) {
    auto key = open_current_user_key(common::wide(RUN_SUBKEY), access);
    if (!key) return common::err("打开注册表 Run 键失败，错误码 " + std::to_string(key.error()));
    return std::move(*key);
}

std::u16string autostart_command() {
    std::string quoted = "\"";
    quoted += common::path_text(common::exe_dir() / "kirrin.exe");
    quoted += '"';
    std::u16string data = common::wide(quoted);
    data.push_back(u'\0');
    return data;
}

bool get_autostart() {
    common::Result<RegistryKey> key = open_run_key(KEY_QUERY_VALUE_ACCESS);
    if (!key) return false;
    return query_value_size(key->get(), common::wide(AUTOSTART_VALUE)).ok();
}

CmdResult set_autostart(bool enable) {
    common::Result<RegistryKey> key = open_run_key(KEY_QUERY_VALUE_ACCESS | KEY_SET_VALUE_ACCESS);
    if (!key) return {false, key.error()};
    if (!enable) {
        // A value that is not there counts as removed.
        (void)delete_value(key->get(), common::wide(AUTOSTART_VALUE));
        return {true, "已关闭开机自启"};
    }
    const common::SystemStatus written = set_string_value(key->get(), common::wide(AUTOSTART_VALUE),
                                                          autostart_command());
    if (!written) return {false, "写入注册表失败，错误码 " + std::to_string(written.error())};
    return {true, "已开启开机自启"};
}

}  // namespace settings
